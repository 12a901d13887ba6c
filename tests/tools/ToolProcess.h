#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a run of the tool left: its exit status and both output streams.
struct ToolResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program as a child process the way users run the tool, and waits
// for it. A crash, a timeout or a program that does not start gives exit
// code -1 and says so in err.
class ToolProcess
{
public:
    static constexpr int kTimeoutMs = 60000;

    // The child's standard input holds input, then ends.
    static ToolResult Run(const QString &program, const QStringList &arguments,
                          const QProcessEnvironment &environment, const QString &directory,
                          const QByteArray &input = QByteArray());

    // Expects exit status 0 and nothing on stderr; returns the result.
    static ToolResult ExpectClean(const ToolResult &result, const QStringList &arguments);

    // Expects the exit status, nothing on stdout, and one stderr line
    // "tarnscope: ..." that contains message.
    static void ExpectOneLineError(const ToolResult &result, int exitCode, const QString &message);
};
