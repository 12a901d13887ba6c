// The spectrogram's small parts: colour map, tile grid, matrix source,
// annotation boxes and time labels.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <QDateTime>

#include "view/TarnColorMap.h"
#include "view/TarnSpectrogramAnnotation.h"
#include "view/TarnSpectrogramBox.h"
#include "view/TarnSpectrogramMatrixSource.h"
#include "view/TarnSpectrogramTileGrid.h"
#include "view/TarnTimeAxis.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(ColorMap, IsViridisFromEndToEnd)
{
    // The published table's first, middle and last entries.
    EXPECT_EQ(TarnColorMap::Entry(0), qRgb(0x44, 0x01, 0x54));
    EXPECT_EQ(TarnColorMap::Entry(128), qRgb(0x21, 0x91, 0x8c));
    EXPECT_EQ(TarnColorMap::Entry(255), qRgb(0xfd, 0xe7, 0x25));
    // Perceptually ordered: CIE lightness rises from end to end, falling
    // nowhere by more than the 8-bit rounding of the table.
    const auto lightness = [](QRgb c) {
        // Undoes the sRGB transfer curve, whose darkest part is a straight line, so that channels
        // can be weighted as linear light.
        const auto linear = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white has y = 1 and a lightness of 100.
        const double y = 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
        return y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.3 * y;
    };
    double previous = lightness(TarnColorMap::Entry(0));
    for (int i = 1; i < TarnColorMap::kSize; ++i) {
        const double l = lightness(TarnColorMap::Entry(i));
        // Steps may be flat or dip by less than 0.1, so a channel rounded the wrong way does not
        // fail the test.
        EXPECT_GT(l, previous - 0.1) << "entry " << i;
        previous = l;
    }
    // The ends lie near 15 and 91. Without this check a nearly flat table would pass the loop
    // above.
    EXPECT_GT(lightness(TarnColorMap::Entry(255)) - lightness(TarnColorMap::Entry(0)), 70.0);
}

TEST(ColorMap, MapsLevelsIntoTheRangeAndClampsOutside)
{
    const QRgb nan = qRgb(1, 2, 3);
    const TarnColorMap map(-100.0, -20.0, nan);
    // The range of 80 splits into 256 equal steps of 0.3125. -60 is 40 / 0.3125 = 128 steps up,
    // -20.3125 is exactly 255, and -99.7 is 0.96 of a step and so still 0. The upper bound would
    // come to 256 and is held at 255, as are levels above it.
    struct Case {
        float level;
        int index;
    } cases[] = {{-100.0f, 0}, {-60.0f, 128}, {-20.0f, 255}, {-20.3125f, 255}, {-99.7f, 0},
                 {-500.0f, 0},  {10.0f, 255},  {-std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::infinity(), 255}};
    for (const Case &c : cases) {
        EXPECT_EQ(map.Index(c.level), c.index) << c.level;
        EXPECT_EQ(map.Map(c.level), TarnColorMap::Entry(c.index)) << c.level;
    }
    // NaN has no place in the table and takes the colour given to the constructor.
    EXPECT_EQ(map.Map(kNaNf), nan);
    // A degenerate range shows every finite level in the middle.
    for (const TarnColorMap &bad : {TarnColorMap(5, 5, nan), TarnColorMap(5, 1, nan), TarnColorMap(kNaN, 1, nan),
                                    TarnColorMap(-kInf, kInf, nan)})
        EXPECT_EQ(bad.Index(3.0f), TarnColorMap::kSize / 2);
}

TEST(TileGrid, LevelsReachTheSourcesResolution)
{
    // Fewer rows and bins than a full tile: the tile shrinks to the data, and level 0 already
    // shows every cell.
    const TarnSpectrogramTileGrid small(4, 8, 2.0, 800.0);
    EXPECT_FALSE(small.IsEmpty());
    EXPECT_EQ(small.TileRows(), 4);
    EXPECT_EQ(small.TileColumns(), 8);
    EXPECT_EQ(small.MaxTimeLevel(), 0);
    EXPECT_EQ(small.MaxFrequencyLevel(), 0);

    // 100000 rows need 2^9 tiles of 256 rows; 4096 bins 2^4 tiles.
    const TarnSpectrogramTileGrid big(100000, 4096, 1000.0, 2e6);
    // 2^8 tiles would hold only 65536 of the 100000 rows, so one more halving is needed.
    EXPECT_EQ(big.MaxTimeLevel(), 9);
    EXPECT_EQ(big.MaxFrequencyLevel(), 4);
    // One tile over 1000 s has 256 rows of 3.90625 s. Asking for exactly that stays at level 0,
    // while anything finer, as in the next check, takes level 1.
    EXPECT_EQ(big.TimeLevelFor(1000.0 / 256), 0) << "the overview is fine enough for 256 pixels";
    EXPECT_EQ(big.TimeLevelFor(1000.0 / 257), 1);
    EXPECT_EQ(big.TimeLevelFor(1e-9), 9) << "never finer than the rows";
    // A resolution that is NaN falls back to the coarsest level.
    EXPECT_EQ(big.FrequencyLevelFor(kNaN), 0);
    // A level 9 tile lasts 1000 / 512 = 1.953125 s, so a time just before the end falls in the
    // last tile, 511.
    EXPECT_EQ(big.TimeIndexAt(9, 999.9999), 511);
    EXPECT_EQ(big.TimeIndexAt(9, 5000.0), 511) << "clamped to the tiles there are";
    EXPECT_EQ(big.TimeIndexAt(9, -1.0), 0);
    // The key reads time level, time index, frequency level, frequency index. This one starts at
    // 998.046875 s and 375000 Hz.
    const TarnSpectrogramRequest r = big.Request({9, 511, 4, 3});
    EXPECT_DOUBLE_EQ(r.startTime, 1000.0 * 511 / 512);
    EXPECT_DOUBLE_EQ(r.endTime, 1000.0);
    EXPECT_DOUBLE_EQ(r.lowFrequency, 2e6 * 3 / 16);
    EXPECT_EQ(r.rows, 256);
    // Level 9 has indices 0 to 511, so 512 is one past the end. The next key has a level beyond
    // the maximum.
    EXPECT_FALSE(big.Contains({9, 512, 0, 0}));
    EXPECT_FALSE(big.Contains({10, 0, 0, 0}));

    // Huge counts stay within 64-bit tile indices.
    const TarnSpectrogramTileGrid huge(std::numeric_limits<qint64>::max(), 1, 1e9, 1.0);
    EXPECT_LE(huge.MaxTimeLevel(), 60);
    // The cast comes before the shift because an int could not hold the tile count at such a
    // level.
    EXPECT_TRUE(huge.Contains({huge.MaxTimeLevel(), (qint64(1) << huge.MaxTimeLevel()) - 1, 0, 0}));

    for (const TarnSpectrogramTileGrid &empty :
         {TarnSpectrogramTileGrid(0, 8, 1, 1), TarnSpectrogramTileGrid(4, -1, 1, 1), TarnSpectrogramTileGrid(4, 8, 0, 1),
          TarnSpectrogramTileGrid(4, 8, 1, kNaN), TarnSpectrogramTileGrid(4, 8, kInf, 1)})
        EXPECT_TRUE(empty.IsEmpty());
}

TEST(MatrixSource, ReducesCellsByMeanOrMaximumAndSkipsNaN)
{
    // 2 rows x 4 bins over 2 s and 400 Hz.
    const std::vector<float> levels = {-10, -20, -30, kNaNf, //
                                       -50, -60, kNaNf, kNaNf};
    // The flag is the cancel signal: Compute carries on while it is false.
    const std::atomic<bool> go{false};
    TarnSpectrogramMatrixSource mean(levels.data(), 2, 4, 2.0, 400.0);
    TarnSpectrogramMatrixSource max(levels.data(), 2, 4, 2.0, 400.0, TarnSpectrogramMatrixSource::Reduction::Maximum);

    // One cell over everything, then 2 x 2 cells.
    float one = 0;
    // A request lists start, end and rows, then low frequency, high frequency and columns.
    ASSERT_TRUE(mean.Compute({0, 2, 1, 0, 400, 1}, &one, go));
    // NaN cells count neither in the sum nor in the divisor: -170 / 5 = -34.
    EXPECT_FLOAT_EQ(one, (-10 - 20 - 30 - 50 - 60) / 5.0f);
    ASSERT_TRUE(max.Compute({0, 2, 1, 0, 400, 1}, &one, go));
    EXPECT_FLOAT_EQ(one, -10);
    // Results are stored row by row, so the first two values belong to the first second.
    float four[4];
    ASSERT_TRUE(mean.Compute({0, 2, 2, 0, 400, 2}, four, go));
    EXPECT_FLOAT_EQ(four[0], -15);
    EXPECT_FLOAT_EQ(four[1], -30);
    EXPECT_FLOAT_EQ(four[2], -55);
    EXPECT_TRUE(std::isnan(four[3])) << "a cell of NaN only stays NaN";

    // Finer cells than the data repeat the value under their middle; cells
    // beyond the data have none.
    float fine[8];
    // The two rows have their middles at 0.75 s and 1.25 s, in data rows 0 and 1. All four columns
    // are 25 Hz wide and lie in bin 0, so index 4 starts the second row.
    ASSERT_TRUE(mean.Compute({0.5, 1.5, 2, 0, 100, 4}, fine, go));
    EXPECT_FLOAT_EQ(fine[0], -10);
    EXPECT_FLOAT_EQ(fine[4], -50);
    float outside[2];
    // A request wholly after the 2 s of data still succeeds; its cells are NaN.
    ASSERT_TRUE(mean.Compute({3, 4, 1, 0, 400, 2}, outside, go));
    EXPECT_TRUE(std::isnan(outside[0]) && std::isnan(outside[1]));

    const std::atomic<bool> stop{true};
    EXPECT_FALSE(mean.Compute({0, 2, 2, 0, 400, 2}, four, stop)) << "cancelled";
    EXPECT_FALSE(mean.Compute({0, 2, 0, 0, 400, 2}, four, go)) << "no rows asked for";
}

TEST(MatrixSource, BadShapesGiveAnEmptySource)
{
    const float v[4] = {};
    // Each source has one bad argument. In the last, rows times bins does not fit in 64 bits.
    for (const TarnSpectrogramMatrixSource &s :
         {TarnSpectrogramMatrixSource(nullptr, 2, 2, 1, 1), TarnSpectrogramMatrixSource(v, -2, 2, 1, 1),
          TarnSpectrogramMatrixSource(v, 2, 0, 1, 1), TarnSpectrogramMatrixSource(v, 2, 2, kNaN, 1),
          TarnSpectrogramMatrixSource(v, 2, 2, 1, -1),
          TarnSpectrogramMatrixSource(v, std::numeric_limits<qint64>::max(), 2, 1, 1)}) {
        EXPECT_EQ(s.RowCount(), 0);
        EXPECT_EQ(s.BinCount(), 0);
    }
}

// Inputs are in samples and absolute Hz, with NaN for a value not given. Expected boxes are in
// seconds and in Hz above the band's start: samples 100 to 300 at 100 Hz give 1 s to 3 s, and 1100
// Hz gives 100.
struct AnnotationCase {
    const char *name;
    double start, count, lower, upper;
    bool drawn;
    double t0, t1, f0, f1; // expected box when drawn
};

// A recording of 1000 samples at 100 Hz (10 s) over [1000, 1400] Hz.
const AnnotationCase kAnnotationCases[] = {
    {"Whole", 100, 200, 1100, 1200, true, 1, 3, 100, 200},
    {"NoCountReachesTheEnd", 500, kNaN, 1100, 1200, true, 5, 10, 100, 200},
    {"NoEdgesCoverTheBand", 0, 100, kNaN, kNaN, true, 0, 1, 0, 400},
    {"ClippedToRecordingAndBand", 900, 500, 900, 1500, true, 9, 10, 0, 400},
    {"ZeroCount", 100, 0, 1100, 1200, true, 1, 1, 100, 200},
    {"NoStart", kNaN, 100, 1100, 1200, false, 0, 0, 0, 0},
    {"NegativeStart", -1, 100, 1100, 1200, false, 0, 0, 0, 0},
    {"StartAtTheEnd", 1000, 10, 1100, 1200, false, 0, 0, 0, 0},
    {"StartBeyondTheEnd", 5000, 10, 1100, 1200, false, 0, 0, 0, 0},
    {"NegativeCount", 100, -5, 1100, 1200, false, 0, 0, 0, 0},
    {"InfiniteCount", 100, kInf, 1100, 1200, false, 0, 0, 0, 0},
    {"EdgesReversed", 100, 100, 1200, 1100, false, 0, 0, 0, 0},
    {"OneEdgeOnly", 100, 100, 1100, kNaN, false, 0, 0, 0, 0},
    {"InfiniteEdge", 100, 100, -kInf, 1100, false, 0, 0, 0, 0},
    {"BelowTheBand", 100, 100, 100, 200, false, 0, 0, 0, 0},
    {"AboveTheBand", 100, 100, 1500, 1600, false, 0, 0, 0, 0},
};

class AnnotationBox : public ::testing::TestWithParam<AnnotationCase>
{
};

TEST_P(AnnotationBox, IsDrawnSafelyOrSkipped)
{
    const AnnotationCase &c = GetParam();
    TarnSpectrogramAnnotation a;
    a.sampleStart = c.start;
    a.sampleCount = c.count;
    a.lowerEdge = c.lower;
    a.upperEdge = c.upper;
    a.label = QStringLiteral("x");
    TarnSpectrogramBox box;
    // A start no drawn case can produce, so that a write to a skipped box shows.
    box.startTime = -7;
    ASSERT_EQ(a.ToBox(100.0, 1000.0, 1000.0, 400.0, box), c.drawn);
    if (!c.drawn) {
        EXPECT_EQ(box.startTime, -7) << "a skipped annotation leaves the box alone";
        return;
    }
    // A box of zero length counts as well formed, as the ZeroCount case needs.
    EXPECT_TRUE(box.IsWellFormed());
    EXPECT_DOUBLE_EQ(box.startTime, c.t0);
    EXPECT_DOUBLE_EQ(box.endTime, c.t1);
    EXPECT_DOUBLE_EQ(box.lowFrequency, c.f0);
    EXPECT_DOUBLE_EQ(box.highFrequency, c.f1);
    EXPECT_EQ(box.label, QStringLiteral("x"));
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, AnnotationBox, ::testing::ValuesIn(kAnnotationCases),
                         [](const ::testing::TestParamInfo<AnnotationCase> &info) { return info.param.name; });

TEST(AnnotationBox, NeedsAUsableRecording)
{
    TarnSpectrogramAnnotation a;
    a.sampleStart = 0;
    TarnSpectrogramBox box;
    // The arguments are sample rate, sample count, band start and band width. The first three
    // calls each spoil one; the last shows that the annotation itself is usable.
    EXPECT_FALSE(a.ToBox(0, 1000, 0, 400, box));
    EXPECT_FALSE(a.ToBox(100, kNaN, 0, 400, box));
    EXPECT_FALSE(a.ToBox(100, 1000, 0, -1, box));
    EXPECT_TRUE(a.ToBox(100, 1000, 0, 400, box));
}

TEST(TimeAxis, StepsAndLabels)
{
    // The step is the next round value strictly above the minimum, so 0.5 gives 1. UTC steps
    // follow the clock: 40 s goes to a full minute. A minimum of zero or NaN gives 0.
    struct StepCase {
        double minimum;
        bool utc;
        double step;
    } steps[] = {{0.3, false, 0.5}, {0.5, false, 1}, {1.2, false, 2}, {7, false, 10}, {0.0013, false, 0.002},
                 {7, true, 10},     {40, true, 60},     {0.3, true, 0.5}, {0, false, 0},  {kNaN, false, 0}};
    for (const StepCase &c : steps)
        EXPECT_DOUBLE_EQ(TarnTimeAxis::Step(c.minimum, c.utc), c.step) << c.minimum << (c.utc ? " utc" : "");

    // An invalid start time selects plain seconds, with as many decimals as the step needs.
    EXPECT_EQ(TarnTimeAxis::Label(12.5, 0.5, QDateTime()), QStringLiteral("12.5"));
    EXPECT_EQ(TarnTimeAxis::Label(3600, 60, QDateTime()), QStringLiteral("3600"));
    EXPECT_EQ(TarnTimeAxis::Label(0.25, 0.05, QDateTime()), QStringLiteral("0.25"));
    const QDateTime start = QDateTime::fromString(QStringLiteral("2024-06-11T23:59:58.500Z"), Qt::ISODateWithMs);
    ASSERT_TRUE(start.isValid());
    EXPECT_EQ(TarnTimeAxis::Label(1.5, 1, start), QStringLiteral("00:00:00")) << "past midnight, in UTC";
    // 58.5 s + 0.7 s = 59.2 s. A step below one second adds a decimal and drops the hours.
    EXPECT_EQ(TarnTimeAxis::Label(0.7, 0.1, start), QStringLiteral("59:59.2"));
}

} // namespace
