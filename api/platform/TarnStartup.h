#pragma once

#include <pthread.h>

// Library start-up: records the thread that loaded the library, provides a Qt
// application when a view first needs one, and tells on which thread the
// views may live. Linux counterpart of the plug-in start-up of the Windows
// embedding kit, which creates the application at load: here that would
// leave a Qt host that loads the library before creating its own application
// with two of them.
class TarnStartup
{
public:
    // Records the thread that loaded the library. Called once, when the views'
    // module is loaded, before any view call; creates nothing.
    static void RecordLoadingThread(pthread_t thread);

    // Creates a QApplication when the process has no Qt application and the
    // caller is the loading thread (any thread when none was recorded, as in
    // programs that link the library's objects). A failed attempt is not
    // repeated. Never throws and never aborts the process for want of a
    // display: it falls back to the off-screen platform.
    static void EnsureApplication();

    // True on the thread of the process's Qt application, when that is a
    // QApplication (widgets can live nowhere else).
    static bool IsViewThread();

    // True on a thread that views cannot be used from: any but the Qt
    // application's, or, before there is one, any but the loading thread.
    // Where this and IsViewThread() are both false, no view exists.
    static bool IsForeignThread();
};
