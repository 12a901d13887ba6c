// tarnscope analyze --annotate: the signals go into the recording's
// .sigmf-meta as annotations, everything else in the file survives, a second
// run replaces the first one's annotations, and a file that cannot be
// rewritten faithfully is left exactly as it was.

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"
#include "tests/tools/ToolTestBase.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

#include <unistd.h>

// Failures show JSON as text.
void PrintTo(const QJsonObject &object, std::ostream *stream)
{
    *stream << QJsonDocument(object).toJson(QJsonDocument::Compact).constData();
}

// This overload has to stay in the global namespace, outside the unnamed one below: GoogleTest
// finds PrintTo through the namespace of the argument's type.
void PrintTo(const QJsonArray &array, std::ostream *stream)
{
    *stream << QJsonDocument(array).toJson(QJsonDocument::Compact).constData();
}

namespace {

// Empty parts are skipped because several callers append an empty string of options, which leaves
// a space at the end: "analyze rec.sigmf-data " must give two arguments, not three. An argument
// that itself contains a space cannot be written this way.
QStringList split(const QString &arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A hand-written metadata file for rec.sigmf-data (complex, 1 MHz, centre
// 100 MHz) with what a foreign writer may put there: extension keys, a second
// capture, numbers at the edges of a double, and annotations of other
// programs, one of them from generate and one stale one from an earlier
// --annotate.
const char kForeignMeta[] = R"({
  "global": {
    "core:datatype": "ci16_le", "core:sample_rate": 1000000, "core:version": "1.0.0",
    "core:extensions": [{"name": "acme", "version": "1.2.0", "optional": true}],
    "acme:antenna": {"gain_dbi": 2.15, "serial": "\u03a9-7 \"west\""},
    "acme:count": 9007199254740992, "acme:tiny": 5e-324, "acme:rate": 0.1
  },
  "captures": [
    {"core:sample_start": 0, "core:frequency": 100000000, "core:datetime": "2026-01-01T00:00:00Z"},
    {"core:sample_start": 20000, "core:frequency": 100000000}
  ],
  "annotations": [
    {"core:sample_start": 30000, "core:sample_count": 100, "core:label": "late burst", "core:generator": "someone"},
    {"core:sample_start": 0, "core:sample_count": 5, "core:label": "stale", "core:generator": "tarnscope"},
    {"core:sample_start": 0, "core:sample_count": 50000, "core:comment": "by hand"},
    {"core:sample_start": 10, "core:label": "band 1", "core:generator": "tarnscope generate"}
  ],
  "acme:top": [1, "two", null, true]
})";

// Every test starts from a fresh recording with two bands in the folder rec, with the metadata
// that generate wrote beside it. Tests overwrite or copy these files, run analyze through run() or
// runOk(), and read the metadata back with readJson(). The expected annotations come from
// signalsOf(), a separate run of the tool, so the tests check that the annotations agree with the
// printed results.
class AnnotateTest : public ToolTestBase
{
protected:
    void SetUp() override
    {
        ToolTestBase::SetUp();
        // A fatal failure in the base class returns only from its own SetUp(), so it has to be
        // asked for here before m_dir is used.
        if (HasFatalFailure())
            return;
        // A folder of its own, so that a test can take away write access to it without touching
        // m_dir itself.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("rec")));
        // 50000 complex samples, 12 frames of 4096, with two bands.
        runOk({QStringLiteral("generate"), rec(QStringLiteral("rec.sigmf-data")), QStringLiteral("--complex"),
               QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--center"),
               QStringLiteral("1e8"), QStringLiteral("--seconds"), QStringLiteral("0.05"),
               QStringLiteral("--signal=-200000:150000:20"), QStringLiteral("--signal=200000:150000:30")});
    }

    // Files of the recording's folder, which tests may make read-only.
    QString rec(const QString &name) const { return m_dir.filePath(QStringLiteral("rec/") + name); }

    // Runs the tool in the recording's folder. unprivileged: without the
    // capability to write where the file modes forbid it (as root through setpriv).
    ToolResult run(const QStringList &arguments, bool unprivileged = false) const
    {
        QString program = QStringLiteral(TARN_TOOL_PATH);
        QStringList programArguments = arguments;
        // Root may write whatever the file modes say, so a read-only folder would not stop it.
        // Dropping the two capabilities from the bounding set keeps the started tool from having
        // them. Any other user is already bound by the modes and needs no wrapper.
        if (unprivileged && geteuid() == 0) {
            // Prepending builds the command from the back: first the tool goes before its
            // arguments, then the option before the tool, giving setpriv --bounding-set=... TOOL
            // ARGUMENTS.
            programArguments.prepend(program);
            programArguments.prepend(QStringLiteral("--bounding-set=-dac_override,-dac_read_search"));
            program = QStringLiteral("setpriv");
        }
        // An empty name makes rec() return the folder itself, which is the working directory.
        // Messages therefore name the files without a path.
        return ToolProcess::Run(program, programArguments, toolEnvironment(), rec(QString()));
    }

    // For runs that must succeed. Refusals go through run(), which leaves the status to the
    // caller.
    ToolResult runOk(const QStringList &arguments) const
    {
        return ToolProcess::ExpectClean(run(arguments), arguments);
    }

    // The signals analyze prints as JSON for these arguments.
    QJsonArray signalsOf(const QString &arguments) const
    {
        // Callers pass the same options as for the annotating run but without --annotate, so this
        // run supplies the expected values and leaves the metadata alone.
        const ToolResult result = runOk(split(arguments + QStringLiteral(" --format json")));
        return QJsonDocument::fromJson(result.out.toUtf8()).object().value(QStringLiteral("signals")).toArray();
    }

    // A file that does not open is recorded as a failure and gives empty bytes, which readJson()
    // then also reports as a parse error.
    static QByteArray readBytes(const QString &file)
    {
        QFile stream(file);
        EXPECT_TRUE(stream.open(QIODevice::ReadOnly)) << file.toStdString();
        return stream.readAll();
    }

    // Text that does not parse fails here with the parser's message, and the caller goes on with
    // an empty object.
    static QJsonObject readJson(const QString &file)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(readBytes(file), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << file.toStdString() << ": " << error.errorString().toStdString();
        return document.object();
    }

    // With wanted true, the annotations of exactly this generator; with false, all others. One
    // without core:generator reads as an empty string and so counts among the others, and
    // "tarnscope generate" does not match "tarnscope". The order of the file is kept.
    static QJsonArray annotationsBy(const QJsonObject &root, const QString &generator, bool wanted)
    {
        QJsonArray found;
        for (const QJsonValue &value : root.value(QStringLiteral("annotations")).toArray()) {
            if ((value.toObject().value(QStringLiteral("core:generator")).toString() == generator) == wanted)
                found << value;
        }
        return found;
    }

    // Every signal once, in ascending frequency, as the annotation the tool writes.
    static void expectAnnotationsOfSignals(const QJsonArray &annotations, const QJsonArray &signalList,
                                           double sampleCount)
    {
        // Stops before the loop would index past the shorter list. It leaves only this helper, so
        // the calling test goes on.
        ASSERT_EQ(annotations.size(), signalList.size());
        for (int i = 0; i < annotations.size(); ++i) {
            SCOPED_TRACE("signal " + std::to_string(i + 1));
            const QJsonObject a = annotations.at(i).toObject();
            const QJsonObject s = signalList.at(i).toObject();
            // The default of -1 makes a missing key fail, since the expected start is 0 and an
            // absent number would read as 0.
            EXPECT_EQ(a.value(QStringLiteral("core:sample_start")).toDouble(-1), 0.0);
            EXPECT_EQ(a.value(QStringLiteral("core:sample_count")).toDouble(), sampleCount);
            // The edges are compared exactly, without a tolerance: both numbers come from the same
            // analysis and have to survive being written to two JSON texts.
            EXPECT_EQ(a.value(QStringLiteral("core:freq_lower_edge")).toDouble(),
                      s.value(QStringLiteral("lower_hz")).toDouble());
            EXPECT_EQ(a.value(QStringLiteral("core:freq_upper_edge")).toDouble(),
                      s.value(QStringLiteral("upper_hz")).toDouble());
            EXPECT_EQ(a.value(QStringLiteral("core:label")).toString(), QStringLiteral("signal %1").arg(i + 1));
            // The level is given with two decimals, so a level_db of 20.126 has to appear as
            // "20.13 dB above the noise floor".
            EXPECT_EQ(a.value(QStringLiteral("core:comment")).toString(),
                      QStringLiteral("%1 dB above the noise floor")
                          .arg(s.value(QStringLiteral("level_db")).toDouble(), 0, 'f', 2));
            EXPECT_EQ(a.value(QStringLiteral("core:generator")).toString(), QStringLiteral("tarnscope"));
        }
    }
};

TEST_F(AnnotateTest, KeepsEverythingElseAndReplacesItsOwnOnEveryRun)
{
    const QString meta = rec(QStringLiteral("rec.sigmf-meta"));
    writeBytes(meta, kForeignMeta);
    const QJsonObject original = readJson(meta);
    // The other annotations, sorted by start; equal starts keep their order.
    const QJsonArray old = original.value(QStringLiteral("annotations")).toArray();
    // The starts in the file are 30000, 0, 0 and 10. Entry 1 is the stale one of the tool itself
    // and has to go; the rest sorted by start is entry 2 at 0, entry 3 at 10 and entry 0 at 30000.
    const QJsonArray foreign{old.at(2), old.at(3), old.at(0)};

    struct Run {
        const char *arguments;  // after "analyze rec.sigmf-data"
        double sampleCount;
    };
    QByteArray previous;
    // The runs build on one another, each finding the annotations of the one before. 12 frames of
    // 4096 cover 49152 of the 50000 samples, and 5 frames of 2^10 cover 5120. The last threshold
    // lies above both generated bands, at 20 and 30 dB, so annotations of earlier runs that are no
    // longer signals must disappear.
    for (const Run &r : {Run{"", 12 * 4096.0}, Run{"", 12 * 4096.0}, Run{"--power 10 --frames 5", 5 * 1024.0},
                         Run{"--threshold 60", 12 * 4096.0}}) {
        SCOPED_TRACE(std::string("--annotate ") + r.arguments);
        const QString analyze = QStringLiteral("analyze rec.sigmf-data ") + QLatin1String(r.arguments);
        // Taken before the annotating run and with the same options, so its list is what the
        // annotations have to match.
        const QJsonArray signalList = signalsOf(analyze);
        runOk(split(analyze + QStringLiteral(" --annotate --format csv")));

        const QByteArray text = readBytes(meta);
        // Only the second run meets this condition: the first has nothing to compare with, and the
        // later ones have options of their own. Equal bytes show that rewriting is stable, with no
        // annotation added twice and no number or key changing its form.
        if (!previous.isEmpty() && QByteArray(r.arguments).isEmpty()) {
            EXPECT_EQ(text, previous) << "the same run twice writes the same file";
        }
        previous = text;
        const QJsonObject root = readJson(meta);

        // Both objects are compared without their annotations, which are checked on their own
        // further down.
        QJsonObject rest = root, originalRest = original;
        rest.remove(QStringLiteral("annotations"));
        originalRest.remove(QStringLiteral("annotations"));
        EXPECT_EQ(rest, originalRest) << "every other key, capture and number is kept";
        // Looks at the text, because the parsed value would be the same number if it had been
        // written with an exponent.
        EXPECT_TRUE(text.contains("9007199254740992")) << "2^53 written as the integer it is";

        // Content and order both count, so the three have to come out sorted as listed above. The
        // stale entry is not among them since its generator is the tool's own.
        EXPECT_EQ(annotationsBy(root, QStringLiteral("tarnscope"), false), foreign)
            << "other programs' annotations are kept unchanged";
        expectAnnotationsOfSignals(annotationsBy(root, QStringLiteral("tarnscope"), true), signalList,
                                   r.sampleCount);

        // Covers the merged list: the tool's own entries start at 0 and have to be placed among
        // the others, not appended after the one at 30000.
        const QJsonArray annotations = root.value(QStringLiteral("annotations")).toArray();
        for (int i = 1; i < annotations.size(); ++i)
            EXPECT_LE(annotations.at(i - 1).toObject().value(QStringLiteral("core:sample_start")).toDouble(),
                      annotations.at(i).toObject().value(QStringLiteral("core:sample_start")).toDouble())
                << "annotations sorted by core:sample_start at " << i;
        // The two are rec.sigmf-data and rec.sigmf-meta.
        EXPECT_EQ(QDir(rec(QString())).entryList(QDir::Files).size(), 2) << "no temporary file left";
    }
}

// Uses the metadata as generate wrote it. The generator names differ only by the word after
// "tarnscope", so a comparison by prefix would delete the generated bands.
TEST_F(AnnotateTest, KeepsTheBandsOfGenerate)
{
    const QString meta = rec(QStringLiteral("rec.sigmf-meta"));
    const QJsonArray bands = readJson(meta).value(QStringLiteral("annotations")).toArray();
    // One annotation for each --signal of SetUp(). The loop at the end indexes both entries.
    ASSERT_EQ(bands.size(), 2);
    for (const QJsonValue &band : bands)
        EXPECT_EQ(band.toObject().value(QStringLiteral("core:generator")).toString(),
                  QStringLiteral("tarnscope generate"));

    // The smoothed detector's bands lie inside the generated ones.
    const QString analyze = QStringLiteral("analyze rec.sigmf-data --detector smoothed --power 12");
    const QJsonArray signalList = signalsOf(analyze);
    ASSERT_EQ(signalList.size(), 2);
    const ToolResult table = runOk(split(analyze + QStringLiteral(" --annotate")));
    // The table ends with a line that names the file written and the number of signals.
    EXPECT_TRUE(table.out.endsWith(QStringLiteral("Annotated rec.sigmf-meta with 2 signals.\n"))) << table.out.toStdString();

    const QJsonObject root = readJson(meta);
    EXPECT_EQ(annotationsBy(root, QStringLiteral("tarnscope"), false), bands);
    expectAnnotationsOfSignals(annotationsBy(root, QStringLiteral("tarnscope"), true), signalList, 12 * 4096.0);
    // Each detected signal lies inside the band it was generated as.
    for (int i = 0; i < 2; ++i) {
        // The pairs are matched by index. That works because both lists run upwards in frequency:
        // the band at -200000 Hz from the centre comes before the one at 200000.
        const QJsonObject band = bands.at(i).toObject(), signal = signalList.at(i).toObject();
        EXPECT_GE(signal.value(QStringLiteral("lower_hz")).toDouble(),
                  band.value(QStringLiteral("core:freq_lower_edge")).toDouble());
        EXPECT_LE(signal.value(QStringLiteral("upper_hz")).toDouble(),
                  band.value(QStringLiteral("core:freq_upper_edge")).toDouble());
    }
}

// By default the annotations carry the bands' true edges: within 2 bins of
// the generated ones.
TEST_F(AnnotateTest, AnnotationsCarryTheTrueEdges)
{
    // Read before the annotating run, so the list holds only the bands of generate and can be
    // matched by index with what the tool adds.
    const QJsonArray bands = readJson(rec(QStringLiteral("rec.sigmf-meta"))).value(QStringLiteral("annotations")).toArray();
    const ToolResult json = runOk(split(QStringLiteral("analyze rec.sigmf-data --format json")));
    // The tolerance depends on the resolution the tool picks by default, so the bin width is taken
    // from its own output.
    const double binWidth =
        QJsonDocument::fromJson(json.out.toUtf8()).object().value(QStringLiteral("bin_width_hz")).toDouble();
    // A missing key would read as 0 and leave no tolerance at all, which would look like wrong
    // edges.
    ASSERT_GT(binWidth, 0.0);
    runOk(split(QStringLiteral("analyze rec.sigmf-data --annotate")));
    const QJsonArray ours = annotationsBy(readJson(rec(QStringLiteral("rec.sigmf-meta"))), QStringLiteral("tarnscope"), true);
    ASSERT_EQ(ours.size(), bands.size());
    for (int i = 0; i < ours.size(); ++i) {
        const QJsonObject band = bands.at(i).toObject(), found = ours.at(i).toObject();
        for (const char *key : {"core:freq_lower_edge", "core:freq_upper_edge"})
            EXPECT_NEAR(found.value(QLatin1String(key)).toDouble(), band.value(QLatin1String(key)).toDouble(),
                        2.0 * binWidth)
                << key << " of band " << i + 1;
    }
}

TEST_F(AnnotateTest, WithoutMetadataOnlyAnnotateWithFormatAndRateCreatesIt)
{
    struct Case {
        const char *file;       // a copy of the samples under this name
        const char *arguments;  // after "analyze FILE"
        int exitCode;
        const char *message;    // in stderr; empty for success
        bool creates;           // FILE's .sigmf-meta exists afterwards
    };
    // The first case gives everything a new file needs and creates it. Each of the others lacks
    // one thing: --annotate itself, the sample type, the sample rate, or a name ending in
    // .sigmf-data. Without --annotate the run still succeeds but writes no metadata.
    const Case cases[] = {
        {"new.sigmf-data", "--annotate --complex --sample-rate 1e6 --center 1e8", 0, "", true},
        {"new.sigmf-data", "--complex --sample-rate 1e6", 0, "", false},
        {"new.sigmf-data", "--annotate --sample-rate 1e6", 2, "give --complex or --real", false},
        {"new.sigmf-data", "--annotate --complex", 2, "give --sample-rate", false},
        {"new.raw", "--annotate --complex --sample-rate 1e6", 2, "only a file named NAME.sigmf-data", false},
    };
    // Only the samples are copied under the new name, so the tool knows nothing about them but
    // what the options say.
    const QByteArray samples = readBytes(rec(QStringLiteral("rec.sigmf-data")));
    for (const Case &c : cases) {
        const QString file = QLatin1String(c.file);
        const QString arguments = QStringLiteral("analyze ") + file + QLatin1Char(' ') + QLatin1String(c.arguments);
        SCOPED_TRACE(arguments.toStdString());
        // Removes what the first case created. Left in place, it would supply the rate and type
        // that the later cases are meant to lack.
        QDir(rec(QString())).remove(QStringLiteral("new.sigmf-meta"));
        writeBytes(rec(file), samples);

        const ToolResult result = run(split(arguments));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        // An empty message is contained in any text, so for the successful cases the exit code is
        // what counts.
        EXPECT_TRUE(result.err.contains(QLatin1String(c.message))) << result.err.toStdString();
        EXPECT_EQ(QFile::exists(rec(QStringLiteral("new.sigmf-meta"))), c.creates);
        // A refused name must not lead to metadata under a name made by appending the extension
        // either.
        EXPECT_FALSE(QFile::exists(rec(QStringLiteral("new.raw.sigmf-meta"))));
        if (!c.creates)
            continue;

        // The new file describes the recording: analyze needs no options for it.
        const QJsonObject root = readJson(rec(QStringLiteral("new.sigmf-meta")));
        const QJsonObject global = root.value(QStringLiteral("global")).toObject();
        EXPECT_EQ(global.value(QStringLiteral("core:datatype")).toString(), QStringLiteral("ci16_le"));
        EXPECT_EQ(global.value(QStringLiteral("core:sample_rate")).toDouble(), 1e6);
        // Only the presence of a version is required, so a change of its value does not break the
        // test.
        EXPECT_FALSE(global.value(QStringLiteral("core:version")).toString().isEmpty());
        const QJsonArray captures = root.value(QStringLiteral("captures")).toArray();
        ASSERT_EQ(captures.size(), 1);
        EXPECT_EQ(captures.at(0).toObject().value(QStringLiteral("core:frequency")).toDouble(), 1e8);
        const QJsonArray signalList = signalsOf(QStringLiteral("analyze new.sigmf-data"));
        // The samples are those of rec.sigmf-data, so the signals have to be identical, absolute
        // frequencies included. That holds only if the datatype, rate and centre of the options
        // all reached the new file.
        EXPECT_EQ(signalList, signalsOf(QStringLiteral("analyze rec.sigmf-data")));
        // The file is new, so its annotations need no filtering by generator.
        expectAnnotationsOfSignals(root.value(QStringLiteral("annotations")).toArray(), signalList, 12 * 4096.0);
    }
}

TEST_F(AnnotateTest, RefusalsLeaveTheFileAsItWas)
{
    const QByteArray valid = kForeignMeta;
    // Works on a copy, so the cases do not affect each other. The text searched for has to match
    // kForeignMeta to the space: if it is not found, the metadata stays valid and the case fails
    // because the tool accepts it.
    auto replaced = [&](const char *from, const char *to) { return QByteArray(valid).replace(from, to); };
    struct Case {
        const char *name;
        QByteArray meta;
        const char *arguments;  // after "analyze rec.sigmf-data --annotate"
        int exitCode;
        const char *message;
        bool readOnlyFolder;
    };
    // Status 1 marks metadata that cannot be read or written, status 2 options that contradict it.
    // Cutting the last three characters removes the closing bracket, the newline and the brace.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would be written back as
    // 9007199254740992.
    const Case cases[] = {
        {"not JSON", valid.left(valid.size() - 3), "", 1, "malformed SigMF metadata in rec.sigmf-meta", false},
        {"annotations not a list", replaced("\"annotations\": [", "\"annotations\": 7, \"old\": ["), "", 1,
         "\"annotations\" is not an array", false},
        {"annotation without start", replaced("{\"core:sample_start\": 30000,", "{"), "", 1,
         "annotation 1 has no core:sample_start number", false},
        {"integer beyond 2^53", replaced("9007199254740992", "9007199254740993"), "", 1,
         "integer 9007199254740993 is too large", false},
        {"other centre", valid, "--center 2e8", 2, "its core:frequency is 100000000 but the options give 200000000",
         false},
        {"other rate", valid, "--sample-rate 2e6", 2, "its core:sample_rate is 1000000", false},
        {"other sample type", valid, "--real", 2, "its core:datatype is ci16_le but the options give ri16_le", false},
        {"read-only folder", valid, "", 1, "cannot write rec.sigmf-meta", true},
    };
    const QString folder = rec(QString());
    const QString meta = rec(QStringLiteral("rec.sigmf-meta"));
    // Kept so that the folder can be given back exactly the access it had.
    const auto writable = QFile::permissions(folder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(meta, c.meta);
        // Without the write permission no file can be created or renamed in the folder, while the
        // recording can still be read.
        if (c.readOnlyFolder) {
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        // The flag of the case doubles as the request to run unprivileged, since as root the tool
        // could write to the folder all the same.
        const ToolResult result =
            run(split(QStringLiteral("analyze rec.sigmf-data --annotate ") + QLatin1String(c.arguments)),
                c.readOnlyFolder);
        // Restored before anything is checked, because the next case writes the metadata again and
        // the folder has to be removable at the end.
        QFile::setPermissions(folder, writable);

        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        // A refusal comes without results: the run must not print signals and then fail to
        // annotate them.
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("tarnscope: ")) && result.err.count(QLatin1Char('\n')) == 1
                    && result.err.contains(QLatin1String(c.message)))
            << "expected one line with '" << c.message << "', got: " << result.err.toStdString();
        // Compared byte by byte, so even a rewrite with the same meaning but another layout would
        // fail.
        EXPECT_EQ(readBytes(meta), c.meta) << "the metadata file is unchanged";
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "no temporary file left";
    }
}

// Sample indices count from the first sample of the whole recording: a file
// that holds it from core:offset on is annotated from there, and a capture
// chosen with --capture from its own start.
TEST_F(AnnotateTest, AnnotationsStartWhereTheAnalysedSamplesDo)
{
    struct Case {
        const char *meta;
        const char *arguments;  // after "analyze rec.sigmf-data --annotate"
        double sampleStart;
        double sampleCount;
    };
    // In the first case the file's first sample has index 7000, and 12 frames of 4096 follow. In
    // the second, capture 0 ends where the next one starts: 17000 - 7000 = 10000 samples hold 2
    // whole frames, 8192 samples, and the remaining 1808 are not counted.
    const Case cases[] = {
        {R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1000000, "core:offset": 7000},
             "captures": [{"core:sample_start": 7000, "core:frequency": 100000000}]})",
         "", 7000, 12 * 4096.0},
        {R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1000000, "core:offset": 7000},
             "captures": [{"core:sample_start": 7000, "core:frequency": 100000000},
                          {"core:sample_start": 17000, "core:frequency": 200000000}]})",
         "--capture 0", 7000, 2 * 4096.0},
    };
    const QString meta = rec(QStringLiteral("rec.sigmf-meta"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        writeBytes(meta, c.meta);
        // --power 12 fixes the frame length at 4096, on which the expected sample counts depend.
        runOk(split(QStringLiteral("analyze rec.sigmf-data --annotate --format csv --power 12 ") +
                    QLatin1String(c.arguments)));
        const QJsonArray ours = annotationsBy(readJson(meta), QStringLiteral("tarnscope"), true);
        // Without this check a run that found nothing would pass, as the loop would have nothing
        // to compare.
        ASSERT_FALSE(ours.isEmpty());
        for (const QJsonValue &value : ours) {
            EXPECT_EQ(value.toObject().value(QStringLiteral("core:sample_start")).toDouble(), c.sampleStart);
            EXPECT_EQ(value.toObject().value(QStringLiteral("core:sample_count")).toDouble(), c.sampleCount);
        }
    }
}

} // namespace
