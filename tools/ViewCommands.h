#ifndef TARN_TOOLS_VIEWCOMMANDS_H
#define TARN_TOOLS_VIEWCOMMANDS_H

#include <QString>
#include <QStringList>

class QTextStream;

// show and render, which draw with Qt's GUI and show X11 windows, live in a
// module of the tool's own (view-commands.so, beside the library's views'
// module) so that the other commands start without loading those libraries.
class ViewCommands
{
public:
    // Runs show or render from the module, loading it; a ToolError when it
    // cannot be loaded. The module reports the command's own errors on err
    // and returns its exit status.
    static int run(const QString &command, const QStringList &arguments, QTextStream &out, QTextStream &err);
};

// The module's one exported function: the command's exit status.
#define TARN_VIEW_COMMANDS_RUN "TarnscopeViewCommand"
using TarnViewCommandsRun = int (*)(const QString &command, const QStringList &arguments, QTextStream &out,
                                    QTextStream &err);

#endif
