#pragma once

// Library start-up: makes sure a Qt application exists, and tells on which
// thread the views may live. Linux counterpart of the plug-in start-up of the
// Windows embedding kit.
class TarnStartup
{
public:
    // Creates a QApplication on the calling thread unless the process has a
    // Qt application already. Called once, when the library is loaded; later
    // calls do nothing. Never throws and never aborts the process for want of
    // a display: it falls back to the off-screen platform.
    static void Run();

    // True on the thread of the process's Qt application, when that is a
    // QApplication (widgets can live nowhere else).
    static bool IsViewThread();
};
