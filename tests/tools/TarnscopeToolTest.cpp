// The tarnscope program end to end: generate writes recordings whose bands
// analyze finds again, the output formats parse, and every error is one line
// on stderr with a non-zero exit status.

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
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "tarnscope.h"

#include <sys/stat.h>

namespace {

// One --signal argument of generate: the offset and full bandwidth are in Hz, the level in dB
// above the noise floor. The edges lie half the bandwidth to either side of the offset, and the
// tests compare the level directly with analyze's level_db.
struct Band {
    double offset;
    double bandwidth;
    double level;
};

// One signal row of analyze's CSV output.
struct Row {
    // The fields stand in the order of the CSV columns, because parseCsvRows fills the struct by
    // position. Frequencies are absolute, with the recording's centre already added, unlike the
    // relative offsets in Band.
    double centre, lower, upper, bandwidth, level;
};

// Fixture for tests that start the real executable. The tool is given the temporary directory as
// its working directory, so a bare name such as hop.sigmf-data on the command line and
// path("hop.sigmf-data") in the test mean the same file.
class ToolTest : public ToolTestBase
{
protected:
    // Makes no check of its own, so tests that expect an error status or a warning on stderr call
    // this one directly and judge the result themselves.
    ToolResult run(const QStringList &arguments) const
    {
        // TARN_TOOL_PATH has to be defined by the build as a quoted string literal, since
        // QStringLiteral is applied to it at compile time.
        return ToolProcess::Run(QStringLiteral(TARN_TOOL_PATH), arguments, toolEnvironment(), m_dir.path());
    }

    // Runs the tool and expects success with nothing on stderr.
    ToolResult runOk(const QStringList &arguments) const
    {
        return ToolProcess::ExpectClean(run(arguments), arguments);
    }

    // Turns bands into options that can be appended to a generate command. A band of {-300000,
    // 120000, 15} becomes --signal=-300000:120000:15. arg() writes a double with six significant
    // digits by default, which is exact for the bands used here; a value with more digits would
    // reach the tool rounded.
    static QStringList bandArguments(const QVector<Band> &bands)
    {
        QStringList arguments;
        for (const Band &band : bands)
            arguments << QStringLiteral("--signal=%1:%2:%3").arg(band.offset).arg(band.bandwidth).arg(band.level);
        return arguments;
    }

    // Checks the header and reads the rows below it. It returns a value, and gtest's ASSERT macros
    // work only in void functions, so failures are recorded with EXPECT and parsing goes on.
    // Callers that index the result must therefore assert its size first.
    static QVector<Row> parseCsvRows(const QString &csv)
    {
        QStringList lines = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // An empty output is reported here and then left at once, because takeFirst() below needs
        // at least one line.
        EXPECT_FALSE(lines.isEmpty());
        if (lines.isEmpty())
            return {};
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("centre_hz,lower_hz,upper_hz,bandwidth_hz,level_db"));
        QVector<Row> rows;
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char(','));
            EXPECT_EQ(fields.size(), 5) << line.toStdString();
            // Starting from zeros keeps the row defined when a line has fewer than five fields or
            // one that is not a number. The row is still appended, so the number of rows equals
            // the number of data lines even after a failure.
            double values[5] = {};
            for (int i = 0; i < 5 && i < fields.size(); ++i) {
                bool ok = false;
                values[i] = fields.at(i).toDouble(&ok);
                EXPECT_TRUE(ok) << "field " << i << " of '" << line.toStdString() << "' is not a number";
            }
            rows.push_back({values[0], values[1], values[2], values[3], values[4]});
        }
        return rows;
    }
};

// ---- generate, then analyze: every band found once, inside its edges ----

struct RoundTripCase {
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique among the cases and consist of letters and digits.
    const char *name;
    bool isComplex;
    double sampleRate;
    // The radio frequency the band offsets count from. In a complex recording that is the middle
    // of the spectrum, in a real one its lower end, so a real recording of rate R covers centre to
    // centre + R/2.
    double centre;
    double seconds;
    QVector<Band> bands;  // offsets from the centre (complex) or 0 Hz (real)
};

// gtest finds this by argument-dependent lookup when it prints the parameter, so it has to stay in
// the namespace of RoundTripCase. Without it gtest would fall back to dumping the bytes of the
// struct.
std::ostream &operator<<(std::ostream &stream, const RoundTripCase &c)
{
    return stream << c.name;
}

// ToolTest already is a gtest fixture, so only the parameter interface is added; deriving from
// TestWithParam would bring in a second testing::Test base.
class ToolRoundTripTest : public ToolTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

// Generates a recording from the case's bands, analyzes it and matches the rows to the bands by
// containment, not by index, so the order in which a case lists its bands does not matter. The
// narrowest bands, 100 kHz at a rate of 1 MHz, span 100000 / 244.14 = 409.6 bins and so just pass
// the width check.
TEST_P(ToolRoundTripTest, FindsEveryBandOnceInsideItsEdges)
{
    const RoundTripCase &c = GetParam();
    // At the default 2^12-point frames a bin is rate/4096 wide: every band
    // below spans more than 400 bins, 15 to 40 dB above the floor.
    for (const Band &band : c.bands)
        ASSERT_GE(band.bandwidth / (c.sampleRate / 4096), 400.0) << "test band too narrow";

    const QString data = path(QStringLiteral("round.sigmf-data"));
    // Rate and centre are written with twelve significant digits, so 433.92e6 is passed in full as
    // 433920000. The fixed seed makes every run of the test analyze the same noise.
    runOk(QStringList{QStringLiteral("generate"), data, c.isComplex ? QStringLiteral("--complex") : QStringLiteral("--real"),
                      QStringLiteral("--sample-rate"), QString::number(c.sampleRate, 'g', 12),
                      QStringLiteral("--center"), QString::number(c.centre, 'g', 12),
                      QStringLiteral("--seconds"), QString::number(c.seconds), QStringLiteral("--noise"),
                      QStringLiteral("-50"), QStringLiteral("--seed"), QStringLiteral("3")}
          + bandArguments(c.bands));
    // The smoothed detector at 2^12-point frames, as it always ran.
    const ToolResult analyzed = runOk({QStringLiteral("analyze"), data, QStringLiteral("--format"), QStringLiteral("csv"),
                                       QStringLiteral("--detector"), QStringLiteral("smoothed"), QStringLiteral("--power"),
                                       QStringLiteral("12")});
    const QVector<Row> rows = parseCsvRows(analyzed.out);

    // This count and the check of one row per band below belong together: as the bands do not
    // overlap, both hold only if there is no extra row between the bands. EXPECT lets the per-band
    // checks run on after a wrong count, which shows which band is affected.
    EXPECT_EQ(rows.size(), c.bands.size()) << "expected one signal per band:\n" << analyzed.out.toStdString();
    for (const Band &band : c.bands) {
        // The first complex band, for example, has its centre at 433.92e6 - 300000 = 433620000 Hz
        // and so its edges at 433560000 and 433680000 Hz.
        const double lower = c.centre + band.offset - 0.5 * band.bandwidth;
        const double upper = c.centre + band.offset + 0.5 * band.bandwidth;
        int inside = 0;
        for (const Row &row : rows) {
            // Containment has no tolerance: a row that pokes out of the band by any amount counts
            // for no band, and the band then fails with zero rows inside. Two rows inside one band
            // mean that the detector split it.
            if (row.lower >= lower && row.upper <= upper) {
                ++inside;
                EXPECT_NEAR(row.level, band.level, 1.0) << "level of the band at " << band.offset;
                // Centre and bandwidth are printed in columns of their own, so they are checked
                // against the edges of the same row, to a thousandth of a hertz.
                EXPECT_NEAR(row.bandwidth, row.upper - row.lower, 1e-3);
                EXPECT_NEAR(row.centre, 0.5 * (row.lower + row.upper), 1e-3);
            }
        }
        EXPECT_EQ(inside, 1) << "expected exactly one signal inside [" << lower << ", " << upper << "] Hz:\n"
                             << analyzed.out.toStdString();
    }
}

// The bands of a real case must fit between 0 and half the rate, here 500000 Hz; the highest one
// ends at 386000 + 50000 = 436000 Hz. Complex offsets may be negative and reach down to minus half
// the rate.
INSTANTIATE_TEST_SUITE_P(
    Recordings, ToolRoundTripTest,
    ::testing::Values(
        RoundTripCase{"Complex", true, 1e6, 433.92e6, 0.1,
                      {{-300000, 120000, 15}, {0, 100000, 40}, {280000, 130000, 30}}},
        // Real spectra run from the highest bin down to 0 Hz; the tool turns them round.
        RoundTripCase{"Real", false, 1e6, 100e6, 0.2,
                      {{386000, 100000, 35}, {232000, 100000, 15}, {78000, 100000, 25}}}),
    [](const ::testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

// ---- generate, then analyze by default: realistic signals with their true edges ----

// A receiver with a tilt and a roll-off at both ends; a 12.5 kHz channel, two
// channels 25 kHz apart, a raised-cosine band and a carrier. Every one is found
// once, with edges within 2 bins (plus its own roll-off) of the truth, and
// nothing else, at the resolution --power auto picks.
TEST_F(ToolTest, DefaultAnalysisFindsRealisticSignalsWithTheirTrueEdges)
{
    // The expected edges of one signal. A carrier has no width, so its lower and upper edge are
    // equal.
    struct Truth {
        double lower, upper, slack;  // Hz from the centre; slack: the band's own roll-off
    };
    // Must stay in ascending frequency and in step with the generate options below, since entries
    // and rows are compared by index. The channel at -400000 with a width of 12500 has its edges
    // at -406250 and -393750. The second and third channels leave a gap of 12500 Hz between -87500
    // and -75000. The raised-cosine band's slack is its roll-off times half its width, 0.35 *
    // 50000 = 17500 Hz.
    const QVector<Truth> truth{{-406250, -393750, 0},   {-112500, -87500, 0}, {-87500 + 12500, -62500 + 12500, 0},
                               {150000 - 50000, 150000 + 50000, 17500}, {600000, 600000, 0}};
    const QString data = path(QStringLiteral("real.sigmf-data"));
    runOk({QStringLiteral("generate"), data, QStringLiteral("--complex"), QStringLiteral("--sample-rate"),
           QStringLiteral("2e6"), QStringLiteral("--center"), QStringLiteral("1e9"), QStringLiteral("--seconds"),
           QStringLiteral("0.5"), QStringLiteral("--tilt"), QStringLiteral("3"), QStringLiteral("--receiver-rolloff"),
           QStringLiteral("0.08:25"), QStringLiteral("--signal=-400000:12500:12"), QStringLiteral("--signal=-100000:25000:15"),
           QStringLiteral("--signal=-62500:25000:15"), QStringLiteral("--signal=150000:100000:20:0.35"),
           QStringLiteral("--carrier=600000:70"), QStringLiteral("--seed"), QStringLiteral("11")});
    // The recording is analyzed once as JSON and once as CSV, because the resolution chosen by the
    // tool is read from the JSON while the edges come from the CSV rows. Neither run gets --power
    // or --detector, as the defaults are what is under test.
    const ToolResult json = runOk({QStringLiteral("analyze"), data, QStringLiteral("--format"), QStringLiteral("json")});
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(root.value(QStringLiteral("detector")).toString(), QStringLiteral("bands"));
    EXPECT_TRUE(root.value(QStringLiteral("power_auto")).toBool());
    EXPECT_GE(root.value(QStringLiteral("frames")).toInt(), 32) << "auto: enough frames for the statistics";
    // The tool picks the resolution itself, so the tolerance for the edges is derived from the bin
    // width it reports and not from a fixed number.
    const double bin = root.value(QStringLiteral("bin_width_hz")).toDouble();
    const QVector<Row> rows = parseCsvRows(runOk({QStringLiteral("analyze"), data, QStringLiteral("--format"), QStringLiteral("csv")}).out);
    // Has to be an ASSERT: the loop below indexes rows by the position in truth. On a mismatch the
    // JSON shows what was found instead.
    ASSERT_EQ(rows.size(), truth.size()) << json.out.toStdString();
    for (int i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE("signal " + std::to_string(i));
        // The allowance is two bins for every signal, and 17500 Hz more for the raised-cosine
        // band, whose edge may be placed anywhere along its slope.
        EXPECT_NEAR(rows[i].lower, 1e9 + truth[i].lower, 2.0 * bin + truth[i].slack);
        EXPECT_NEAR(rows[i].upper, 1e9 + truth[i].upper, 2.0 * bin + truth[i].slack);
    }
    // Today's detector misses the narrow channel and merges the adjacent ones.
    const QVector<Row> smoothed = parseCsvRows(runOk({QStringLiteral("analyze"), data, QStringLiteral("--format"),
                                                      QStringLiteral("csv"), QStringLiteral("--detector"),
                                                      QStringLiteral("smoothed")}).out);
    // Guards the recording, not the smoothed detector: if that detector also reported five
    // signals, the recording would no longer show the difference between the two. Only the count
    // is compared, so the smoothed rows themselves are free to change.
    EXPECT_NE(smoothed.size(), truth.size());
}

// --detector smoothed: SignalDetecting's records on CalcFFT's spectrum, bit
// for bit, in radio frequencies (the library called here directly).
TEST_F(ToolTest, SmoothedDetectorGivesSignalDetectingsRecords)
{
    const QString data = path(QStringLiteral("smooth.sigmf-data"));
    // The three bands arrive without --seed or --noise, so the generator's defaults apply. That is
    // harmless here, because the expected values are computed from the same file and not written
    // down in the test.
    runOk({QStringLiteral("generate"), data, QStringLiteral("--complex"), QStringLiteral("--sample-rate"),
           QStringLiteral("1e6"), QStringLiteral("--center"), QStringLiteral("1e8"), QStringLiteral("--seconds"),
           QStringLiteral("0.1"), QStringLiteral("--signal=-250000:120000:20"), QStringLiteral("--signal=30000:60000:12"),
           QStringLiteral("--signal=300000:150000:30")});
    const ToolResult json = runOk({QStringLiteral("analyze"), data, QStringLiteral("--format"), QStringLiteral("json"),
                                   QStringLiteral("--detector"), QStringLiteral("smoothed"), QStringLiteral("--power"),
                                   QStringLiteral("12"), QStringLiteral("--threshold"), QStringLiteral("5")});
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(root.value(QStringLiteral("detector")).toString(), QStringLiteral("smoothed"));
    const int frames = root.value(QStringLiteral("frames")).toInt();
    // 0.1 s at 1 MHz are 100000 samples, which hold 24 whole frames of 4096 with 1696 samples left
    // over. The number is passed on to CalcFFT, so both sides average the same frames.
    ASSERT_EQ(frames, 24);

    // The arguments have to mirror the tool's options: complex samples and 2^12-point frames. The
    // encoded name is a temporary that lives until the call returns, which is long enough for the
    // pointer passed in.
    float *spectrum = CalcFFT(QFile::encodeName(data).constData(), true, 12, frames);
    ASSERT_NE(spectrum, nullptr);
    // SignalDetecting receives a bare pointer and no capacity, so the vector must have its full
    // size before the call. Integer division gives (4096 - 100) / 202 = 19 records.
    std::vector<TarnSignalRecord> records((4096 - 100) / 202);
    int32_t count = 0;
    const double binWidth = 1e6 / 4096;
    // The bin width, 1e6 / 4096 = 244.140625 Hz, is exact in a double, and 5.0 repeats the tool's
    // --threshold 5. A difference in either would break the exact comparison below.
    SignalDetecting(spectrum, 4096, binWidth, 5.0, records.data(), &count);
    // The spectrum came from the library, so it goes back through the library's own release
    // function; the records are in the test's own vector and remain valid.
    freeBuffer(spectrum);
    // Drops the unused tail, which holds default records with a centre of zero that would
    // otherwise be sorted in among the real ones.
    records.resize(static_cast<size_t>(count));
    // The JSON rows are compared by index and run upwards in frequency, so the records are put in
    // that order too. A stable sort leaves records of equal centre in the order the detector wrote
    // them.
    std::stable_sort(records.begin(), records.end(),
                     [](const TarnSignalRecord &a, const TarnSignalRecord &b) { return a.centre < b.centre; });

    const QJsonArray rows = root.value(QStringLiteral("signals")).toArray();
    ASSERT_EQ(rows.size(), count);
    // Without at least one record the loop would compare nothing and the test would pass without
    // having shown anything.
    ASSERT_GT(count, 0);
    // The detector counts frequency from the lowest bin. In a complex recording that bin lies half
    // the rate below the centre, here at 99500000 Hz.
    const double start = 1e8 - 0.5 * 1e6;
    for (int i = 0; i < count; ++i) {
        const QJsonObject row = rows.at(i).toObject();
        const TarnSignalRecord &r = records[static_cast<size_t>(i)];
        EXPECT_EQ(row.value(QStringLiteral("centre_hz")).toDouble(), start + r.centre) << i;
        // EXPECT_EQ demands the identical double, so the JSON has to carry enough digits, and the
        // grouping matters: adding start before subtracting half the bandwidth could round
        // differently in the last bit.
        EXPECT_EQ(row.value(QStringLiteral("lower_hz")).toDouble(), start + (r.centre - r.bandwidth * 0.5)) << i;
        EXPECT_EQ(row.value(QStringLiteral("upper_hz")).toDouble(), start + (r.centre + r.bandwidth * 0.5)) << i;
        EXPECT_EQ(row.value(QStringLiteral("bandwidth_hz")).toDouble(), r.bandwidth) << i;
        EXPECT_EQ(row.value(QStringLiteral("level_db")).toDouble(), r.level) << i;
    }
}

// ---- generate's files ----

TEST_F(ToolTest, GenerateWritesSigmfPairOfTheRequestedLength)
{
    struct Case {
        const char *kind;
        const char *datatype;
        int valuesPerSample;
    };
    // Both passes write the same file name, so the second must replace the longer complex
    // recording by the shorter real one. Leftover bytes would show up in the size check.
    for (const Case &c : {Case{"--complex", "ci16_le", 2}, Case{"--real", "ri16_le", 1}}) {
        SCOPED_TRACE(c.kind);
        const QString data = path(QStringLiteral("pair.sigmf-data"));
        runOk({QStringLiteral("generate"), data, QLatin1String(c.kind), QStringLiteral("--sample-rate"),
               QStringLiteral("250000"), QStringLiteral("--center"), QStringLiteral("915e6"),
               QStringLiteral("--seconds"), QStringLiteral("0.0123"), QStringLiteral("--signal=50000:20000:10")});
        // 0.0123 * 250000 = 3075 samples. A value takes two bytes, so the complex file has 3075 *
        // 2 * 2 = 12300 bytes and the real one 6150.
        EXPECT_EQ(QFile(data).size(), qint64(3075) * 2 * c.valuesPerSample) << "0.0123 s at 250 kHz";

        // The metadata file is expected beside the data under the same base name, although only
        // the .sigmf-data name was given on the command line.
        QFile metaFile(path(QStringLiteral("pair.sigmf-meta")));
        ASSERT_TRUE(metaFile.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(metaFile.readAll()).object();
        const QJsonObject global = root.value(QStringLiteral("global")).toObject();
        EXPECT_EQ(global.value(QStringLiteral("core:datatype")).toString(), QLatin1String(c.datatype));
        EXPECT_EQ(global.value(QStringLiteral("core:sample_rate")).toDouble(), 250000.0);
        EXPECT_FALSE(global.value(QStringLiteral("core:version")).toString().isEmpty());
        const QJsonArray captures = root.value(QStringLiteral("captures")).toArray();
        ASSERT_EQ(captures.size(), 1);
        // The default of -1 tells a missing key from a real start of zero; with the usual default
        // of 0 an absent core:sample_start would pass.
        EXPECT_EQ(captures.at(0).toObject().value(QStringLiteral("core:sample_start")).toDouble(-1), 0.0);
        EXPECT_EQ(captures.at(0).toObject().value(QStringLiteral("core:frequency")).toDouble(), 915e6);
    }
}

TEST_F(ToolTest, GenerateDependsOnTheSeedOnly)
{
    const QStringList common{QStringLiteral("--complex"), QStringLiteral("--sample-rate"), QStringLiteral("1e6"),
                             QStringLiteral("--seconds"), QStringLiteral("0.05"), QStringLiteral("--signal=-1000:1e5:20")};
    // Returns the bytes of a new recording. The seed and the file name are what changes between
    // calls, so equal bytes also show that the name does not enter into the samples. The lambda
    // returns a value and therefore reports a failed open with EXPECT.
    auto generate = [&](const QString &name, const QString &seed) {
        runOk(QStringList{QStringLiteral("generate"), path(name), QStringLiteral("--seed"), seed} + common);
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const QByteArray first = generate(QStringLiteral("a.sigmf-data"), QStringLiteral("42"));
    EXPECT_EQ(generate(QStringLiteral("b.sigmf-data"), QStringLiteral("42")), first) << "same seed, same samples";
    EXPECT_NE(generate(QStringLiteral("c.sigmf-data"), QStringLiteral("43")), first) << "another seed, other samples";
}

// Uses run() and not runOk(), since the tool is expected to succeed and yet to write a warning,
// and runOk() demands an empty stderr.
TEST_F(ToolTest, GenerateScalesStrongBandsDownInsteadOfClipping)
{
    // A 0 dBFS floor with a 40 dB band would clip by far.
    const QString data = path(QStringLiteral("loud.sigmf-data"));
    const ToolResult generated =
        run({QStringLiteral("generate"), data, QStringLiteral("--complex"), QStringLiteral("--sample-rate"),
             QStringLiteral("1e6"), QStringLiteral("--seconds"), QStringLiteral("0.1"), QStringLiteral("--noise"),
             QStringLiteral("0"), QStringLiteral("--signal=0:2e5:40")});
    ASSERT_EQ(generated.exitCode, 0) << generated.err.toStdString();
    EXPECT_TRUE(generated.err.startsWith(QStringLiteral("tarnscope: warning: lowered the noise floor")))
        << generated.err.toStdString();
    EXPECT_FALSE(generated.err.contains(QStringLiteral("clipped"))) << generated.err.toStdString();

    const QVector<Row> rows = parseCsvRows(
        runOk({QStringLiteral("analyze"), data, QStringLiteral("--format"), QStringLiteral("csv")}).out);
    // Asserted before first() is called, which needs a row to exist.
    ASSERT_EQ(rows.size(), 1);
    // Floor and band are lowered by the same amount, so the absolute level falls while the
    // distance of 40 dB between them remains. Clipping or lowering just the band would change that
    // distance.
    EXPECT_NEAR(rows.first().level, 40.0, 1.0) << "the level above the floor survives the scaling";
}

// ---- analyze's output formats ----

class ToolOutputTest : public ToolTest
{
protected:
    // gtest builds a new fixture for every test, so each one gets a freshly generated recording.
    // The base SetUp has to come first, before path() and the tool are used. The 50000 samples
    // carry bands from -275000 to -125000 Hz and from 125000 to 275000 Hz around the centre.
    void SetUp() override
    {
        ToolTest::SetUp();
        m_data = path(QStringLiteral("out.sigmf-data"));
        runOk({QStringLiteral("generate"), m_data, QStringLiteral("--complex"), QStringLiteral("--sample-rate"),
               QStringLiteral("1e6"), QStringLiteral("--center"), QStringLiteral("1e8"), QStringLiteral("--seconds"),
               QStringLiteral("0.05"), QStringLiteral("--signal=-200000:150000:20"),
               QStringLiteral("--signal=200000:150000:30")});
    }

    // Passed to the tool exactly as it stands here; the table test relies on that when it expects
    // the first output line to start with this string.
    QString m_data;
};

TEST_F(ToolOutputTest, JsonAgreesWithCsv)
{
    // Both runs fix --power at 12, so that they share one resolution and the frame count and bin
    // width asserted below are known in advance.
    const QVector<Row> rows = parseCsvRows(runOk({QStringLiteral("analyze"), m_data, QStringLiteral("--format"),
                                                  QStringLiteral("csv"), QStringLiteral("--power"), QStringLiteral("12")})
                                               .out);
    const ToolResult json = runOk({QStringLiteral("analyze"), m_data, QStringLiteral("--format"), QStringLiteral("json"),
                                   QStringLiteral("--power"), QStringLiteral("12")});

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = document.object();
    EXPECT_EQ(root.value(QStringLiteral("sample_rate_hz")).toDouble(), 1e6);
    EXPECT_EQ(root.value(QStringLiteral("centre_frequency_hz")).toDouble(), 1e8);
    EXPECT_EQ(root.value(QStringLiteral("complex")).toBool(false), true);
    EXPECT_EQ(root.value(QStringLiteral("power")).toInt(), 12);
    // 50000 / 4096 is 12.2, and the incomplete thirteenth frame is left out.
    EXPECT_EQ(root.value(QStringLiteral("frames")).toInt(), 12) << "all whole frames of 50000 samples";
    EXPECT_EQ(root.value(QStringLiteral("bin_width_hz")).toDouble(), 1e6 / 4096);
    EXPECT_EQ(root.value(QStringLiteral("datatype")).toString(), QStringLiteral("ci16_le"));
    // A missing key would read as 0 without the explicit default and look like a valid channel.
    EXPECT_EQ(root.value(QStringLiteral("channel")).toInt(-1), 0);
    EXPECT_FALSE(root.contains(QStringLiteral("capture"))) << "the one capture is the whole file";

    const QJsonArray signalList = root.value(QStringLiteral("signals")).toArray();
    // Both lists are asserted to have two entries before the loop indexes into them side by side.
    ASSERT_EQ(signalList.size(), 2);
    ASSERT_EQ(rows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject s = signalList.at(i).toObject();
        // CSV and JSON need to agree to a thousandth of a hertz or decibel, which leaves the two
        // formats free to print different numbers of digits.
        EXPECT_NEAR(s.value(QStringLiteral("centre_hz")).toDouble(), rows[i].centre, 1e-3);
        EXPECT_NEAR(s.value(QStringLiteral("lower_hz")).toDouble(), rows[i].lower, 1e-3);
        EXPECT_NEAR(s.value(QStringLiteral("upper_hz")).toDouble(), rows[i].upper, 1e-3);
        EXPECT_NEAR(s.value(QStringLiteral("bandwidth_hz")).toDouble(), rows[i].bandwidth, 1e-3);
        EXPECT_NEAR(s.value(QStringLiteral("level_db")).toDouble(), rows[i].level, 1e-3);
        // The -20 dB and occupied widths lie within the edges, the centre within the first.
        const auto at = [&](const char *key) { return s.value(QLatin1String(key)).toDouble(); };
        // Together these lines check one chain: lower edge, -20 dB lower, centre, -20 dB upper,
        // upper edge. A key missing in the middle reads as 0, far below frequencies near 1e8 Hz,
        // and breaks the chain, so the presence of the keys is tested as well.
        EXPECT_LE(at("lower_hz"), at("lower_20db_hz"));
        EXPECT_LE(at("lower_20db_hz"), at("centre_hz"));
        EXPECT_LE(at("centre_hz"), at("upper_20db_hz"));
        EXPECT_LE(at("upper_20db_hz"), at("upper_hz"));
        EXPECT_NEAR(at("bandwidth_20db_hz"), at("upper_20db_hz") - at("lower_20db_hz"), 1e-6);
        EXPECT_LE(at("lower_hz"), at("occupied_lower_hz"));
        // Strictly less, unlike the neighbouring checks: the occupied band must have a width
        // greater than zero.
        EXPECT_LT(at("occupied_lower_hz"), at("occupied_upper_hz"));
        EXPECT_LE(at("occupied_upper_hz"), at("upper_hz"));
        EXPECT_NEAR(at("occupied_bandwidth_hz"), at("occupied_upper_hz") - at("occupied_lower_hz"), 1e-6);
    }
    EXPECT_LT(rows[0].centre, rows[1].centre) << "rows in ascending frequency";
}

// threshold_db where a threshold applied: the smoothed detector's always, the
// band detector's only when one is given.
TEST_F(ToolOutputTest, JsonThresholdOnlyWhereItApplied)
{
    struct Case {
        QString arguments;
        double threshold;  // 0: none in the output
    };
    // The third case pins the smoothed detector's default threshold at 6 dB. The first is an empty
    // string, which splits into no arguments and so runs the plain band detector.
    const Case cases[] = {
        {QString(), 0.0},
        {QStringLiteral("--threshold 10"), 10.0},
        {QStringLiteral("--detector smoothed"), 6.0},
        {QStringLiteral("--detector smoothed --threshold 8"), 8.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.toStdString());
        const QJsonObject root =
            QJsonDocument::fromJson(runOk(QStringList{QStringLiteral("analyze"), m_data, QStringLiteral("--format"),
                                                      QStringLiteral("json")}
                                          + c.arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                                        .out.toUtf8())
                .object();
        // Shows that the output parsed and is a real result. Without this, broken JSON would give
        // an empty object, and the case that expects no threshold_db would pass.
        ASSERT_TRUE(root.contains(QStringLiteral("signals")));
        // Presence and value are checked separately: the default of 0.0 in the next check equals
        // the marker for no threshold, so that check alone could not tell an absent key from a
        // printed zero.
        EXPECT_EQ(root.contains(QStringLiteral("threshold_db")), c.threshold != 0.0);
        EXPECT_EQ(root.value(QStringLiteral("threshold_db")).toDouble(0.0), c.threshold);
    }
}

TEST_F(ToolOutputTest, TableHasHeaderAndOneLinePerSignal)
{
    const QStringList lines =
        runOk({QStringLiteral("analyze"), m_data}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << "summary, header and two rows";
    EXPECT_TRUE(lines.at(0).startsWith(m_data)) << lines.at(0).toStdString();
    // simplified() reduces the padding between the columns to single spaces, so the column widths
    // may change without touching this test. The alignment is checked by the line lengths below.
    EXPECT_EQ(lines.at(1).simplified(),
              QStringLiteral("Centre (Hz) Lower (Hz) Upper (Hz) Bandwidth (Hz) Level (dB)"));
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(lines.at(i).size(), lines.at(1).size()) << "rows aligned with the header";
}

// The stronger band lies 30 dB above the floor, so a threshold of 60 dB excludes both. Finding
// nothing is a success: exit status zero, silence on stderr and a header with no rows. Comparing
// the whole output also catches a stray line.
TEST_F(ToolOutputTest, NoSignalsAboveAHighThreshold)
{
    EXPECT_EQ(runOk({QStringLiteral("analyze"), m_data, QStringLiteral("--threshold"), QStringLiteral("60"),
                     QStringLiteral("--format"), QStringLiteral("csv")})
                  .out,
              QStringLiteral("centre_hz,lower_hz,upper_hz,bandwidth_hz,level_db\n"));
}

// --spectrum: one line per bin in ascending frequency, bands where they belong.
TEST_F(ToolTest, SpectrumCsvRunsUpwardsForBothSampleKinds)
{
    // The two kinds differ in where the spectrum starts and in its length: real samples give half
    // as many bins, which begin at the centre frequency, while complex ones begin half the rate
    // below it.
    struct Case {
        const char *kind;
        int lines;          // bins at 2^10-point frames
        double first;       // frequency of the first line
        double bandCentre;  // where the 30 dB band lies
    };
    const double rate = 1e6, bin = rate / 1024, centre = 2e8;
    // The bands are placed so that a reversed spectrum is noticed. The complex band would move
    // from +250000 to -250000 Hz, and the real one from 350000 to 150000 Hz above the start, in
    // both cases well into what is measured as floor.
    for (const Case &c : {Case{"--complex", 1024, centre - rate / 2, centre + 250000},
                          Case{"--real", 512, centre, centre + 350000}}) {
        SCOPED_TRACE(c.kind);
        const QString data = path(QStringLiteral("spectrum.sigmf-data"));
        const QString csv = path(QStringLiteral("spectrum.csv"));
        runOk({QStringLiteral("generate"), data, QLatin1String(c.kind), QStringLiteral("--sample-rate"),
               QStringLiteral("1e6"), QStringLiteral("--center"), QStringLiteral("2e8"), QStringLiteral("--seconds"),
               QStringLiteral("0.05"),
               QStringLiteral("--signal=%1:100000:30").arg(c.bandCentre - centre)});
        // No --format is given, so the table goes to stdout as usual and the spectrum is written
        // to the named file besides.
        runOk({QStringLiteral("analyze"), data, QStringLiteral("--power"), QStringLiteral("10"),
               QStringLiteral("--spectrum"), csv});

        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.lines + 1);
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("frequency_hz,level_db,smoothed_db,max_hold_db,min_hold_db"));
        double floorSum = 0.0, bandSum = 0.0;
        int floorCount = 0, bandCount = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines.at(i).split(QLatin1Char(','));
            // ASSERT is used inside this loop so that one wrong line stops the test, where EXPECT
            // could repeat the same failure for up to 1024 lines.
            ASSERT_EQ(fields.size(), 5);
            const double frequency = fields.at(0).toDouble();
            // Every line is compared with its computed frequency, so rounding cannot pile up along
            // the file. The bin is 976.5625 Hz, and the last complex line, number 1023, lies at
            // 200000000 - 500000 + 999023.4375 = 200499023.4375 Hz.
            ASSERT_NEAR(frequency, c.first + i * bin, 1e-3) << "line " << i;
            const double level = fields.at(1).toDouble();
            // The mean of the frames' levels lies between their extremes, which differ in noise.
            ASSERT_LE(fields.at(4).toDouble(), level) << "line " << i;
            ASSERT_GE(fields.at(3).toDouble(), level) << "line " << i;
            // Column 3 is the maximum and column 4 the minimum over the 48 whole frames of 1024
            // samples. Equal values would mean that the extremes of a single frame, or twice the
            // same column, had been written.
            ASSERT_GT(fields.at(3).toDouble(), fields.at(4).toDouble()) << "line " << i;
            // The band reaches 50000 Hz to either side of its centre. Bins within 40000 Hz count
            // as band and those beyond 70000 Hz as floor; the ones between, where the edge falls
            // off, are left out so that they pull neither mean.
            if (std::abs(frequency - c.bandCentre) < 40000) {
                bandSum += level;
                ++bandCount;
            } else if (std::abs(frequency - c.bandCentre) > 70000) {
                floorSum += level;
                ++floorCount;
            }
        }
        // Compares the mean of the decibel values in the band with that of the floor. The
        // difference is independent of the absolute noise level, so the test needs no knowledge of
        // the generator's default.
        EXPECT_NEAR(bandSum / bandCount - floorSum / floorCount, 30.0, 1.0)
            << "the band lies at its own frequency";
    }
}

// ---- help and errors ----

TEST_F(ToolTest, HelpOnEveryCommand)
{
    struct Case {
        QStringList arguments;
        QString expected;
    };
    // The general help appears twice because each entry looks for one text, and both command names
    // have to be mentioned.
    const Case cases[] = {
        {{QStringLiteral("--help")}, QStringLiteral("analyze")},
        {{QStringLiteral("--help")}, QStringLiteral("generate")},
        {{QStringLiteral("generate"), QStringLiteral("--help")}, QStringLiteral("--signal OFFSET:BANDWIDTH:LEVEL")},
        {{QStringLiteral("analyze"), QStringLiteral("--help")}, QStringLiteral("--format table|csv|json")},
    };
    for (const Case &c : cases) {
        // runOk also checks that asking for help counts as success and leaves stderr empty.
        const ToolResult result = runOk(c.arguments);
        EXPECT_TRUE(result.out.contains(c.expected))
            << c.arguments.join(' ').toStdString() << " should mention " << c.expected.toStdString();
    }
}

// Provides one valid recording and several damaged or incomplete ones. They are written anew for
// each test, so one test may add files or check the directory without regard to the others.
class ToolErrorTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // A valid recording of 12 frames of 4096 complex samples...
        runOk({QStringLiteral("generate"), path(QStringLiteral("ok.sigmf-data")), QStringLiteral("--complex"),
               QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--seconds"),
               QStringLiteral("0.05")});
        // ...one shorter than a frame...
        writeFile(QStringLiteral("short.sigmf-data"), QByteArray(4 * 4095, '\0'));
        // The sizes follow from the bytes per sample: 4 for complex 16-bit samples, so 4 * 4095
        // bytes are one sample short of a 4096-point frame. The copied metadata is valid, which
        // leaves the length as the one reason for a refusal.
        QFile::copy(path(QStringLiteral("ok.sigmf-meta")), path(QStringLiteral("short.sigmf-meta")));
        // ...one of float samples, one with broken metadata, one without any.
        writeFile(QStringLiteral("float.sigmf-data"), QByteArray(8 * 4096, '\0'));
        // Complex 32-bit floats take 8 bytes, so this file holds 4096 samples, enough for --power
        // 12 but not for the 8192 that --power 13 needs.
        writeFile(QStringLiteral("float.sigmf-meta"),
                  R"({"global": {"core:datatype": "cf32_le", "core:sample_rate": 1e6, "core:version": "1.0.0"}})");
        writeFile(QStringLiteral("broken.sigmf-data"), QByteArray(4 * 4096, '\0'));
        // The JSON stops before its closing braces, so it fails in the parser, whereas norate
        // below is well-formed and merely lacks the sample rate.
        writeFile(QStringLiteral("broken.sigmf-meta"), R"({"global": {"core:datatype": "ci16_le")");
        writeFile(QStringLiteral("norate.sigmf-data"), QByteArray(4 * 4096, '\0'));
        writeFile(QStringLiteral("norate.sigmf-meta"), R"({"global": {"core:datatype": "ci16_le"}})");
        // Has no metadata beside it, and its suffix says nothing about the sample type, so the
        // options must supply both type and rate.
        writeFile(QStringLiteral("raw.bin"), QByteArray(4 * 4096, '\0'));
    }

    // The file is flushed and closed when the QFile goes out of scope, before the tool can be
    // started on it. A failing ASSERT leaves this helper and marks the test as failed, but the
    // calling test continues.
    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Gives the content as raw bytes for comparisons before and after a run, or an empty array if
    // the file cannot be opened.
    QByteArray readFile(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Runs every command line of the table separately and leaves the check of the exit status and the
// single error line to ToolProcess. All cases share one directory, so none may leave behind a file
// that another expects to be missing.
TEST_F(ToolErrorTest, OneLineOnStderrAndNonZeroStatus)
{
    struct Case {
        QString arguments;  // split at spaces; run in the test directory
        int exitCode;       // 2 for usage errors, 1 for failures
        QString message;    // part of the line after "tarnscope: "
    };
    // Some limits are met narrowly. --signal 4.93e5:1e4:10:0.5 ends at 493000 + 5000 = 498000 Hz
    // and would fit, but its roll-off adds 0.5 * 5000 = 2500 Hz and takes it past 500000. --power
    // 4 gives 16 levels where the detector wants 32. A duration of 1e-9 s at 1 MHz comes to 0.001
    // samples, hence none. --frames 13 asks for one frame more than ok.sigmf-data holds.
    const Case cases[] = {
        {QString(), 2, QStringLiteral("no command given")},
        {QStringLiteral("frobnicate"), 2, QStringLiteral("unknown command 'frobnicate'")},
        {QStringLiteral("analyze"), 2, QStringLiteral("missing argument")},
        {QStringLiteral("analyze missing.sigmf-data"), 1, QStringLiteral("cannot open missing.sigmf-data")},
        {QStringLiteral("analyze missing.sigmf-meta"), 1, QStringLiteral("cannot open missing.sigmf-meta")},
        {QStringLiteral("analyze ."), 1, QStringLiteral("cannot open .: it is a directory")},
        {QStringLiteral("analyze - --complex --sample-rate 1e6 --power 4"), 1, QStringLiteral("- holds 0 complex samples, fewer than one frame of 16")},
        {QStringLiteral("render /dev/null --complex --sample-rate 1e6 --power 4 -o s.png"), 1, QStringLiteral("/dev/null holds 0 complex samples, fewer than one frame of 16")},
        {QStringLiteral("analyze - --meta missing.sigmf-meta"), 1, QStringLiteral("cannot open missing.sigmf-meta")},
        {QStringLiteral("analyze float.sigmf-data --power 13"), 1, QStringLiteral("float.sigmf-data holds 4096 complex samples, fewer than one frame of 8192")},
        {QStringLiteral("analyze broken.sigmf-meta"), 1, QStringLiteral("malformed SigMF metadata in broken.sigmf-meta")},
        {QStringLiteral("analyze norate.sigmf-data"), 2, QStringLiteral("give --sample-rate")},
        {QStringLiteral("analyze raw.bin --sample-rate 1e6"), 2, QStringLiteral("raw.bin has no SigMF metadata: give --complex or --real")},
        {QStringLiteral("analyze short.sigmf-data --power 12"), 1, QStringLiteral("fewer than one frame of 4096")},
        {QStringLiteral("analyze ok.sigmf-data --detector best"), 2, QStringLiteral("unknown --detector 'best' (bands or smoothed)")},
        {QStringLiteral("analyze ok.sigmf-data --power 4"), 1, QStringLiteral("cannot find the signals: the spectrum has 16 levels; the detector needs at least 32")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --signal 0:1e4:10:2"), 2, QStringLiteral("the roll-off must lie between 0 and 1")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --signal 4.93e5:1e4:10:0.5"), 2, QStringLiteral("reaches beyond the recorded span")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --carrier 1e3"), 2, QStringLiteral("malformed --carrier '1e3': expected OFFSET_HZ:LEVEL_DBHZ")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1 --carrier -5:60"), 2, QStringLiteral("--carrier -5:60 lies beyond the recorded span of 0 to 500000 Hz")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --receiver-rolloff 0.7:20"), 2, QStringLiteral("the fraction must lie in (0, 0.5]")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --receiver-rolloff 0.1"), 2, QStringLiteral("malformed --receiver-rolloff '0.1'")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --tilt flat"), 2, QStringLiteral("malformed number 'flat' for --tilt")},
        {QStringLiteral("analyze ok.sigmf-data --power 30"), 2, QStringLiteral("--power 30 is out of range for complex samples (2 to 29)")},
        {QStringLiteral("analyze ok.sigmf-data --real --power 31"), 2, QStringLiteral("--power 31 is out of range for real samples (2 to 30)")},
        {QStringLiteral("analyze ok.sigmf-data --power 1"), 2, QStringLiteral("--power 1 is out of range")},
        {QStringLiteral("analyze ok.sigmf-data --power 12x"), 2, QStringLiteral("malformed integer '12x' for --power")},
        {QStringLiteral("analyze ok.sigmf-data --threshold six"), 2, QStringLiteral("malformed number 'six' for --threshold")},
        {QStringLiteral("analyze ok.sigmf-data --power 12 --frames 13"), 1, QStringLiteral("--frames 13 asks for more frames")},
        {QStringLiteral("analyze ok.sigmf-data --frames 0"), 2, QStringLiteral("--frames must be at least 1")},
        {QStringLiteral("analyze ok.sigmf-data --format xml"), 2, QStringLiteral("unknown --format 'xml'")},
        {QStringLiteral("analyze ok.sigmf-data float.sigmf-data --spectrum s.csv"), 2, QStringLiteral("--spectrum writes the spectrum of one recording: give one FILE")},
        {QStringLiteral("analyze ok.sigmf-data --complex --real"), 2, QStringLiteral("only one of --complex and --real")},
        {QStringLiteral("analyze ok.sigmf-data --bogus"), 2, QStringLiteral("unknown option 'bogus'")},
        {QStringLiteral("analyze ok.sigmf-data --power"), 2, QStringLiteral("missing value after '--power'")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6"), 2, QStringLiteral("missing --seconds")},
        {QStringLiteral("generate x.sigmf-data --complex --seconds 1"), 2, QStringLiteral("missing --sample-rate")},
        {QStringLiteral("generate x.sigmf-data --sample-rate 1e6 --seconds 1"), 2, QStringLiteral("exactly one of --complex and --real")},
        {QStringLiteral("generate x.raw --real --sample-rate 1e6 --seconds 1"), 2, QStringLiteral("must end in .sigmf-data")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1MHz --seconds 1"), 2, QStringLiteral("malformed number '1MHz' for --sample-rate")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 0 --seconds 1"), 2, QStringLiteral("--sample-rate must be positive")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1 --signal 1:2"), 2, QStringLiteral("malformed --signal '1:2'")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1 --signal 1e5:1e4:loud"), 2, QStringLiteral("malformed number 'loud'")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1 --signal 1e5:1e4:-3"), 2, QStringLiteral("the level must lie above the floor")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1 --signal -1e5:1e4:10"), 2, QStringLiteral("reaches beyond the recorded span of 0 to 500000 Hz")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --signal 4.99e5:1e4:10"), 2, QStringLiteral("reaches beyond the recorded span of -500000 to 500000 Hz")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 1 --seed -1"), 2, QStringLiteral("malformed unsigned integer '-1' for --seed")},
        {QStringLiteral("generate nodir/x.sigmf-data --complex --sample-rate 1e6 --seconds 0.01"), 1, QStringLiteral("cannot write nodir/x.sigmf-data")},
        {QStringLiteral("analyze raw.bin --complex"), 2, QStringLiteral("raw.bin has no SigMF metadata: give --sample-rate")},
        {QStringLiteral("analyze raw.bin --complex --sample-rate 0"), 2, QStringLiteral("--sample-rate must be positive")},
        {QStringLiteral("analyze ok.sigmf-data --spectrum nodir/s.csv"), 1, QStringLiteral("cannot write nodir/s.csv")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 0"), 2, QStringLiteral("--seconds must be positive")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1e-9"), 2, QStringLiteral("--seconds 1e-09 at --sample-rate 1e+06 gives no sample")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1e12"), 2, QStringLiteral("gives too many samples")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1 --signal 1e5:0:10"), 2, QStringLiteral("--signal '1e5:0:10': the bandwidth must be positive")},
        {QStringLiteral("generate x.sigmf-data --real --sample-rate 1e6 --seconds 1 --signal 1e5:1:10"), 2, QStringLiteral("is narrower than the generator's resolution of 15.2588 Hz")},
    };
    for (const Case &c : cases) {
        // Splitting at spaces means that no argument in the table can contain one. The empty
        // string yields an empty list, which is how the tool is started without a command.
        const QStringList arguments = c.arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        SCOPED_TRACE("tarnscope " + c.arguments.toStdString());
        ToolProcess::ExpectOneLineError(run(arguments), c.exitCode, c.message);
    }
    // Many of the failing generate commands name this one output file, so a single check after the
    // loop covers them, though it does not tell which command wrote it.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.sigmf-data")))) << "failed commands leave no output behind";
}

// Sample types, channels and captures: each refusal is one line, and the
// files are left as they were.
TEST_F(ToolErrorTest, SampleTypesChannelsAndCaptures)
{
    // 16384 zero bytes: 4096 complex 16-bit samples, exactly one frame at --power 12. Used for the
    // files below so that it is the metadata or the options that decide the result.
    const QByteArray frame(4 * 4096, '\0');
    writeFile(QStringLiteral("badtype.sigmf-data"), frame);
    writeFile(QStringLiteral("badtype.sigmf-meta"), R"({"global": {"core:datatype": "cf33_le", "core:sample_rate": 1e6}})");
    // Control characters in a quoted value are escaped, not written to the terminal.
    writeFile(QStringLiteral("nul.sigmf-data"), frame);
    // Inside a raw string the backslash sequence reaches the file as text, and the JSON parser
    // turns it into the control character. The expected message shows it as \x00, written in the
    // table with a doubled backslash.
    writeFile(QStringLiteral("nul.sigmf-meta"), R"({"global": {"core:datatype": "ci16_le\u0000", "core:sample_rate": 1e6}})");
    writeFile(QStringLiteral("esc.sigmf-data"), frame);
    writeFile(QStringLiteral("esc.sigmf-meta"), R"({"global": {"core:datatype": "c\u001b[2Ji16\n", "core:sample_rate": 1e6}})");
    writeFile(QStringLiteral("typed.sigmf-data"), frame);
    writeFile(QStringLiteral("typed.sigmf-meta"),
              R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6, "core:num_channels": "2"}})");
    // Two channels double the bytes per sample instant, so two blocks are needed for 4096 samples
    // in each channel.
    writeFile(QStringLiteral("stereo.sigmf-data"), frame + frame);
    writeFile(QStringLiteral("stereo.sigmf-meta"),
              R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6, "core:num_channels": 2}})");
    // Two captures of one frame each at two frequencies...
    writeFile(QStringLiteral("hop.sigmf-data"), frame + frame);
    writeFile(QStringLiteral("hop.sigmf-meta"),
              R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6},
                  "captures": [{"core:sample_start": 0, "core:frequency": 1e8},
                               {"core:sample_start": 4096, "core:frequency": 2e8}]})");
    // ...and one whose header lies beyond the end of its file.
    writeFile(QStringLiteral("header.sigmf-data"), frame);
    // The data is 16384 bytes long, so a header of 20000 bytes puts the first sample of the
    // capture behind the end of the file.
    writeFile(QStringLiteral("header.sigmf-meta"),
              R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6},
                  "captures": [{"core:sample_start": 0, "core:header_bytes": 20000}]})");
    writeFile(QStringLiteral("raw.cu8"), frame);
    // Three bytes more than a whole number of 4-byte samples. Both this file and raw.cu8 have no
    // metadata, and their type is taken from the suffix.
    writeFile(QStringLiteral("odd.cs16"), frame + QByteArray(3, '\0'));

    struct Case {
        QString arguments;
        int exitCode;
        QString message;
    };
    // Here too the status is 2 when an option is invalid or contradicts the recording, and 1 when
    // the recording itself cannot be used. Ranges are inclusive and start at 0, so the first
    // invalid channel equals the channel count: 1 for one channel, 2 for two.
    const Case cases[] = {
        {QStringLiteral("analyze badtype.sigmf-data"), 1, QStringLiteral("badtype.sigmf-meta: core:datatype 'cf33_le' is not a SigMF datatype (c or r, then f64")},
        {QStringLiteral("analyze nul.sigmf-data"), 1, QStringLiteral("nul.sigmf-meta: core:datatype 'ci16_le\\x00' is not a SigMF datatype")},
        {QStringLiteral("analyze esc.sigmf-data"), 1, QStringLiteral("esc.sigmf-meta: core:datatype 'c\\x1b[2Ji16\\x0a' is not a SigMF datatype")},
        {QStringLiteral("analyze nul.sigmf-data --datatype ci16_le --annotate"), 2, QStringLiteral("its core:datatype is ci16_le\\x00 but the options give ci16_le")},
        {QStringLiteral("analyze typed.sigmf-data"), 1, QStringLiteral("malformed SigMF metadata in typed.sigmf-meta: core:num_channels is not an integer of at least 1")},
        {QStringLiteral("analyze raw.bin --sample-rate 1e6 --datatype ci12_le"), 2, QStringLiteral("--datatype 'ci12_le' is not a SigMF datatype")},
        {QStringLiteral("analyze raw.bin --sample-rate 1e6 --datatype cf32_le --real"), 2, QStringLiteral("--real contradicts --datatype cf32_le")},
        {QStringLiteral("analyze odd.cs16 --sample-rate 1e6"), 1, QStringLiteral("odd.cs16 ends in 3 bytes that are not a whole sample (4 bytes of ci16_le in 1 channel)")},
        {QStringLiteral("analyze ok.sigmf-data --channel 1"), 2, QStringLiteral("--channel 1 is out of range: ok.sigmf-data has 1 channel (0 to 0)")},
        {QStringLiteral("analyze ok.sigmf-data --channel one"), 2, QStringLiteral("malformed integer 'one' for --channel")},
        {QStringLiteral("analyze stereo.sigmf-data --channel 2"), 2, QStringLiteral("--channel 2 is out of range: stereo.sigmf-data has 2 channels (0 to 1)")},
        {QStringLiteral("analyze ok.sigmf-data --capture 1"), 2, QStringLiteral("--capture 1 is out of range: ok.sigmf-data has 1 capture (0 to 0)")},
        {QStringLiteral("render hop.sigmf-data -o hop.png"), 1, QStringLiteral("hop.sigmf-data holds 2 segments of captures at different frequencies or with headers between them: give --capture K (0 to 1)")},
        {QStringLiteral("analyze hop.sigmf-data --capture -1"), 2, QStringLiteral("--capture -1 is out of range: hop.sigmf-data has 2 captures (0 to 1)")},
        {QStringLiteral("analyze hop.sigmf-data --capture 0 --power 13"), 1, QStringLiteral("capture 0 of hop.sigmf-data holds 4096 complex samples, fewer than one frame of 8192")},
        {QStringLiteral("analyze hop.sigmf-data --power 13"), 1, QStringLiteral("capture 0 of hop.sigmf-data holds 4096 complex samples, fewer than one frame of 8192")},
        {QStringLiteral("analyze header.sigmf-data"), 1, QStringLiteral("header.sigmf-data holds 16384 bytes, and capture 0 starts beyond them")},
        {QStringLiteral("generate x.sigmf-data --datatype cf32 --sample-rate 1e6 --seconds 1"), 2, QStringLiteral("--datatype 'cf32' is not a SigMF datatype")},
        {QStringLiteral("generate x.sigmf-data --datatype ri8 --complex --sample-rate 1e6 --seconds 1"), 2, QStringLiteral("--complex contradicts --datatype ri8")},
    };
    // Taken after the last input file is written and before the first run, or the test's own files
    // would count as changes. entryList sorts by name, which makes the two lists comparable; it
    // covers names, not contents.
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
    for (const Case &c : cases) {
        const QStringList arguments = c.arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        SCOPED_TRACE("tarnscope " + c.arguments.toStdString());
        ToolProcess::ExpectOneLineError(run(arguments), c.exitCode, c.message);
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), files) << "no file made or removed";

    // A capture on its own, at its own frequency.
    const ToolResult second = runOk({QStringLiteral("analyze"), QStringLiteral("hop.sigmf-data"),
                                     QStringLiteral("--capture"), QStringLiteral("1"), QStringLiteral("--format"),
                                     QStringLiteral("json"), QStringLiteral("--power"), QStringLiteral("12")});
    const QJsonObject root = QJsonDocument::fromJson(second.out.toUtf8()).object();
    // The file has two frames in total, so a count of 1 shows that the samples of capture 0 were
    // not included.
    EXPECT_EQ(root.value(QStringLiteral("frames")).toInt(), 1) << "the frame of capture 1 only";
    EXPECT_EQ(root.value(QStringLiteral("centre_frequency_hz")).toDouble(), 2e8);
    EXPECT_EQ(root.value(QStringLiteral("capture")).toInt(-1), 1);
    EXPECT_EQ(root.value(QStringLiteral("datatype")).toString(), QStringLiteral("ci16_le"));

    // Without --capture, each capture is analysed on its own and named in every format.
    const ToolResult table = runOk({QStringLiteral("analyze"), QStringLiteral("hop.sigmf-data"), QStringLiteral("--power"),
                                    QStringLiteral("12")});
    // Keeps the summary lines, which have the file name followed by a colon, and drops the column
    // headers and rows of both tables.
    const QStringList headers = table.out.split(QLatin1Char('\n')).filter(QStringLiteral("hop.sigmf-data: "));
    ASSERT_EQ(headers.size(), 2) << table.out.toStdString();
    EXPECT_TRUE(headers.at(0).startsWith(QStringLiteral("hop.sigmf-data: complex samples (ci16_le, capture 0 of 2), ")));
    EXPECT_TRUE(headers.at(0).contains(QStringLiteral("centre 100000000 Hz; 1 frames")));
    EXPECT_TRUE(headers.at(1).startsWith(QStringLiteral("hop.sigmf-data: complex samples (ci16_le, capture 1 of 2), ")));
    EXPECT_TRUE(headers.at(1).contains(QStringLiteral("centre 200000000 Hz; 1 frames")));
    const QJsonObject both = QJsonDocument::fromJson(
        runOk({QStringLiteral("analyze"), QStringLiteral("hop.sigmf-data"), QStringLiteral("--format"),
               QStringLiteral("json")}).out.toUtf8()).object();
    // With several captures the results are nested in a segments array, one object per capture in
    // file order. A run with --capture, as above, puts the same keys at the top level.
    const QJsonArray segments = both.value(QStringLiteral("segments")).toArray();
    ASSERT_EQ(segments.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(segments.at(i).toObject().value(QStringLiteral("capture")).toInt(-1), i);
        // The captures were written with 1e8 and 2e8 Hz, which is 1e8 * (i + 1) for indexes 0 and
        // 1.
        EXPECT_EQ(segments.at(i).toObject().value(QStringLiteral("centre_frequency_hz")).toDouble(), 1e8 * (i + 1));
    }
    // Several captures add a leading capture column. parseCsvRows expects the plain five-column
    // header and so cannot read this form.
    EXPECT_TRUE(runOk({QStringLiteral("analyze"), QStringLiteral("hop.sigmf-data"), QStringLiteral("--format"),
                       QStringLiteral("csv")})
                    .out.startsWith(QStringLiteral("capture,centre_hz,")));

    // Channels, raw files by their name and any datatype are read.
    EXPECT_TRUE(runOk({QStringLiteral("analyze"), QStringLiteral("stereo.sigmf-data"), QStringLiteral("--channel"),
                       QStringLiteral("1")})
                    .out.startsWith(QStringLiteral("stereo.sigmf-data: complex samples (ci16_le, channel 1 of 2), ")));
    EXPECT_TRUE(runOk({QStringLiteral("analyze"), QStringLiteral("raw.cu8"), QStringLiteral("--sample-rate"),
                       QStringLiteral("1e6")})
                    .out.startsWith(QStringLiteral("raw.cu8: complex samples (cu8), ")));
}

// Numbers the tool cannot work with: a sample that is not a number refuses
// every detector (and leaves the annotations as they were), levels that no
// recording can hold, frequencies whose bins a double cannot tell apart.
TEST_F(ToolErrorTest, NumbersBeyondWhatTheResultCanHold)
{
    // 4096 complex floats of noise-free zeros with one sample that is not a number.
    const auto withSample = [](int64_t index, int part, float value) {
        std::vector<float> values(2 * 4096, 0.0f);
        values[static_cast<size_t>(2 * index + part)] = value;
        // This QByteArray constructor copies the bytes, which is needed because the vector ends
        // with the lambda. They are in the byte order of the machine, which matches the cf32_le of
        // the metadata on a little-endian one.
        return QByteArray(reinterpret_cast<const char *>(values.data()), static_cast<int>(values.size() * sizeof(float)));
    };
    // One annotation made by hand and one carrying the tool's own name as generator, so that the
    // --annotate runs below have existing entries of both kinds that must survive a refused
    // analysis.
    const QByteArray meta = R"({"global": {"core:datatype": "cf32_le", "core:sample_rate": 1e6, "core:version": "1.0.0"},
        "captures": [{"core:sample_start": 0}],
        "annotations": [{"core:sample_start": 0, "core:sample_count": 10, "core:label": "by hand"},
                        {"core:sample_start": 5, "core:label": "earlier", "core:generator": "tarnscope"}]})";
    writeFile(QStringLiteral("nan.sigmf-data"), withSample(1234, 1, std::numeric_limits<float>::quiet_NaN()));
    writeFile(QStringLiteral("nan.sigmf-meta"), meta);
    writeFile(QStringLiteral("inf.sigmf-data"), withSample(100, 0, -std::numeric_limits<float>::infinity()));
    writeFile(QStringLiteral("inf.sigmf-meta"), meta);
    writeFile(QStringLiteral("far.sigmf-data"), QByteArray(4 * 4096, '\0'));
    // Near 1e300 neighbouring doubles are about 1.5e284 apart, so adding a bin width of some
    // hundred hertz changes nothing and every bin would get the same frequency.
    writeFile(QStringLiteral("far.sigmf-meta"), R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6},
        "captures": [{"core:sample_start": 0, "core:frequency": 1e300}]})");

    struct Case {
        QString arguments;
        int exitCode;
        QString message;
    };
    // Shared by the detectors, the burst search and render, which all have to name the same
    // sample. The position counts complex samples, not single values, hence 1234 and not 2469.
    const QString nan = QStringLiteral("nan.sigmf-data: sample 1234 is not a finite number (NaN in its Q value)");
    // The rate of 1e-320 is below the smallest normal double and is stored with reduced precision,
    // which is why the message shows 9.99988867183e-321. The two generate cases fail on their
    // options and expect status 2; the others expect 1.
    const Case cases[] = {
        {QStringLiteral("analyze nan.sigmf-data"), 1, nan},
        {QStringLiteral("analyze nan.sigmf-data --detector smoothed"), 1, nan},
        {QStringLiteral("analyze nan.sigmf-data --detector smoothed --annotate"), 1, nan},
        {QStringLiteral("analyze nan.sigmf-data --bursts --power 8 --annotate"), 1, nan},
        {QStringLiteral("analyze inf.sigmf-data --power 10 --detector smoothed"), 1,
         QStringLiteral("inf.sigmf-data: sample 100 is not a finite number (infinite in its I value)")},
        {QStringLiteral("render nan.sigmf-data --center 1e6 -o nan.png"), 1, nan},
        {QStringLiteral("analyze far.sigmf-data"), 1,
         QStringLiteral("far.sigmf-data: a centre of 1e+300 Hz and a sample rate of 1000000 Hz leave no distinct bins")},
        {QStringLiteral("analyze raw.bin --complex --sample-rate 1e-320"), 1,
         QStringLiteral("raw.bin: a centre of 0 Hz and a sample rate of 9.99988867183e-321 Hz leave no distinct bins")},
        {QStringLiteral("generate x.sigmf-data --complex --sample-rate 1e6 --seconds 0.01 --signal 1e5:1e4:1e308"), 2,
         QStringLiteral("the signals' levels (up to 1e+308 dB above the floor) are too high for 16 bits")},
        {QStringLiteral("generate x.sigmf-data --datatype cf32_le --sample-rate 1e6 --seconds 0.01 --carrier 1e5:900"), 2,
         QStringLiteral("the signals' levels (up to 900 dB above the floor) are too high for cf32_le: scaled to fit, "
                        "the noise floor would vanish")},
    };
    // Read before any command runs. Two of the cases pass --annotate, and the comparison after the
    // loop is byte for byte, so even a reformatted metadata file with equal content would fail.
    const QByteArray before = readFile(QStringLiteral("nan.sigmf-meta"));
    const QStringList files = QDir(m_dir.path()).entryList(QDir::Files);
    for (const Case &c : cases) {
        SCOPED_TRACE("tarnscope " + c.arguments.toStdString());
        ToolProcess::ExpectOneLineError(run(c.arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts)), c.exitCode,
                                        c.message);
    }
    EXPECT_EQ(readFile(QStringLiteral("nan.sigmf-meta")), before) << "the annotations stay as they were";
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), files) << "no file made or removed";
}

// ---- generate --datatype: the same recording in every datatype ----

// A value of the named datatype read from bytes, as a fraction of full scale.
double decodeValue(const QString &datatype, const unsigned char *bytes)
{
    // The name is taken apart by position: in ci16_le the first letter tells complex from real and
    // is skipped, the second is the kind, and the digits up to the underscore are the width. For
    // u8 types there is no underscore, and section() returns the whole rest.
    const QChar kind = datatype.at(1);
    const int bits = datatype.mid(2).section(QLatin1Char('_'), 0, 0).toInt();
    const int size = bits / 8;
    uint64_t raw = 0;
    for (int i = 0; i < size; ++i) {
        // Big-endian files have the highest byte first: in a two-byte value byte 0 is shifted by 8
        // and byte 1 by 0, and the other way round for little-endian. This gives the same number
        // whatever the byte order of the machine.
        const int shift = datatype.endsWith(QLatin1String("_be")) ? 8 * (size - 1 - i) : 8 * i;
        // Widened before the shift, because the last byte of an 8-byte value moves by 56 bits,
        // more than an int can hold.
        raw |= static_cast<uint64_t>(bytes[i]) << shift;
    }
    if (kind == QLatin1Char('f')) {
        if (bits == 32) {
            float f;
            const uint32_t word = static_cast<uint32_t>(raw);
            // The bytes are copied, not cast through a pointer, which is the defined way to read
            // an integer's bits as a float. Floats are already fractions of full scale and need no
            // division.
            std::memcpy(&f, &word, sizeof f);
            return f;
        }
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    const double half = std::ldexp(1.0, bits - 1);
    // Unsigned samples have their zero at mid-range: for 8 bits half is 128, so 128 gives 0, 0
    // gives -1 and 255 gives 127/128.
    if (kind == QLatin1Char('u'))
        return (static_cast<double>(raw) - half) / half;
    const double value = static_cast<double>(raw);
    // Undoes two's complement by hand: for 16 bits, raw 65535 is at least 32768, so it becomes
    // 65535 - 65536 = -1 and then -1/32768.
    return (raw >= static_cast<uint64_t>(half) ? value - 2 * half : value) / half;
}

TEST_F(ToolTest, GenerateWritesTheSameRecordingInEveryDatatype)
{
    // Everything that shapes the signal, the seed included, is shared, so the recordings may
    // differ only in how a value is stored.
    const QStringList common{QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--seconds"),
                             QStringLiteral("0.002"), QStringLiteral("--noise"), QStringLiteral("-20"),
                             QStringLiteral("--seed"), QStringLiteral("5"), QStringLiteral("--signal=100000:50000:10")};
    // Names the files after the datatype, so that recordings do not overwrite each other, and
    // checks that the metadata states the requested type before handing back the samples.
    auto generate = [&](const QString &datatype) {
        const QString data = path(datatype + QStringLiteral(".sigmf-data"));
        runOk(QStringList{QStringLiteral("generate"), data, QStringLiteral("--datatype"), datatype} + common);
        QFile file(data);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QFile meta(path(datatype + QStringLiteral(".sigmf-meta")));
        EXPECT_TRUE(meta.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(meta.readAll())
                      .object()
                      .value(QStringLiteral("global"))
                      .toObject()
                      .value(QStringLiteral("core:datatype"))
                      .toString(),
                  datatype);
        return file.readAll();
    };
    // 16-bit samples are the reference, for complex and real recordings.
    for (const char *kind : {"c", "r"}) {
        const QString prefix = QLatin1String(kind);
        const QByteArray reference = generate(prefix + QStringLiteral("i16_le"));
        const int values = reference.size() / 2;
        // 0.002 s at 1 MHz are 2000 samples, each of two values if complex. Dividing the file size
        // by 2 counts values, not samples.
        ASSERT_EQ(values, prefix == QLatin1String("c") ? 4000 : 2000);
        for (const char *type : {"f64_le", "f64_be", "f32_le", "f32_be", "i32_le", "i32_be", "i16_be", "u32_le",
                                 "u32_be", "u16_le", "u16_be", "i8", "u8"}) {
            const QString datatype = prefix + QLatin1String(type);
            SCOPED_TRACE(datatype.toStdString());
            const QByteArray bytes = generate(datatype);
            const int size = bytes.size() / values;
            // The width was found by integer division, so multiplying back exposes a file whose
            // length is not a multiple of the value count.
            ASSERT_EQ(bytes.size(), values * size) << "whole samples";
            // A value of b < 16 bits is the 16-bit one rounded to the coarser step.
            const int bits = 8 * size;
            // The size of one step in units of the 16-bit step: 2^(16 - 8) = 256 for 8-bit types.
            // Wider types count as 1, since there the reference is the coarser side.
            const double step = bits < 16 ? std::ldexp(1.0, 16 - bits) : 1.0;
            for (int i = 0; i < values; ++i) {
                const auto *referenceBytes = reinterpret_cast<const unsigned char *>(reference.constData());
                const auto *valueBytes = reinterpret_cast<const unsigned char *>(bytes.constData());
                const double expected = decodeValue(QStringLiteral("ri16_le"), referenceBytes + 2 * i) * 32768;
                const double got = decodeValue(datatype, valueBytes + size * i) * 32768;
                // Half a step of the type under test plus half a step for the rounding of the
                // 16-bit reference itself. This allows 128.5 for 8-bit types and 1 for the others.
                ASSERT_LE(std::abs(got - expected), 0.5 * step + 0.5) << "value " << i;
            }
        }
    }
}

} // namespace
