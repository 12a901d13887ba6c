#ifndef TARN_TOOLS_TOOLERROR_H
#define TARN_TOOLS_TOOLERROR_H

#include <QString>

#include <functional>
#include <stdexcept>

class QTextStream;

// A failure the tool reports as one line on stderr, its control characters
// written as \xHH. Usage errors (bad options, malformed numbers) exit with 2,
// failures of the work itself with 1, work stopped by Ctrl-C with 130
// (128 + SIGINT, as a shell reports it).
class ToolError : public std::runtime_error
{
public:
    enum Kind { Failure = 1, Usage = 2, Cancelled = 130 };

    ToolError(Kind kind, const QString &message);

    static ToolError usage(const QString &message) { return ToolError(Usage, message); }
    static ToolError failure(const QString &message) { return ToolError(Failure, message); }
    static ToolError cancelled(const QString &message) { return ToolError(Cancelled, message); }

    QString message() const { return m_message; }
    int exitCode() const { return m_kind; }
    bool isCancelled() const { return m_kind == Cancelled; }

    // Runs a command and returns its exit status; a ToolError, a want of
    // memory or any other exception it throws is reported on err as the
    // tool's one line and becomes the status.
    static int reporting(const std::function<int()> &command, QTextStream &err);

private:
    Kind m_kind;
    QString m_message;
};

#endif
