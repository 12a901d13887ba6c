#ifndef TARN_TOOLS_WATCHCOMMAND_H
#define TARN_TOOLS_WATCHCOMMAND_H

#include <QStringList>

class QTextStream;

// "tarnscope watch": a monitor for a stream (standard input, a FIFO, a
// device) or a file, read piece by piece into the library's running spectrum
// (TarnStreamOpen), whose signals it prints as JSON lines every --interval
// seconds of the stream and whenever the set changes, with a report of the
// samples it had to skip and a last summary line.
class WatchCommand
{
public:
    // Runs the command on the arguments after "watch"; returns the exit
    // status, throws ToolError for anything it cannot do.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err);
};

#endif
