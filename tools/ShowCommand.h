#ifndef TARN_TOOLS_SHOWCOMMAND_H
#define TARN_TOOLS_SHOWCOMMAND_H

#include <QStringList>

class QTextStream;

// "tarnscope show": a recording's spectrum and signals in a view of a window
// of its own; a click on a signal prints its row as analyze prints it.
class ShowCommand
{
public:
    // Runs the command on the arguments after "show" until the window is
    // closed; returns the exit status, throws ToolError for anything it cannot do.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err);
};

#endif
