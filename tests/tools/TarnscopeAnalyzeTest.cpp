// analyze on the recordings users have: every datatype, interleaved channels,
// headers between captures; many files in one run; Ctrl-C.

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"
#include "tests/tools/ToolTestBase.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <thread>

#include <signal.h>

namespace {

// Runs the tool as a separate process on short recordings and checks its standard output, standard
// error, exit status and the files it leaves. generate() has the tool write a recording, write()
// puts hand-made bytes or metadata beside it, and rows() runs analyze and returns the signal rows.
// Many checks compare a rearranged recording with the plain one that holds the same samples, so
// few expected numbers are spelled out. The process works in m_dir, which is why command lines and
// expected messages use bare file names while the test's own file access goes through path().
class AnalyzeTest : public ToolTestBase
{
protected:
    // Returns the result whatever the exit status, so tests that expect a failure call this and
    // check the status and stderr themselves.
    ToolResult run(const QStringList &arguments) const
    {
        return ToolProcess::Run(QStringLiteral(TARN_TOOL_PATH), arguments, toolEnvironment(), m_dir.path());
    }

    // For runs that must succeed: the result passes through ExpectClean before the caller sees it.
    // The arguments go along with it.
    ToolResult runOk(const QStringList &arguments) const
    {
        return ToolProcess::ExpectClean(run(arguments), arguments);
    }

    // A recording of 0.05 s at 1 MHz with one 20 dB band at offset Hz, its
    // floor within the resolution of 8-bit samples.
    void generate(const QString &name, const QString &datatype, int offset) const
    {
        // 0.05 s at 1e6 samples per second are 50000 samples, 200000 bytes as ci16_le. The seed is
        // fixed, so calls differ only in name, datatype and offset.
        runOk({QStringLiteral("generate"), path(name + QStringLiteral(".sigmf-data")), QStringLiteral("--datatype"),
               datatype, QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--seconds"),
               QStringLiteral("0.05"), QStringLiteral("--seed"), QStringLiteral("3"), QStringLiteral("--noise"), QStringLiteral("-30"),
               QStringLiteral("--signal=%1:80000:20").arg(offset)});
    }

    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A file that does not open is recorded as a failure and read as empty.
    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    // WriteOnly truncates, so an existing file is replaced. The file is closed when the function
    // returns, which puts the content on disk before the tool is started. A failed ASSERT leaves
    // only this helper, not the calling test.
    void write(const QString &name, const QByteArray &content) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The signal rows of analyze's CSV output, header dropped.
    QStringList rows(const QStringList &arguments) const
    {
        // The format options come last, after the caller's file and options. Skipping empty parts
        // drops the piece after the final newline, so the size of the list is the number of
        // signals.
        QStringList lines = runOk(QStringList{QStringLiteral("analyze")} + arguments
                                  + QStringList{QStringLiteral("--format"), QStringLiteral("csv")})
                                .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // With no output at all there is no header to drop, and removeFirst() must not be called
        // on an empty list. The caller's check of the size then reports the problem.
        if (!lines.isEmpty())
            lines.removeFirst();
        return lines;
    }

    // centre_hz of a CSV row.
    static double centre(const QString &row) { return row.section(QLatin1Char(','), 0, 0).toDouble(); }
};

// The same recording in every datatype gives the same band, up to quantisation.
TEST_F(AnalyzeTest, EveryDatatypeFindsTheSameBand)
{
    generate(QStringLiteral("ref"), QStringLiteral("ci16_le"), 150000);
    const QStringList reference = rows({QStringLiteral("ref.sigmf-data")});
    // Fatal, because the loop takes reference.first(), which needs a row to exist.
    ASSERT_EQ(reference.size(), 1);
    // Float and integer samples, signed and unsigned, in both byte orders. ci16_le is left out
    // because it is the reference.
    for (const char *type : {"cf64_le", "cf32_le", "cf32_be", "ci32_le", "ci16_be", "cu16_le", "ci8", "cu8"}) {
        const QString datatype = QLatin1String(type);
        SCOPED_TRACE(type);
        generate(datatype, datatype, 150000);
        const QStringList found = rows({datatype + QStringLiteral(".sigmf-data")});
        ASSERT_EQ(found.size(), 1);
        // The rows are not compared as text here: each datatype rounds the samples differently, so
        // centre and level may shift a little. 1000 Hz is a thousandth of the sample rate.
        EXPECT_NEAR(centre(found.first()), centre(reference.first()), 1000.0);
        EXPECT_NEAR(found.first().section(QLatin1Char(','), 4, 4).toDouble(),
                    reference.first().section(QLatin1Char(','), 4, 4).toDouble(), 1.0)
            << "levels relative to full scale";
    }
    // A raw file's name gives its type.
    QFile::copy(path(QStringLiteral("cf32_le.sigmf-data")), path(QStringLiteral("raw.cfile")));
    // Only the samples were copied, so there is no metadata beside raw.cfile and the rate has to
    // come from the options.
    const QStringList raw = rows({QStringLiteral("raw.cfile"), QStringLiteral("--sample-rate"), QStringLiteral("1e6")});
    ASSERT_EQ(raw.size(), 1);
    // Both files hold the same bytes, so the whole row has to match as text, with no tolerance.
    EXPECT_EQ(raw.first(), rows({QStringLiteral("cf32_le.sigmf-data")}).first());
}

// Two interleaved channels, each with its own band, after header bytes; and a
// header between two captures that leaves the rest of the file no whole
// number of samples.
TEST_F(AnalyzeTest, ChannelsAndHeaders)
{
    // The two offsets differ in size as well as in sign. A mix-up of the channels, or a mirrored
    // spectrum that turns -200000 into 200000, therefore cannot pass for the other band.
    generate(QStringLiteral("a"), QStringLiteral("ci16_le"), -200000);
    generate(QStringLiteral("b"), QStringLiteral("ci16_le"), 250000);
    const QByteArray a = read(QStringLiteral("a.sigmf-data")), b = read(QStringLiteral("b.sigmf-data"));
    ASSERT_EQ(a.size(), b.size());
    QByteArray stereo(100, '\x7f');  // a header of 100 bytes that are not samples
    for (int i = 0; i < a.size(); i += 4)
        stereo += a.mid(i, 4) + b.mid(i, 4);
    write(QStringLiteral("stereo.sigmf-data"), stereo);
    // The 100 header bytes are as long as 25 samples of 4 bytes, an odd number. Reading from byte
    // 0 would therefore swap the two channels as well as add false samples.
    write(QStringLiteral("stereo.sigmf-meta"),
          R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6, "core:num_channels": 2},
              "captures": [{"core:sample_start": 0, "core:header_bytes": 100}]})");
    const QStringList first = rows({QStringLiteral("stereo.sigmf-data")});
    const QStringList second = rows({QStringLiteral("stereo.sigmf-data"), QStringLiteral("--channel"), QStringLiteral("1")});
    // Equal rows mean that neither the header nor the other channel has leaked into the analysis,
    // since either would change the levels.
    EXPECT_EQ(first, rows({QStringLiteral("a.sigmf-data")})) << "channel 0 by default";
    EXPECT_EQ(second, rows({QStringLiteral("b.sigmf-data")}));
    // Without --format the output is the readable table, whose first line names the file, the
    // datatype and the channel that was read.
    EXPECT_TRUE(runOk({QStringLiteral("analyze"), QStringLiteral("stereo.sigmf-data")})
                    .out.startsWith(QStringLiteral("stereo.sigmf-data: complex samples (ci16_le, channel 0 of 2), ")));

    // a, then a header of 3 bytes, then b: two segments at one frequency.
    write(QStringLiteral("split.sigmf-data"), a + QByteArray(3, '\x55') + b);
    // Sample indices count samples and not header bytes, so the second capture starts at a.size()
    // / 4, which is 200000 / 4 = 50000, although its first sample lies at byte 200003.
    write(QStringLiteral("split.sigmf-meta"),
          QStringLiteral(R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6},
              "captures": [{"core:sample_start": 0}, {"core:sample_start": %1, "core:header_bytes": 3}]})")
              .arg(a.size() / 4)
              .toUtf8());
    const QStringList split = rows({QStringLiteral("split.sigmf-data")});
    // One row for each segment. The rows are printed on a mismatch, since the count alone would
    // not tell which segment went wrong.
    ASSERT_EQ(split.size(), 2) << split.join(QLatin1Char('\n')).toStdString();
    // With more than one capture each row gains the capture's index in front. The rest has to
    // equal the row of the recording analysed by itself, so the segments do not influence each
    // other.
    EXPECT_EQ(split.at(0), QStringLiteral("0,") + rows({QStringLiteral("a.sigmf-data")}).first());
    EXPECT_EQ(split.at(1), QStringLiteral("1,") + rows({QStringLiteral("b.sigmf-data")}).first());

    // Both segments' signals annotated from their own first sample, numbered on; the spectrum of each.
    runOk({QStringLiteral("analyze"), QStringLiteral("split.sigmf-data"), QStringLiteral("--annotate"),
           QStringLiteral("--spectrum"), QStringLiteral("split.csv"), QStringLiteral("--power"), QStringLiteral("12")});
    // Read back from the file that the run has just rewritten. Its metadata had no annotations
    // before, so what is found here comes from that run.
    const QJsonArray notes = QJsonDocument::fromJson(read(QStringLiteral("split.sigmf-meta")))
                                 .object()
                                 .value(QStringLiteral("annotations"))
                                 .toArray();
    ASSERT_EQ(notes.size(), 2);
    // The default of -1 matters: a missing key would otherwise read as 0 and pass for the right
    // start.
    EXPECT_EQ(notes.at(0).toObject().value(QStringLiteral("core:sample_start")).toDouble(-1), 0.0);
    EXPECT_EQ(notes.at(1).toObject().value(QStringLiteral("core:sample_start")).toDouble(), a.size() / 4);
    EXPECT_EQ(notes.at(1).toObject().value(QStringLiteral("core:label")).toString(), QStringLiteral("signal 2"));
    const QStringList spectrum = QString::fromUtf8(read(QStringLiteral("split.csv"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // --power 12 gives 2^12 = 4096 rows for each of the two captures, and the header makes it 8193
    // lines.
    ASSERT_EQ(spectrum.size(), 2 * 4096 + 1);
    EXPECT_EQ(spectrum.first(), QStringLiteral("capture,frequency_hz,level_db,smoothed_db,max_hold_db,min_hold_db"));
    // The rows of a complex recording start at minus half the sample rate, here -1e6 / 2 = -500000
    // Hz. The last row belongs to capture 1, so the captures follow one another in the file.
    EXPECT_TRUE(spectrum.at(1).startsWith(QStringLiteral("0,-500000.000,")));
    EXPECT_TRUE(spectrum.last().startsWith(QStringLiteral("1,")));
}

// The channel count of a raw file from --channels, and real channels read as
// I/Q with --iq-channels: the bytes of ci16_le are two ri16_le channels.
TEST_F(AnalyzeTest, ChannelCountAndRealChannelsAsIq)
{
    generate(QStringLiteral("a"), QStringLiteral("ci16_le"), -200000);
    generate(QStringLiteral("b"), QStringLiteral("ci16_le"), 250000);
    const QByteArray a = read(QStringLiteral("a.sigmf-data")), b = read(QStringLiteral("b.sigmf-data"));
    QByteArray pairs;
    for (int i = 0; i < a.size(); i += 4)
        pairs += a.mid(i, 4) + b.mid(i, 4);
    // The same bytes under different names: .s16 is read as real samples and .cs16 as complex
    // ones. Neither has metadata, so the channel count must come from the options.
    write(QStringLiteral("iq.s16"), a);
    write(QStringLiteral("pairs.cs16"), pairs);
    write(QStringLiteral("quad.s16"), pairs);
    write(QStringLiteral("quad.sigmf-data"), pairs);
    write(QStringLiteral("quad.sigmf-meta"),
          R"({"global": {"core:datatype": "ri16_le", "core:sample_rate": 1e6, "core:num_channels": 4}})");
    // Added to every command line below. The raw files need it, and for quad.sigmf-data it agrees
    // with the metadata.
    const QStringList rate{QStringLiteral("--sample-rate"), QStringLiteral("1e6")};
    const QStringList rowsA = rows({QStringLiteral("a.sigmf-data")}), rowsB = rows({QStringLiteral("b.sigmf-data")});
    // Without these checks two empty lists would compare equal below, and the cases would pass
    // without a signal found.
    ASSERT_EQ(rowsA.size(), 1);
    ASSERT_EQ(rowsB.size(), 1);

    struct Case {
        QString arguments;
        const QStringList *expected;
    };
    // The first case gives no --channels, and the pair 0,1 is enough for a count of two. The third
    // and fourth give the same two options in opposite order, which must not matter.
    const Case cases[] = {
        {QStringLiteral("iq.s16 --iq-channels 0,1"), &rowsA},
        {QStringLiteral("pairs.cs16 --channels 2 --channel 1"), &rowsB},
        {QStringLiteral("quad.s16 --channels 4 --iq-channels 2,3"), &rowsB},
        {QStringLiteral("quad.s16 --iq-channels 0,1 --channels 4"), &rowsA},
        {QStringLiteral("quad.sigmf-data --iq-channels 2,3"), &rowsB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        // The arguments are split at single spaces, so a case cannot hold a file name with a space
        // or two spaces in a row.
        EXPECT_EQ(rows(c.arguments.split(QLatin1Char(' ')) + rate), *c.expected);
    }
    // The line gives both views: ci16_le is what the analysis sees, ri16_le with 4 channels is
    // what the file holds.
    EXPECT_TRUE(runOk({QStringLiteral("analyze"), QStringLiteral("quad.sigmf-data"), QStringLiteral("--iq-channels"),
                       QStringLiteral("2,3")})
                    .out.startsWith(QStringLiteral(
                        "quad.sigmf-data: complex samples (ci16_le, I/Q of ri16_le channels 2 and 3 of 4), ")));
    const QJsonObject root = QJsonDocument::fromJson(runOk({QStringLiteral("analyze"), QStringLiteral("iq.s16"),
                                                            QStringLiteral("--iq-channels"), QStringLiteral("0,1"),
                                                            QStringLiteral("--sample-rate"), QStringLiteral("1e6"),
                                                            QStringLiteral("--format"), QStringLiteral("json")})
                                                         .out.toUtf8())
                                 .object();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(root.value(QStringLiteral("iq_channels")).toArray(), (QJsonArray{0, 1}));
    EXPECT_TRUE(root.value(QStringLiteral("complex")).toBool());
    // The metadata's real datatype and channels are the file's: annotations fit it.
    runOk({QStringLiteral("analyze"), QStringLiteral("quad.sigmf-data"), QStringLiteral("--iq-channels"),
           QStringLiteral("2,3"), QStringLiteral("--annotate")});
    // Channels 2 and 3 carry recording b with its single band, hence one annotation.
    EXPECT_EQ(QJsonDocument::fromJson(read(QStringLiteral("quad.sigmf-meta")))
                  .object()
                  .value(QStringLiteral("annotations"))
                  .toArray()
                  .size(),
              1);

    struct Refusal {
        QString arguments;
        QString message;
    };
    // Each case breaks one rule: the order of the pair, an odd channel count, a pair beyond the
    // last channel, complex samples, both selecting options at once, a single number, a count of
    // zero, a channel equal to the count, and a count that contradicts the metadata to be
    // annotated.
    const Refusal refusals[] = {
        {QStringLiteral("iq.s16 --iq-channels 1,0"),
         QStringLiteral("--iq-channels 1,0: I and Q are read from channels 2k and 2k+1 of an even count, each pair "
                        "interleaved as I/Q samples are; iq.s16 has 2 channels (0 to 1)")},
        {QStringLiteral("quad.s16 --channels 3 --iq-channels 0,1"), QStringLiteral("quad.s16 has 3 channels (0 to 2)")},
        {QStringLiteral("quad.s16 --channels 2 --iq-channels 2,3"),
         QStringLiteral("--iq-channels 2,3 is out of range: quad.s16 has 2 channels (0 to 1)")},
        {QStringLiteral("pairs.cs16 --iq-channels 0,1"),
         QStringLiteral("--iq-channels reads two real channels as I and Q, but the samples of pairs.cs16 are complex "
                        "(ci16_le)")},
        {QStringLiteral("iq.s16 --iq-channels 0,1 --channel 0"),
         QStringLiteral("give only one of --channel and --iq-channels")},
        {QStringLiteral("iq.s16 --iq-channels 0"),
         QStringLiteral("malformed --iq-channels '0': give the real channels of I and Q, from 0, e.g. 0,1")},
        {QStringLiteral("iq.s16 --channels 0"), QStringLiteral("--channels must be at least 1")},
        {QStringLiteral("pairs.cs16 --channels 2 --channel 2"),
         QStringLiteral("--channel 2 is out of range: pairs.cs16 has 2 channels (0 to 1)")},
        {QStringLiteral("quad.sigmf-data --channels 2 --annotate"),
         QStringLiteral("its core:num_channels is 4 but the options give 2")},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.arguments.toStdString());
        // The sample rate is given here too, so that a missing rate cannot be the reason for the
        // refusal. Status 2 stands for wrong options, unlike the 1 of a file that cannot be
        // opened.
        ToolProcess::ExpectOneLineError(run(QStringList{QStringLiteral("analyze")}
                                            + r.arguments.split(QLatin1Char(' ')) + rate),
                                        2, r.message);
    }
}

// Many files: results in the order given, failures reported in their place,
// the others analysed, status 1.
TEST_F(AnalyzeTest, ManyFilesInOrderDespiteFailures)
{
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        // The bands lie at -300000, -200000 and so on up to 200000 Hz, one to a file.
        generate(name, QStringLiteral("ci16_le"), -300000 + 100000 * i);
        files << name + QStringLiteral(".sigmf-data");
    }
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    // The second index counts the entry already inserted. The list becomes f0, f1, missing, f2,
    // f3, folder, f4, f5, so the bad entries are at 2 and 5, the positions the loop below tests
    // for.
    files.insert(2, QStringLiteral("missing.sigmf-data"));
    files.insert(5, QStringLiteral("folder"));

    const ToolResult jsonl = run(QStringList{QStringLiteral("analyze")} + files
                                 + QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")});
    EXPECT_EQ(jsonl.exitCode, 1);
    // In this format a failure is a record of its own in the output, so nothing is repeated on
    // stderr.
    EXPECT_TRUE(jsonl.err.isEmpty()) << jsonl.err.toStdString();
    const QStringList lines = jsonl.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for each argument, failures included. Fatal, because the loop indexes the lines by
    // file.
    ASSERT_EQ(lines.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject object = QJsonDocument::fromJson(lines.at(i).toUtf8()).object();
        const bool bad = i == 2 || i == 5;
        EXPECT_EQ(object.value(QStringLiteral("file")).toString(), files.at(i)) << "line " << i;
        EXPECT_EQ(object.value(QStringLiteral("status")).toString(), bad ? QStringLiteral("error") : QStringLiteral("ok"));
        if (bad)
            EXPECT_TRUE(object.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("cannot open ")));
        else
            EXPECT_EQ(object.value(QStringLiteral("signals")).toArray().size(), 1) << "line " << i;
    }

    // The table: each file's block in order, one stderr line per failure.
    const ToolResult table = run(QStringList{QStringLiteral("analyze")} + files);
    EXPECT_EQ(table.exitCode, 1);
    EXPECT_EQ(table.err, QStringLiteral("tarnscope: cannot open missing.sigmf-data: No such file or directory\n"
                                        "tarnscope: cannot open folder: it is a directory\n"));
    // Collects the file names from the table's headings, the text before the first colon. This
    // relies on no other line starting with 'f'; a block for the folder would be picked up as well
    // and break the comparison.
    QStringList order;
    for (const QString &line : table.out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1Char('f')))
            order << line.section(QLatin1Char(':'), 0, 0);
    QStringList good = files;
    good.removeAll(QStringLiteral("missing.sigmf-data"));
    good.removeAll(QStringLiteral("folder"));
    EXPECT_EQ(order, good);

    // CSV: one header, every row naming its file.
    const ToolResult csv = run(QStringList{QStringLiteral("analyze"), QStringLiteral("--format"), QStringLiteral("csv")}
                               + good);
    // Only the six good files are given here, so the status is 0 again.
    EXPECT_EQ(csv.exitCode, 0);
    const QStringList csvLines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each file has one signal, so six files give six rows and one header.
    ASSERT_EQ(csvLines.size(), good.size() + 1);
    EXPECT_TRUE(csvLines.first().startsWith(QStringLiteral("file,capture,centre_hz,")));
    for (int i = 0; i < good.size(); ++i)
        EXPECT_TRUE(csvLines.at(i + 1).startsWith(good.at(i) + QStringLiteral(",0,")));
}

// TARNSCOPE_THREADS as the library reads it: a malformed value is one warning
// for the whole run, however many files and threads; a value above the cores
// is none. The results stay those of a run without it.
TEST_F(AnalyzeTest, ThreadLimitFromTheEnvironment)
{
    QStringList arguments{QStringLiteral("analyze"), QStringLiteral("--format"), QStringLiteral("csv")};
    for (int i = 0; i < 3; ++i) {
        generate(QStringLiteral("t%1").arg(i), QStringLiteral("ci16_le"), -200000 + 100000 * i);
        arguments << QStringLiteral("t%1.sigmf-data").arg(i);
    }
    const ToolResult plain = runOk(arguments);
    // hardware_concurrency() may return 0 when the count is unknown; the expected message then
    // names 1 core.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Starts with the closing quote, because the value is put in front of it: 'junk' on 8 cores
    // gives "TARNSCOPE_THREADS 'junk' is not a positive integer; using all 8 cores".
    const QString refused = QStringLiteral("' is not a positive integer; using all %1 cores\n").arg(cores);
    const struct {
        QString value;
        QString err;
    } cases[] = {
        {QStringLiteral("junk"), QStringLiteral("tarnscope: TARNSCOPE_THREADS 'junk") + refused},
        {QStringLiteral("0"), QStringLiteral("tarnscope: TARNSCOPE_THREADS '0") + refused},
        {QStringLiteral("100000"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("TARNSCOPE_THREADS=" + c.value.toStdString());
        QProcessEnvironment environment = toolEnvironment();
        environment.insert(QStringLiteral("TARNSCOPE_THREADS"), c.value);
        // Calls ToolProcess directly, since run() has no way to pass a changed environment. Only
        // the child sees the variable.
        const ToolResult got = ToolProcess::Run(QStringLiteral(TARN_TOOL_PATH), arguments, environment, m_dir.path());
        EXPECT_EQ(got.exitCode, 0);
        // The whole of stderr is compared, so a warning repeated for the second or third file
        // would fail.
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.out, plain.out);
    }
}

// Ctrl-C during a long analysis: one line, status 130, no output file.
TEST_F(AnalyzeTest, InterruptCancelsAndLeavesNoOutput)
{
    // A sparse GiB, on one thread at 2^16: seconds of work. Each frame holds
    // one sample that is not zero: frames of zeros alone would be left out
    // at next to no cost.
    {
        // resize() extends the file without writing its content. The enclosing block closes the
        // file, so the marks set below are on disk before the tool opens it.
        QFile big(path(QStringLiteral("big.sigmf-data")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(1) << 30));
        // 4 bytes a sample times 2^16 samples are 262144 bytes, so the GiB holds 4096 frames and
        // the loop sets 4096 marks. The shift has to agree with the --power 16 passed below.
        const qint64 frameBytes = qint64(4) << 16;
        for (qint64 at = 0; at < big.size(); at += frameBytes)
            ASSERT_TRUE(big.seek(at) && big.putChar('\x01'));
    }
    const QByteArray meta = R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6}})";
    write(QStringLiteral("big.sigmf-meta"), meta);
    // The complete content of the folder, in the order of names in which entryList() returns it.
    const QStringList files{QStringLiteral("big.sigmf-data"), QStringLiteral("big.sigmf-meta")};
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static. The object is created only if there is none yet, and it is not deleted.
    static int argc = 1;
    static char name[] = "tarn_analyze_test";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    // Both ways of leaving a result behind: one file with a spectrum to write, and two files with
    // annotations to write. The metadata file serves as the second input only to make it a run of
    // several files.
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "one file");
        QProcessEnvironment environment = toolEnvironment();
        environment.insert(QStringLiteral("TARNSCOPE_THREADS"), QStringLiteral("1"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
        QStringList arguments{QStringLiteral("analyze"), QStringLiteral("big.sigmf-data"), QStringLiteral("--power"),
                              QStringLiteral("16")};
        if (batch)
            arguments << QStringLiteral("big.sigmf-meta") << QStringLiteral("--annotate");
        else
            arguments << QStringLiteral("--spectrum") << QStringLiteral("out.csv");
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(TARN_TOOL_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted());
        // Time for the tool to start and get into the analysis. The check that follows makes sure
        // it is still at work, since an interrupt after the end would prove nothing.
        QThread::msleep(700);
        ASSERT_EQ(process.state(), QProcess::Running) << "the work ended before the interrupt";
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        ASSERT_TRUE(process.waitForFinished(ToolProcess::kTimeoutMs));
        EXPECT_LT(timer.elapsed(), 20000);
        // The tool has to catch the signal and exit by itself with 130, which is 128 plus the 2 of
        // SIGINT. A process killed by the signal would be reported as CrashExit.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 130);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QStringLiteral("tarnscope: interrupted")) && err.count(QLatin1Char('\n')) == 1)
            << err.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), files) << "no output and no temporary file left";
        EXPECT_EQ(read(QStringLiteral("big.sigmf-meta")), meta) << "the metadata is not annotated";
    }
}

} // namespace
