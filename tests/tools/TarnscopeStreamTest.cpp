// analyze of a stream: standard input, a FIFO, a character device, read to
// their end, give what the same bytes in a file give.

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"
#include "tests/tools/ToolTestBase.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <signal.h>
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

// watch on a stream that stays open: the burst's signal is printed while
// the stream is still open, lines come in the stream's time order, the set's
// changes are reported, and the summary closes the run at the stream's end;
// the burst's own line comes with its times.
TEST_F(StreamTest, WatchReportsTheSignalsWhileTheStreamIsOpen)
{
    static int argc = 1;
    static char name[] = "tarn_stream_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    QProcess watch;
    watch.setProcessEnvironment(toolEnvironment());
    watch.setWorkingDirectory(m_dir.path());
    watch.start(QStringLiteral(TARN_TOOL_PATH),
                {QStringLiteral("watch"), QStringLiteral("-"), QStringLiteral("--meta"), path(QStringLiteral("rec.sigmf-meta")),
                 QStringLiteral("--power"), QStringLiteral("10"), QStringLiteral("--seconds"), QStringLiteral("0.02"),
                 QStringLiteral("--interval"), QStringLiteral("0.05")});
    ASSERT_TRUE(watch.waitForStarted());
    // The burst sounds from 0.05 s to 0.12 s: 0.1 s of samples hold its start.
    const int sampleBytes = 8;
    watch.write(m_bytes.left(100000 * sampleBytes));
    QList<QJsonObject> lines, bursts;
    // The burst lines apart: the checks below are those of the signals.
    const auto keep = [&lines, &bursts](const QJsonObject &line) {
        (line.value(QStringLiteral("event")).toString() == QStringLiteral("burst") ? bursts : lines) << line;
    };
    const auto burstSeen = [&lines] {
        return std::any_of(lines.begin(), lines.end(), [](const QJsonObject &line) {
            return line.value(QStringLiteral("signals")).toArray().size() == 2;
        });
    };
    QByteArray pending;
    for (int wait = 0; wait < 200 && !burstSeen(); ++wait) {
        watch.waitForReadyRead(100);
        pending += watch.readAllStandardOutput();
        while (pending.contains('\n')) {
            const int end = pending.indexOf('\n');
            keep(QJsonDocument::fromJson(pending.left(end)).object());
            pending.remove(0, end + 1);
        }
    }
    ASSERT_TRUE(burstSeen()) << "the burst should be reported before the stream ends";
    EXPECT_EQ(watch.state(), QProcess::Running);
    watch.write(m_bytes.mid(100000 * sampleBytes));
    watch.closeWriteChannel();
    ASSERT_TRUE(watch.waitForFinished(60000));
    EXPECT_EQ(watch.exitCode(), 0);
    EXPECT_EQ(watch.readAllStandardError(), QByteArray());
    pending += watch.readAllStandardOutput();
    for (const QByteArray &line : pending.split('\n'))
        if (!line.isEmpty())
            keep(QJsonDocument::fromJson(line).object());

    ASSERT_EQ(bursts.size(), 1);
    EXPECT_NEAR(bursts[0].value(QStringLiteral("start_s")).toDouble(), 0.05, 1e-3);
    EXPECT_NEAR(bursts[0].value(QStringLiteral("end_s")).toDouble(), 0.12, 1e-3);
    ASSERT_GE(lines.size(), 4);
    double time = 0.0;
    std::vector<int> counts;
    for (const QJsonObject &line : lines) {
        EXPECT_GE(line.value(QStringLiteral("time_s")).toDouble(), time);
        time = line.value(QStringLiteral("time_s")).toDouble();
        counts.push_back(line.value(QStringLiteral("signals")).toArray().size());
    }
    EXPECT_EQ(counts.front(), 1) << "the steady band alone before the burst";
    EXPECT_EQ(counts.back(), 1) << "and after it";
    const QJsonObject summary = lines.last();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("time_s")).toDouble(), 0.2);
    EXPECT_EQ(summary.value(QStringLiteral("skipped_samples")).toInt(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("samples")).toInt(), 195 * 1024) << "whole frames";
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].value(QStringLiteral("event")).toString(), QStringLiteral("signals"));
    // Every report at an --interval step or at a change: none without either.
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const bool changed = counts[static_cast<size_t>(i)] != counts[static_cast<size_t>(i - 1)];
        const double gap = lines[i].value(QStringLiteral("time_s")).toDouble() -
                           lines[i - 1].value(QStringLiteral("time_s")).toDouble();
        EXPECT_TRUE(changed || gap > 0.05 - 0.011) << "line " << i;
    }
}

// Ctrl-C ends a watch whose stream stays open cleanly: status 0 and the
// summary of what it saw.
TEST_F(StreamTest, WatchEndsAtCtrlCWithItsSummary)
{
    QProcess watch;
    watch.setProcessEnvironment(toolEnvironment());
    watch.start(QStringLiteral(TARN_TOOL_PATH), {QStringLiteral("watch"), QStringLiteral("-"), QStringLiteral("--meta"),
                                                 path(QStringLiteral("rec.sigmf-meta")), QStringLiteral("--power"),
                                                 QStringLiteral("10")});
    ASSERT_TRUE(watch.waitForStarted());
    watch.write(m_bytes.left(50 * 1024 * 8));
    ASSERT_TRUE(watch.waitForReadyRead(30000)) << "a first report while the stream is open";
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(30000));
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0);
    const QList<QByteArray> lines = watch.readAllStandardOutput().trimmed().split('\n');
    const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_TRUE(summary.value(QStringLiteral("interrupted")).toBool());
    // Ctrl-C may come before the analysis has caught up with all 50 frames written.
    const int frames = summary.value(QStringLiteral("frames")).toInt();
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 50);
}

// A live source faster than the analysis: what is skipped is reported in the
// stream's own time, and the summary's counts add up to the stream.
TEST_F(StreamTest, WatchReportsTheSamplesItSkips)
{
    QByteArray fast;
    for (int i = 0; i < 40; ++i)
        fast += m_bytes;
    const ToolResult result = run({QStringLiteral("watch"), QStringLiteral("-"), QStringLiteral("--meta"),
                                   path(QStringLiteral("rec.sigmf-meta")), QStringLiteral("--power"), QStringLiteral("16"),
                                   QStringLiteral("--buffer"), QStringLiteral("0.001")},
                                  fast);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    qint64 skipped = 0;
    QJsonObject summary;
    for (const QString &text : result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        summary = QJsonDocument::fromJson(text.toUtf8()).object();
        if (summary.value(QStringLiteral("event")).toString() == QStringLiteral("skipped")) {
            skipped += summary.value(QStringLiteral("samples")).toVariant().toLongLong();
            EXPECT_EQ(summary.value(QStringLiteral("skipped_samples")).toVariant().toLongLong(), skipped);
        }
    }
    EXPECT_GT(skipped, 0) << result.out.toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("skipped_samples")).toVariant().toLongLong(), skipped);
    EXPECT_EQ(summary.value(QStringLiteral("time_s")).toDouble(), 40 * 0.2);
    EXPECT_LE(summary.value(QStringLiteral("samples")).toVariant().toLongLong() + skipped, 40 * 200000);
}

// watch on a scripted stream written slowly: each packet's burst line comes
// while the stream is open, before a second of the stream past its end has
// been written, in order, with analyze's fields and times.
TEST_F(StreamTest, WatchPrintsEachBurstSoonAfterItEnds)
{
    static int argc = 1;
    static char name[] = "tarn_stream_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // A steady band, two packets of one transmitter and a later one of another.
    const QString data = path(QStringLiteral("scripted.sigmf-data"));
    ASSERT_EQ(run({QStringLiteral("generate"), data, QStringLiteral("--datatype"), QStringLiteral("cf32_le"),
                   QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--center"),
                   QStringLiteral("434e6"), QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--seed"),
                   QStringLiteral("5"), QStringLiteral("--signal=-200000:60000:18"),
                   QStringLiteral("--burst=150000:40000:20:0.5:0.6"), QStringLiteral("--burst=150000:40000:20:1.2:1.25"),
                   QStringLiteral("--burst=-350000:20000:15:2.0:2.1")})
                  .exitCode,
              0);
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString meta = path(QStringLiteral("scripted.sigmf-meta"));
    const double ends[] = {0.6, 1.25, 2.1};

    QProcess watch;
    watch.setProcessEnvironment(toolEnvironment());
    watch.start(QStringLiteral(TARN_TOOL_PATH), {QStringLiteral("watch"), QStringLiteral("-"), QStringLiteral("--meta"), meta});
    ASSERT_TRUE(watch.waitForStarted());
    QList<QJsonObject> bursts;
    QByteArray pending;
    const auto readLines = [&] {
        pending += watch.readAllStandardOutput();
        while (pending.contains('\n')) {
            const int end = pending.indexOf('\n');
            const QJsonObject line = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            if (line.value(QStringLiteral("event")).toString() == QStringLiteral("burst"))
                bursts << line;
        }
    };
    // A tenth of a second of the stream at a time; once a second past a
    // packet's end is written, its line must come before anything more is.
    const int piece = 100000 * 8;
    int due = 0;
    for (int at = 0; at < bytes.size(); at += piece) {
        watch.write(bytes.mid(at, piece));
        ASSERT_TRUE(watch.waitForBytesWritten(30000));
        const double written = static_cast<double>(at + piece) / 8 / 1e6;
        watch.waitForReadyRead(20);
        readLines();
        for (; due < 3 && written >= ends[due] + 1.0; ++due) {
            for (int wait = 0; wait < 300 && bursts.size() <= due; ++wait) {
                watch.waitForReadyRead(100);
                readLines();
            }
            ASSERT_GT(bursts.size(), due) << "no burst line for the packet ending at " << ends[due]
                                          << " s with " << written << " s of the stream written";
        }
    }
    ASSERT_EQ(watch.state(), QProcess::Running) << "the stream is still open";
    watch.closeWriteChannel();
    ASSERT_TRUE(watch.waitForFinished(60000));
    EXPECT_EQ(watch.exitCode(), 0);
    readLines();

    // analyze's bursts of the same samples, field for field.
    const ToolResult analyzed = run({QStringLiteral("analyze"), data, QStringLiteral("--bursts"), QStringLiteral("--format"),
                                     QStringLiteral("json")});
    ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err.toStdString();
    const QJsonArray expected =
        QJsonDocument::fromJson(analyzed.out.toUtf8()).object().value(QStringLiteral("bursts")).toArray();
    ASSERT_EQ(expected.size(), 3);
    ASSERT_EQ(bursts.size(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        QJsonObject line = bursts[k];
        const QJsonObject want = expected[k].toObject();
        line.remove(QStringLiteral("event"));
        EXPECT_EQ(line.keys(), want.keys());
        for (const char *field : {"start_s", "end_s"})
            EXPECT_NEAR(line.value(QLatin1String(field)).toDouble(), want.value(QLatin1String(field)).toDouble(), 1e-3)
                << field;
        EXPECT_NEAR(line.value(QStringLiteral("end_s")).toDouble(), ends[k], 2e-3);
        EXPECT_NEAR(line.value(QStringLiteral("centre_hz")).toDouble(), want.value(QStringLiteral("centre_hz")).toDouble(),
                    10e3);
        EXPECT_NEAR(line.value(QStringLiteral("peak_db")).toDouble(), want.value(QStringLiteral("peak_db")).toDouble(), 3.0);
    }
}

} // namespace
