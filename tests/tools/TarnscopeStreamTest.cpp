// analyze of a stream: standard input, a FIFO, a character device, read to
// their end, give what the same bytes in a file give.

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"
#include "tests/tools/ToolTestBase.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class StreamTest : public ToolTestBase
{
protected:
    void SetUp() override
    {
        ToolTestBase::SetUp();
        // A tool that stops reading must fail the comparison, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        // Two bands, one of them a burst, in 0.2 s at 1 MHz: several frames at
        // --power auto and rows for --bursts.
        run({QStringLiteral("generate"), path(QStringLiteral("rec.sigmf-data")), QStringLiteral("--datatype"),
             QStringLiteral("cf32_le"), QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--center"),
             QStringLiteral("434e6"), QStringLiteral("--seconds"), QStringLiteral("0.2"), QStringLiteral("--seed"),
             QStringLiteral("5"), QStringLiteral("--signal=-200000:60000:18"),
             QStringLiteral("--burst=150000:40000:20:0.05:0.12")});
        QFile data(path(QStringLiteral("rec.sigmf-data")));
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        m_bytes = data.readAll();
        ASSERT_GT(m_bytes.size(), 1000000);
    }

    ToolResult run(const QStringList &arguments, const QByteArray &input = QByteArray()) const
    {
        return ToolProcess::Run(QStringLiteral(TARN_TOOL_PATH), arguments, toolEnvironment(), m_dir.path(), input);
    }

    // analyze's JSON output with its "file" line left out, and the --spectrum CSV it wrote.
    struct Output {
        ToolResult result;
        QString json;
        QByteArray csv;
    };
    Output analyze(const QString &file, const QStringList &options, const QByteArray &input = QByteArray()) const
    {
        const QString csv = path(QStringLiteral("spectrum.csv"));
        QFile::remove(csv);
        Output output;
        output.result = run(QStringList{QStringLiteral("analyze"), file, QStringLiteral("--format"),
                                        QStringLiteral("json"), QStringLiteral("--spectrum"), csv}
                                + options,
                            input);
        QStringList lines = output.result.out.split(QLatin1Char('\n'));
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &line) { return line.trimmed().startsWith(QStringLiteral("\"file\"")); }),
                    lines.end());
        output.json = lines.join(QLatin1Char('\n'));
        QFile written(csv);
        if (written.open(QIODevice::ReadOnly))
            output.csv = written.readAll();
        return output;
    }

    // Writes bytes into the FIFO at fifo from a thread of its own, in pieces, as a live source would.
    static std::thread feed(const QString &fifo, const QByteArray &bytes)
    {
        return std::thread([fifo, bytes] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            for (int at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t put = ::write(fd, bytes.constData() + at, std::min(65536, bytes.size() - at));
                if (put <= 0)
                    break;
                at += static_cast<int>(put);
            }
            if (fd >= 0)
                ::close(fd);
        });
    }

    QByteArray m_bytes;
};

const QStringList kRaw = {QStringLiteral("--datatype"), QStringLiteral("cf32_le"), QStringLiteral("--sample-rate"),
                          QStringLiteral("1e6"), QStringLiteral("--center"), QStringLiteral("434e6")};

// Standard input and a FIFO, described by options or by --meta, give the
// file's JSON (bursts too) and spectrum CSV byte for byte, and say how much
// of the stream was left out after its last whole frame.
TEST_F(StreamTest, StandardInputAndFifoGiveTheFileResult)
{
    const QString fifo = path(QStringLiteral("live.cf32"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char *name;
        QStringList options;
    };
    const Case cases[] = {
        {"options", kRaw},
        {"--meta", {QStringLiteral("--meta"), path(QStringLiteral("rec.sigmf-meta"))}},
        {"--meta, bursts, explicit power", {QStringLiteral("--meta"), path(QStringLiteral("rec.sigmf-meta")),
                                             QStringLiteral("--bursts"), QStringLiteral("--power"), QStringLiteral("10")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Output file = analyze(path(QStringLiteral("rec.sigmf-data")), c.options);
        ASSERT_EQ(file.result.exitCode, 0) << file.result.err.toStdString();
        ASSERT_FALSE(file.csv.isEmpty());

        const Output stdinput = analyze(QStringLiteral("-"), c.options, m_bytes);
        EXPECT_EQ(stdinput.result.exitCode, 0) << stdinput.result.err.toStdString();
        EXPECT_EQ(stdinput.json, file.json);
        EXPECT_TRUE(stdinput.csv == file.csv) << "the spectrum CSV of standard input differs";

        std::thread writer = feed(fifo, m_bytes);
        const Output fromFifo = analyze(fifo, c.options);
        writer.join();
        EXPECT_EQ(fromFifo.result.exitCode, 0) << fromFifo.result.err.toStdString();
        EXPECT_EQ(fromFifo.json, file.json);
        EXPECT_TRUE(fromFifo.csv == file.csv) << "the spectrum CSV of the FIFO differs";

        // 200000 samples are no whole number of frames: the rest is reported, the file's silently dropped.
        EXPECT_TRUE(file.result.err.isEmpty()) << file.result.err.toStdString();
        for (const ToolResult &stream : {stdinput.result, fromFifo.result}) {
            EXPECT_TRUE(stream.err.startsWith(QStringLiteral("tarnscope: warning: ")))
                << stream.err.toStdString();
            EXPECT_TRUE(stream.err.contains(QStringLiteral("ended after 1600000 bytes"))) << stream.err.toStdString();
            EXPECT_TRUE(stream.err.contains(QStringLiteral("samples after the last whole frame")))
                << stream.err.toStdString();
            EXPECT_EQ(stream.err.count(QLatin1Char('\n')), 1) << stream.err.toStdString();
        }
    }
}

// A stream cut inside a sample: its whole samples give the result of a file
// of them, and the warning names the bytes of the partial one.
TEST_F(StreamTest, StreamCutMidSampleUsesItsWholeFrames)
{
    const int frameBytes = 1024 * 8;
    const QByteArray whole = m_bytes.left(37 * frameBytes);
    writeBytes(path(QStringLiteral("whole.cf32")), whole);
    const QStringList options = kRaw + QStringList{QStringLiteral("--power"), QStringLiteral("10")};
    const Output file = analyze(path(QStringLiteral("whole.cf32")), options);
    ASSERT_EQ(file.result.exitCode, 0) << file.result.err.toStdString();

    const Output cut = analyze(QStringLiteral("-"), options, whole + m_bytes.mid(whole.size(), 8 * 5 + 3));
    EXPECT_EQ(cut.result.exitCode, 0) << cut.result.err.toStdString();
    EXPECT_EQ(cut.json, file.json);
    EXPECT_TRUE(cut.csv == file.csv);
    EXPECT_EQ(cut.result.err,
              QStringLiteral("tarnscope: warning: - ended after %1 bytes (37 whole frames); left out: 5 samples after "
                             "the last whole frame of 1024 and 3 bytes of a last, partial sample\n")
                  .arg(whole.size() + 43));

    // A file cut the same way is refused, as before.
    writeBytes(path(QStringLiteral("cut.cf32")), whole + m_bytes.mid(whole.size(), 3));
    ToolProcess::ExpectOneLineError(analyze(path(QStringLiteral("cut.cf32")), options).result, 1,
                                    QStringLiteral("ends in 3 bytes that are not a whole sample"));
}

// Streams that hold too little: an empty standard input, a character device
// that ends at once.
TEST_F(StreamTest, EmptyStreamsHoldNoFrame)
{
    for (const QString &source : {QStringLiteral("-"), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(source.toStdString());
        ToolProcess::ExpectOneLineError(
            run({QStringLiteral("analyze"), source, QStringLiteral("--complex"), QStringLiteral("--sample-rate"),
                 QStringLiteral("1e6"), QStringLiteral("--power"), QStringLiteral("10")}),
            1, QStringLiteral("%1 holds 0 complex samples, fewer than one frame of 1024").arg(source));
    }
}

} // namespace
