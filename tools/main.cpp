// tarnscope: synthetic recordings and their spectra and signals, from the
// command line, through the library's C interface.

#include "tools/AnalyzeCommand.h"
#include "tools/GenerateCommand.h"
#include "tools/ToolError.h"
#include "tools/ViewCommands.h"
#include "tools/WatchCommand.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

const char kOverview[] =
    "Usage: tarnscope COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  generate   write a synthetic SigMF recording: a noise floor plus flat-topped bands\n"
    "  analyze    compute a recording's averaged spectrum and print the signals found in it\n"
    "  show       show a recording's spectrum and signals in a window; click a signal to print it\n"
    "  render     write the view of a recording's spectrum and signals as a PNG image\n"
    "  watch      monitor a stream as it comes: its signals as JSON lines, as they change\n"
    "\n"
    "'tarnscope COMMAND --help' describes a command's options.\n";

int dispatch(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.isEmpty())
        throw ToolError::usage(QStringLiteral("no command given (try tarnscope --help)"));
    const QString command = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out << kOverview;
        return 0;
    }
    if (command == QLatin1String("generate"))
        return GenerateCommand::run(rest, out, err);
    if (command == QLatin1String("analyze"))
        return AnalyzeCommand::run(rest, out, err);
    if (command == QLatin1String("show") || command == QLatin1String("render"))
        return ViewCommands::run(command, rest, out, err);
    if (command == QLatin1String("watch"))
        return WatchCommand::run(rest, out, err);
    throw ToolError::usage(QStringLiteral("unknown command '%1' (try tarnscope --help)").arg(command));
}

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// The library chooses Qt's platform from the environment when it creates its
// Qt application, with the first view: QT_QPA_PLATFORM if set, off screen
// without DISPLAY and WAYLAND_DISPLAY, X11 otherwise. render must draw off
// screen even on a desktop, and show must embed its view in an X11 window;
// when the inherited environment would make the library choose otherwise, the
// program runs itself again with the platform the command needs.
void ensurePlatformFor(const char *command, char **argv)
{
    const char *variable = "QT_QPA_PLATFORM";
    const char *platform = std::getenv(variable);
    const char *needed = nullptr;
    if (std::strcmp(command, "render") == 0) {
        const bool offscreen = platform ? std::strcmp(platform, "offscreen") == 0
                                        : !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
        if (!offscreen)
            needed = "offscreen";
    } else if (std::strcmp(command, "show") == 0 && isSet("DISPLAY")) {
        if (platform && std::strncmp(platform, "xcb", 3) != 0)
            needed = "xcb;offscreen";
    }
    if (!needed)
        return;
    setenv(variable, needed, 1);
    execv("/proc/self/exe", argv);
    // Without a second run the command still works, on the library's choice.
}

} // namespace

int main(int argc, char **argv)
{
    // No QCoreApplication: nothing here needs an event loop, and the library
    // may bring its own application object.
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc > 1)
        ensurePlatformFor(argv[1], argv);
    const int status = ToolError::reporting([&] {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return dispatch(arguments, out, err);
    }, err);
    out.flush();
    err.flush();
    return status;
}
