/*
 * Starts a tool as a child process with a given environment, folder and standard input, and
 * gathers its exit code and both streams as text. Two expectation methods then judge such a result
 * through EXPECT, so a failed check is recorded and the test goes on. One wants a silent success,
 * the other a single error line.
 */
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

ToolResult ToolProcess::Run(const QString &program, const QStringList &arguments,
                            const QProcessEnvironment &environment, const QString &directory,
                            const QByteArray &input)
{
    // QProcess wants an application object; gtest_main has none.
    static int argc = 1;
    // QCoreApplication keeps references to argc and argv, so all three are static and outlive this
    // call; argv also needs writable characters, hence an array.
    static char name[] = "tarn_tool_process";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    if (process.waitForStarted() && !input.isEmpty())
        process.write(input);
    // Ends the child's input once the queued bytes are written; a tool that reads to the end of
    // its input would otherwise wait until the timeout.
    process.closeWriteChannel();
    ToolResult result;
    // On this path exitCode keeps its initial -1, so a crash cannot pass for an ordinary exit
    // status.
    if (!process.waitForFinished(kTimeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("tool did not run, crashed or timed out (") + process.errorString()
            + QStringLiteral("): ") + QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

ToolResult ToolProcess::ExpectClean(const ToolResult &result, const QStringList &arguments)
{
    EXPECT_EQ(result.exitCode, 0) << arguments.join(' ').toStdString() << "\n" << result.err.toStdString();
    EXPECT_TRUE(result.err.isEmpty()) << "expected no warnings, got: " << result.err.toStdString();
    return result;
}

void ToolProcess::ExpectOneLineError(const ToolResult &result, int exitCode, const QString &message)
{
    EXPECT_EQ(result.exitCode, exitCode);
    EXPECT_TRUE(result.out.isEmpty()) << "stdout: " << result.out.toStdString();
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("tarnscope: ")) && result.err.endsWith(QLatin1Char('\n'))
                && result.err.count(QLatin1Char('\n')) == 1)
        << "expected one line 'tarnscope: ...', got: " << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(message))
        << "expected '" << message.toStdString() << "' in: " << result.err.toStdString();
}
