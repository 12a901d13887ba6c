#ifndef TARN_TOOLS_TOOLERROR_H
#define TARN_TOOLS_TOOLERROR_H

#include <QString>

#include <stdexcept>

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

private:
    Kind m_kind;
    QString m_message;
};

#endif
