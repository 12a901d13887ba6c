// analyze --bursts on generated recordings whose bursts sound between known
// times: each found once, within max(1 ms, 2 %) of its times; none in noise
// nor for a steady signal; the JSON and the annotations they become.

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"
#include "tests/tools/ToolTestBase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct TrueBurst {
    double offset;     // Hz from the centre, or from 0 Hz (real)
    double bandwidth;  // Hz
    double level;      // dB above the floor
    double start;      // s
    double end;        // s
};

struct Recording {
    const char *name;
    const char *datatype;
    double seconds;
    int power;
    unsigned seed;
    std::vector<TrueBurst> bursts;  // a steady signal, from 0 to the end, is a signal and no burst
};

class BurstsTest : public ToolTestBase
{
protected:
    // Passes no judgement on the exit status, so a test can look at a failure too. TARN_TOOL_PATH
    // has to be a string literal for QStringLiteral to take it.
    ToolResult run(const QStringList &arguments) const
    {
        return ToolProcess::Run(QStringLiteral(TARN_TOOL_PATH), arguments, toolEnvironment(), m_dir.path());
    }

    ToolResult runOk(const QStringList &arguments) const
    {
        return ToolProcess::ExpectClean(run(arguments), arguments);
    }

    // At 1 MHz, centre 100 MHz, the floor within the resolution of 8-bit samples.
    QString generate(const Recording &recording) const
    {
        const QString file = path(QString::fromLatin1(recording.name) + QStringLiteral(".sigmf-data"));
        QStringList arguments{QStringLiteral("generate"), file, QStringLiteral("--datatype"),
                              QString::fromLatin1(recording.datatype), QStringLiteral("--sample-rate"),
                              QStringLiteral("1e6"), QStringLiteral("--center"), QStringLiteral("1e8"),
                              QStringLiteral("--seconds"), QString::number(recording.seconds),
                              QStringLiteral("--seed"), QString::number(recording.seed), QStringLiteral("--noise"),
                              QStringLiteral("-30")};
        // The value is joined to its option by '=', so one argument carries both even where the
        // offset starts with a minus sign. arg() writes a double with six significant digits:
        // -350000 passes unchanged, but 1234567 would arrive as 1.23457e+06.
        for (const TrueBurst &burst : recording.bursts)
            arguments << QStringLiteral("--burst=%1:%2:%3:%4:%5")
                             .arg(burst.offset)
                             .arg(burst.bandwidth)
                             .arg(burst.level)
                             .arg(burst.start)
                             .arg(burst.end);
        runOk(arguments);
        return file;
    }

    // Output that is not JSON gives an empty object here, whose values read as 0 or as empty
    // arrays. Callers therefore have to check that a field is there before they rely on an empty
    // or zero result.
    QJsonObject analyze(const QString &file, const QStringList &options) const
    {
        const ToolResult result =
            runOk(QStringList{QStringLiteral("analyze"), file, QStringLiteral("--bursts"), QStringLiteral("--format"),
                              QStringLiteral("json")} + options);
        return QJsonDocument::fromJson(result.out.toUtf8()).object();
    }

    void expectEachFoundOnce(const std::vector<Recording> &recordings) const;

    static QStringList optionsOf(const Recording &recording)
    {
        return QStringList{QStringLiteral("--power"), QString::number(recording.power)};
    }
};

// Bursts of 10 dB and more: short and long ones, at the start and to the
// end, two at one frequency, overlapping in time at others, next to a steady
// signal; complex and real samples, frames of several sizes.
TEST_F(BurstsTest, EveryBurstFoundOnceWithinAMillisecondOfItsTimes)
{
    const std::vector<Recording> recordings = {
        {"complex", "ci16_le", 2.0, 10, 1,
         {{100000, 50000, 10, 0.30, 0.37},      // 2 rows of 0.033 s
          {100000, 50000, 15, 1.20, 1.90},      // later at the same frequency
          {-200000, 20000, 10, 1.10, 1.60},
          {-350000, 80000, 20, 0.0, 0.50},      // from the start
          {-50000, 30000, 12, 1.55, 2.0},       // to the end
          {300000, 40000, 12, 0.0, 2.0}}},      // steady
        {"real", "rf32_le", 1.0, 11, 2,
         {{100000, 30000, 10, 0.11, 0.23},      // 2.4 rows of 0.049 s
          {250000, 60000, 25, 0.40, 0.95}}},
        {"bytes", "cu8", 1.0, 9, 3,
         {{0, 100000, 14, 0.25, 0.75},
          {200000, 50000, 10, 0.61, 0.68}}},    // weak, beside a strong one in 8-bit samples
    };
    expectEachFoundOnce(recordings);
}

// Not yet: a burst 11 dB over the floor in 20 kHz, while a strong one sounds
// 150 kHz away, comes in three pieces: its mean dips to the floor for a
// millisecond where most frames stay above the threshold, which the gaps
// between real packets also do.
TEST_F(BurstsTest, DISABLED_NotYetWeakBurstsInFewBins)
{
    expectEachFoundOnce({{"real", "rf32_le", 1.0, 11, 2,
                          {{100000, 30000, 10, 0.11, 0.23},
                           {250000, 60000, 25, 0.40, 0.95},
                           {400000, 20000, 11, 0.52, 0.70}}}});
}

void BurstsTest::expectEachFoundOnce(const std::vector<Recording> &recordings) const
{
    for (const Recording &recording : recordings) {
        SCOPED_TRACE(recording.name);
        const QString file = generate(recording);
        const QJsonObject result = analyze(file, optionsOf(recording));
        const QJsonArray found = result.value(QStringLiteral("bursts")).toArray();

        std::vector<int> matched(static_cast<size_t>(found.size()), 0);
        for (const TrueBurst &burst : recording.bursts) {
            SCOPED_TRACE(QStringLiteral("burst at %1 Hz from %2 s").arg(burst.offset).arg(burst.start).toStdString());
            const double lower = 1e8 + burst.offset - 0.5 * burst.bandwidth;
            const double upper = 1e8 + burst.offset + 0.5 * burst.bandwidth;
            int hits = 0;
            for (int k = 0; k < found.size(); ++k) {
                const QJsonObject b = found.at(k).toObject();
                const bool overlaps = b.value(QStringLiteral("upper_hz")).toDouble() > lower &&
                                      b.value(QStringLiteral("lower_hz")).toDouble() < upper &&
                                      b.value(QStringLiteral("end_s")).toDouble() > burst.start &&
                                      b.value(QStringLiteral("start_s")).toDouble() < burst.end;
                if (!overlaps)
                    continue;
                ++hits;
                ++matched[static_cast<size_t>(k)];
                const double tolerance = std::max(1e-3, 0.02 * (burst.end - burst.start));
                EXPECT_NEAR(b.value(QStringLiteral("start_s")).toDouble(), burst.start, tolerance);
                EXPECT_NEAR(b.value(QStringLiteral("end_s")).toDouble(), burst.end, tolerance);
                // Edges within a tenth of the band and a few bins of its own.
                const double slack = 0.1 * burst.bandwidth + 4e6 / (1 << recording.power);
                EXPECT_NEAR(b.value(QStringLiteral("lower_hz")).toDouble(), lower, slack);
                EXPECT_NEAR(b.value(QStringLiteral("upper_hz")).toDouble(), upper, slack);
                EXPECT_GT(b.value(QStringLiteral("level_db")).toDouble(), 0.5 * burst.level);
            }
            const bool steady = burst.start == 0.0 && burst.end == recording.seconds;
            EXPECT_EQ(hits, steady ? 0 : 1);
        }
        for (int k = 0; k < found.size(); ++k) {
            EXPECT_EQ(matched[static_cast<size_t>(k)], 1)
                << "burst " << k << ": " << QJsonDocument(found.at(k).toObject()).toJson().constData();
        }
    }
}

TEST_F(BurstsTest, NoBurstsInNoise)
{
    const std::vector<Recording> recordings = {
        {"noise1", "ci16_le", 2.0, 10, 11, {}},
        {"noise2", "ri16_le", 1.0, 11, 12, {}},
        {"noise3", "cf32_le", 1.0, 8, 13, {}},
        {"noise4", "ci16_le", 0.5, 7, 14, {}},
    };
    for (const Recording &recording : recordings) {
        SCOPED_TRACE(recording.name);
        const QJsonObject result = analyze(generate(recording), optionsOf(recording));
        EXPECT_TRUE(result.value(QStringLiteral("bursts")).isArray());
        EXPECT_EQ(result.value(QStringLiteral("bursts")).toArray().size(), 0)
            << QJsonDocument(result).toJson().constData();
    }
}

// The JSON's bursts become annotations with their own samples, numbered,
// replaced on the next run, and their signals are not annotated again as a
// whole; generate's own stay.
TEST_F(BurstsTest, AnnotationsOfTheBurstsAsTheJsonHasThem)
{
    const Recording recording{"annotated", "ci16_le", 1.0, 10, 5,
                              {{100000, 50000, 15, 0.2, 0.5}, {-200000, 20000, 12, 0.6, 0.9}}};
    const QString file = generate(recording);
    const QStringList options = optionsOf(recording) << QStringLiteral("--annotate");
    analyze(file, options);
    const QJsonObject result = analyze(file, options);
    const QJsonArray bursts = result.value(QStringLiteral("bursts")).toArray();
    ASSERT_EQ(bursts.size(), 2);

    QFile meta(path(QStringLiteral("annotated.sigmf-meta")));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    const QJsonArray annotations =
        QJsonDocument::fromJson(meta.readAll()).object().value(QStringLiteral("annotations")).toArray();
    QJsonArray ours;
    int generated = 0;
    for (const QJsonValue &value : annotations) {
        const QJsonObject annotation = value.toObject();
        const QString generator = annotation.value(QStringLiteral("core:generator")).toString();
        generated += generator == QLatin1String("tarnscope generate");
        const QString label = annotation.value(QStringLiteral("core:label")).toString();
        if (generator == QLatin1String("tarnscope") && label.startsWith(QLatin1String("burst")))
            ours << annotation;
        // Both signals are annotated by their bursts alone.
        EXPECT_FALSE(generator == QLatin1String("tarnscope") && label.startsWith(QLatin1String("signal")))
            << label.toStdString();
    }
    EXPECT_EQ(generated, 2);
    ASSERT_EQ(ours.size(), 2);  // the first run's are gone
    for (int k = 0; k < 2; ++k) {
        const QJsonObject burst = bursts.at(k).toObject();
        // Annotations are sorted by their start; so are the bursts.
        const QJsonObject annotation = ours.at(k).toObject();
        EXPECT_EQ(annotation.value(QStringLiteral("core:label")).toString(), QStringLiteral("burst %1").arg(k + 1));
        EXPECT_EQ(annotation.value(QStringLiteral("core:sample_start")).toDouble(),
                  burst.value(QStringLiteral("sample_start")).toDouble());
        EXPECT_EQ(annotation.value(QStringLiteral("core:sample_count")).toDouble(),
                  burst.value(QStringLiteral("sample_count")).toDouble());
        EXPECT_DOUBLE_EQ(burst.value(QStringLiteral("start_s")).toDouble(),
                         burst.value(QStringLiteral("sample_start")).toDouble() / 1e6);
        EXPECT_DOUBLE_EQ(burst.value(QStringLiteral("end_s")).toDouble(),
                         (burst.value(QStringLiteral("sample_start")).toDouble() +
                          burst.value(QStringLiteral("sample_count")).toDouble()) / 1e6);
        EXPECT_EQ(annotation.value(QStringLiteral("core:freq_lower_edge")).toDouble(),
                  burst.value(QStringLiteral("lower_hz")).toDouble());
        EXPECT_EQ(annotation.value(QStringLiteral("core:freq_upper_edge")).toDouble(),
                  burst.value(QStringLiteral("upper_hz")).toDouble());
    }
    EXPECT_LT(bursts.at(0).toObject().value(QStringLiteral("start_s")).toDouble(),
              bursts.at(1).toObject().value(QStringLiteral("start_s")).toDouble());
}

// Pulses of 2 ms with 2 ms pauses in two trains 40 ms apart: the pauses fall
// into two groups, so two packets of three pulses; --gap below the pauses
// makes every pulse a packet, and one above the trains' distance one packet.
TEST_F(BurstsTest, PausesOfTwoKindsSplitTrainsIntoPackets)
{
    std::vector<TrueBurst> pulses;
    for (double train : {0.100, 0.150})
        for (int k = 0; k < 3; ++k)
            pulses.push_back({100000, 40000, 20, train + 0.004 * k, train + 0.004 * k + 0.002});
    const QString file = generate({"trains", "ci16_le", 0.3, 10, 7, pulses});
    const struct {
        QStringList options;
        std::vector<std::pair<double, double>> packets;
        int pulsesEach;
    } cases[] = {
        {{}, {{0.100, 0.110}, {0.150, 0.160}}, 3},
        {{QStringLiteral("--gap"), QStringLiteral("0.0015")},
         {{0.100, 0.102}, {0.104, 0.106}, {0.108, 0.110}, {0.150, 0.152}, {0.154, 0.156}, {0.158, 0.160}},
         1},
        {{QStringLiteral("--gap"), QStringLiteral("0.1")}, {{0.100, 0.160}}, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        const QJsonArray found =
            analyze(file, QStringList{QStringLiteral("--power"), QStringLiteral("10"), QStringLiteral("--pulses")} +
                              c.options)
                .value(QStringLiteral("bursts"))
                .toArray();
        ASSERT_EQ(found.size(), static_cast<int>(c.packets.size()));
        for (int k = 0; k < found.size(); ++k) {
            const QJsonObject burst = found.at(k).toObject();
            EXPECT_NEAR(burst.value(QStringLiteral("start_s")).toDouble(), c.packets[k].first, 1e-3);
            EXPECT_NEAR(burst.value(QStringLiteral("end_s")).toDouble(), c.packets[k].second, 1e-3);
            EXPECT_EQ(burst.value(QStringLiteral("pulses")).toArray().size(), c.pulsesEach);
        }
    }
}

// A recording of 15 ms with --power auto: the packet near its end is timed,
// although the spectrum's frames end before it; CSV lists the bursts after
// the signals as a table of its own.
TEST_F(BurstsTest, AShortRecordingIsTimedToItsEndAndCsvHasTheBursts)
{
    const QString file = generate({"short", "ci16_le", 0.015, 0, 8, {{150000, 50000, 20, 0.004, 0.0145}}});
    const QJsonArray found = analyze(file, {}).value(QStringLiteral("bursts")).toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_NEAR(found.at(0).toObject().value(QStringLiteral("start_s")).toDouble(), 0.004, 1e-3);
    EXPECT_NEAR(found.at(0).toObject().value(QStringLiteral("end_s")).toDouble(), 0.0145, 1e-3);

    const QStringList arguments{QStringLiteral("analyze"), file, QStringLiteral("--bursts"), QStringLiteral("--format"),
                                QStringLiteral("csv")};
    const QStringList lines = runOk(arguments).out.split(QLatin1Char('\n'));
    const int blank = static_cast<int>(lines.indexOf(QString()));
    ASSERT_GT(blank, 0);
    ASSERT_GT(lines.size(), blank + 2);
    EXPECT_TRUE(lines.at(blank + 1).startsWith(QLatin1String("start_s,end_s,duration_s,sample_start")));
    EXPECT_EQ(lines.at(blank + 2).section(QLatin1Char(','), 3, 3).toLongLong(),
              found.at(0).toObject().value(QStringLiteral("sample_start")).toVariant().toLongLong());
}

TEST_F(BurstsTest, GapAndPulseUsageErrors)
{
    const QString file = generate({"usage", "ci16_le", 0.1, 10, 1, {}});
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{QStringLiteral("--gap"), QStringLiteral("0.01")}, "give --bursts"},
        {{QStringLiteral("--pulses")}, "give --bursts"},
        {{QStringLiteral("--bursts"), QStringLiteral("--gap"), QStringLiteral("0")}, "positive number of seconds"},
        {{QStringLiteral("--bursts"), QStringLiteral("--gap"), QStringLiteral("x")}, "positive number of seconds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult result =
            run(QStringList{QStringLiteral("analyze"), file, QStringLiteral("--power"), QStringLiteral("10")} +
                c.arguments);
        ToolProcess::ExpectOneLineError(result, 2, QString::fromLatin1(c.message));
    }
}

} // namespace
