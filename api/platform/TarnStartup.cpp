#include "api/platform/TarnStartup.h"

#include <QApplication>
#include <QByteArray>
#include <QThread>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

namespace {

constexpr const char *platformVariable = "QT_QPA_PLATFORM";

bool IsSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// The platform to ask Qt for, or null for the host's choice. Qt aborts when
// its platform cannot reach a display, so every list ends in "offscreen":
// views then render off screen, and the host lives on.
const char *FallbackPlatform()
{
    if (IsSet(platformVariable))
        return nullptr;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        return "offscreen";
    return "xcb;offscreen";
}

QtMessageHandler previousHandler = nullptr;
bool platformListIsOurs = false;

bool IsCategory(const QMessageLogContext &context, const char *name)
{
    return context.category && std::strcmp(context.category, name) == 0;
}

// Start-up noise that is no concern of the host's, whose output must stay its
// own: Qt's warning when XDG_RUNTIME_DIR is unset (services, containers, CI),
// for which it falls back to a private folder, and, when the platform list
// was ours, the failed attempt at an unreachable display before "offscreen"
// takes over. Every other message passes on.
bool IsStartupNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtWarningMsg && type != QtInfoMsg)
        return false;
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return true;
    if (!platformListIsOurs)
        return false;
    return (IsCategory(context, "qt.qpa.xcb") && message.startsWith(QLatin1String("could not connect to display")))
        || (IsCategory(context, "qt.qpa.plugin")
            && message.startsWith(QLatin1String("Could not load the Qt platform plugin \"xcb\"")));
}

void StartupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (IsStartupNoise(type, context, message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void CreateApplication()
{
    // QApplication keeps references to argc and argv for its whole life,
    // which is the process's: the library never deletes it.
    static int argc = 0;
    static char *argv[] = {nullptr};

    const char *platform = FallbackPlatform();
    const char *hostValue = std::getenv(platformVariable);
    const std::string previous = hostValue ? hostValue : "";
    if (platform)
        setenv(platformVariable, platform, 1);
    // The variable was ours, not the host's: its children must not inherit it.
    auto restore = [&] {
        qInstallMessageHandler(previousHandler);
        if (platform) {
            if (hostValue)
                setenv(platformVariable, previous.c_str(), 1);
            else
                unsetenv(platformVariable);
        }
    };
    platformListIsOurs = platform != nullptr;
    previousHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication *application = nullptr;
    try {
        application = new QApplication(argc, argv);
    } catch (...) {
        restore();
        throw;
    }
    restore();

    // A library has no business ending the host's loops when a view's
    // top-level window is closed.
    application->setQuitOnLastWindowClosed(false);
}

// Written once, when the module is loaded, before any view function can run;
// read afterwards. Plain values, constant-initialised.
bool loadingThreadKnown = false;
pthread_t loadingThread;

} // namespace

void TarnStartup::RecordLoadingThread(pthread_t thread)
{
    loadingThread = thread;
    loadingThreadKnown = true;
}

void TarnStartup::EnsureApplication()
{
    static bool failed = false;
    if (loadingThreadKnown && !pthread_equal(pthread_self(), loadingThread))
        return;
    if (failed || QCoreApplication::instance())
        return;
    try {
        CreateApplication();
    } catch (...) {
        // Without an application the views stay unavailable (IsViewThread()
        // is false); the computation functions do not need one.
        failed = true;
    }
}

bool TarnStartup::IsViewThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application && qobject_cast<QApplication *>(application)
        && QThread::currentThread() == application->thread();
}

bool TarnStartup::IsForeignThread()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        return QThread::currentThread() != application->thread();
    return loadingThreadKnown && !pthread_equal(pthread_self(), loadingThread);
}
