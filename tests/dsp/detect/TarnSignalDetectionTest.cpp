#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dsp/detect/TarnSignalDetection.h"

namespace {

// ---- A straightforward detector written from the definition ----

namespace Reference {

double MeanOf(const std::vector<float> &v, int from, int n)
{
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += v[from + k];
    return sum / n;
}

std::vector<float> Smooth(const std::vector<float> &v, int width)
{
    const int count = static_cast<int>(v.size());
    if (width < 1)
        return v;
    const int w = width % 2 == 1 ? width : width - 1;
    const int h = (w - 1) / 2;
    std::vector<float> out(v.size());
    for (int i = 0; i < count; ++i) {
        int r = h;
        if (i < r)
            r = i;
        if (count - 1 - i < r)
            r = count - 1 - i;
        out[i] = static_cast<float>(MeanOf(v, i - r, 2 * r + 1));
    }
    return out;
}

std::vector<TarnSignalRecord> Detect(std::vector<float> &spectrum, double binWidth, double threshold)
{
    const int count = static_cast<int>(spectrum.size());
    const std::vector<float> s = Smooth(spectrum, 100);
    std::vector<int> starts, ends;
    std::vector<double> levels;
    const int limit = count - 100;
    if (limit > 100) {
        bool inSignal = false;
        int origin = 0;
        double noise = 0.0;
        int i = 100;
        while (i < limit) {
            const double m = MeanOf(s, origin, i - origin + 1);
            if (!inSignal) {
                noise = m;
                if (s[i] < m + threshold && s[i + 100] > m + threshold) {
                    i += 100;
                    inSignal = true;
                    origin = i;
                    starts.push_back(i);
                }
                if (i < limit && m - threshold > s[i + 100]) {
                    i += 100;
                    origin = i;
                }
            } else if (s[i] > m - threshold) {
                if (m - threshold > s[i + 100]) {
                    i += 100;
                    inSignal = false;
                    origin = i;
                    levels.push_back(m - noise);
                    ends.push_back(i);
                } else if (s[i + 100] > m + threshold) {
                    i += 100;
                    origin = i;
                    starts.back() = i;
                }
            }
            i += 1;
        }
    }
    std::vector<TarnSignalRecord> records;
    for (size_t k = 0; k < ends.size(); ++k) {
        const double a = starts[k] * binWidth, b = ends[k] * binWidth;
        records.push_back({(a + b) * 0.5, b - a, levels[k]});
    }
    spectrum = s;
    return records;
}

} // namespace Reference

std::vector<float> Plateau(int count, float floor, int from, int to, float level)
{
    std::vector<float> v(static_cast<size_t>(count), floor);
    for (int i = from; i <= to; ++i)
        v[i] = level;
    return v;
}

std::vector<TarnSignalRecord> RunDetection(std::vector<float> &spectrum, double binWidth, double threshold)
{
    const int count = static_cast<int>(spectrum.size());
    std::vector<TarnSignalRecord> records(static_cast<size_t>(MaxSignalRecords(count)) + 1);
    const int n = DetectSignals(spectrum.data(), count, binWidth, threshold, records.data(), MaxSignalRecords(count));
    records.resize(static_cast<size_t>(n));
    return records;
}

bool SameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// ---- Worked examples ----

struct Example
{
    const char *name;
    std::vector<float> spectrum;
    double binWidth;
    double threshold;
    std::vector<TarnSignalRecord> expected;
};

void PrintTo(const Example &example, std::ostream *out)
{
    *out << example.name << " (" << example.spectrum.size() << " values, bin width " << example.binWidth
         << ", threshold " << example.threshold << ")";
}

class DetectionExample : public testing::TestWithParam<Example>
{
};

TEST_P(DetectionExample, GivesTheExpectedRecords)
{
    Example e = GetParam();
    const auto records = RunDetection(e.spectrum, e.binWidth, e.threshold);
    ASSERT_EQ(records.size(), e.expected.size()) << e.name;
    for (size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k].centre, e.expected[k].centre) << e.name << ", record " << k;
        EXPECT_EQ(records[k].bandwidth, e.expected[k].bandwidth) << e.name << ", record " << k;
        EXPECT_EQ(records[k].level, e.expected[k].level) << e.name << ", record " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SignalDetection, DetectionExample,
    testing::Values(
        Example{"further rise moves the start", Plateau(2048, -100, 500, 699, -70), 1, 6, {{621.5, 101, 30}}},
        Example{"bin width scales centre and bandwidth", Plateau(2048, -100, 1000, 1299, -80), 10, 3,
                {{11655, 1990, 20}}},
        Example{"302 values are the fewest that yield a record", Plateau(302, -100, 150, 250, -60), 1, 6,
                {{250.5, 101, 40}}},
        Example{"301 values leave the signal open", Plateau(301, -100, 150, 250, -60), 1, 6, {}},
        Example{"a rise in the last 100 steps stays open", Plateau(2048, -100, 1900, 2047, -60), 1, 6, {}},
        Example{"200 values are not scanned", Plateau(200, -100, 60, 140, -40), 1, 6, {}},
        Example{"constant spectrum", std::vector<float>(5000, -87.25f), 1, 0, {}}),
    [](const testing::TestParamInfo<Example> &info) {
        // "further rise moves the start" -> FurtherRiseMovesTheStart
        std::string name;
        bool upper = true;
        for (const char *c = info.param.name; *c != '\0'; ++c) {
            if (!std::isalnum(static_cast<unsigned char>(*c))) {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        }
        return name;
    });

TEST(SignalDetection, ConstantSpectrumIsUnchangedBySmoothing)
{
    std::vector<float> spectrum(3000, -87.25f);
    RunDetection(spectrum, 1, 6);
    EXPECT_EQ(spectrum, std::vector<float>(3000, -87.25f));
}

TEST(SignalDetection, SpectrumIsReplacedBySmoothedValuesAlsoWithoutScan)
{
    std::vector<float> spectrum = {1, 2, 4, 8, 16};
    EXPECT_TRUE(RunDetection(spectrum, 1, 6).empty());
    EXPECT_EQ(spectrum, (std::vector<float>{1.0f, static_cast<float>(7.0 / 3), 6.2f,
                                            static_cast<float>(28.0 / 3), 16.0f}));
}

TEST(SignalDetection, CountZeroTouchesNothing)
{
    EXPECT_EQ(DetectSignals(nullptr, 0, 1, 6, nullptr, 0), 0);
}

// ---- Moving average ----

TEST(MovingAverage, EvenWidthUsesOneValueLess)
{
    std::mt19937 generator(5);
    std::vector<float> source(1000);
    for (float &v : source)
        v = static_cast<float>(generator() % 100000) / 1000.0f - 120.0f;
    std::vector<float> w100(1000), w99(1000), w2(1000), w0(1000), wNegative(1000);
    MovingAverage(source.data(), w100.data(), 1000, 100);
    MovingAverage(source.data(), w99.data(), 1000, 99);
    MovingAverage(source.data(), w2.data(), 1000, 2);
    MovingAverage(source.data(), w0.data(), 1000, 0);
    MovingAverage(source.data(), wNegative.data(), 1000, -4);
    EXPECT_TRUE(SameBits(w100, w99)) << "width 100 must average 99 values like width 99";
    EXPECT_TRUE(SameBits(w2, source)) << "width 2 averages one value";
    EXPECT_TRUE(SameBits(w0, source)) << "width 0 copies";
    EXPECT_TRUE(SameBits(wNegative, source)) << "a negative width copies";
}

TEST(MovingAverage, EqualsTheDoubleSumOfEachWindow)
{
    std::mt19937 generator(9);
    // Chunks of 4096 full windows: counts around one and two chunks.
    for (int count : {1, 2, 50, 98, 99, 100, 131, 1000, 4194, 4195, 8291, 10007}) {
        for (int width : {1, 3, 7, 99, 100, 201}) {
            std::vector<float> source(static_cast<size_t>(count));
            for (float &v : source)
                v = static_cast<float>(static_cast<std::int32_t>(generator())) * 1e-7f;
            std::vector<float> actual(source.size());
            MovingAverage(source.data(), actual.data(), count, width);
            EXPECT_TRUE(SameBits(actual, Reference::Smooth(source, width))) << "count " << count << ", width " << width;
        }
    }
}

TEST(Mean, SumsInIndexOrder)
{
    const float values[] = {1e8f, 1.0f, -1e8f, 1.0f};
    EXPECT_EQ(Mean(values, 4), 0.5) << "1e8 + 1 - 1e8 + 1 is exact in double";
    EXPECT_EQ(Mean(values, 0), 0.0);
    EXPECT_EQ(Mean(values, -1), 0.0);
}

// ---- Against the reference ----

// Noise around a floor with plateaus of random width and height.
std::vector<float> RandomSpectrum(int count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<float> v(static_cast<size_t>(count));
    float level = -100.0f;
    for (int i = 0; i < count; ++i) {
        if (generator() % 150 == 0)
            level = generator() % 3 == 0 ? -100.0f + static_cast<float>(generator() % 50) : -100.0f;
        v[i] = level + static_cast<float>(generator() % 2000) / 1000.0f;
    }
    return v;
}

TEST(SignalDetection, MatchesTheStraightforwardDetector)
{
    int total = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const int count = 200 + static_cast<int>(seed * 97 % 6000);
        for (double threshold : {-1.0, 0.0, 3.0, 6.0, 10.5}) {
            std::vector<float> expectedSpectrum = RandomSpectrum(count, seed);
            std::vector<float> actualSpectrum = expectedSpectrum;
            const auto expected = Reference::Detect(expectedSpectrum, 12.5, threshold);
            const auto actual = RunDetection(actualSpectrum, 12.5, threshold);
            ASSERT_TRUE(SameBits(expectedSpectrum, actualSpectrum)) << "seed " << seed << ": smoothed spectrum";
            ASSERT_EQ(actual.size(), expected.size()) << "seed " << seed << ", threshold " << threshold;
            ASSERT_TRUE(actual.empty() ||
                        std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(TarnSignalRecord)) == 0)
                << "seed " << seed << ", threshold " << threshold << ": records";
            total += static_cast<int>(actual.size());
        }
    }
    EXPECT_GT(total, 100) << "the random spectra must contain signals to compare";
}

TEST(SignalDetection, NeverWritesPastTheLargestRecordCount)
{
    for (int count : {302, 503, 1000, 2021}) {
        // Alternating blocks of floor and signal as dense as the scan allows.
        std::vector<float> spectrum(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            spectrum[i] = (i / 101) % 2 == 0 ? -100.0f : -40.0f;
        const int capacity = MaxSignalRecords(count);
        std::vector<TarnSignalRecord> records(static_cast<size_t>(capacity) + 1, {-1, -1, -1});
        const int n = DetectSignals(spectrum.data(), count, 1, -50, records.data(), capacity);
        EXPECT_LE(n, capacity) << "count " << count;
        EXPECT_EQ(records[capacity].centre, -1) << "count " << count << ": the record after the last must stay";
    }
}

} // namespace
