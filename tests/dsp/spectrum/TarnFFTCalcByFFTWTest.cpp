/*
 * Tests the FFT calculator in two halves: what Prepare keeps or rebuilds between calls, and what
 * Calculate returns for a file of 16-bit samples. The set-up tests watch build counters and
 * compare addresses, since an unchanged pointer shows that a window, plan or buffer was reused.
 * The Calculate tests write samples to a file, prepare a calculator, and only then ask for a
 * spectrum, because without a set-up the result is null. Simple inputs have known answers; the
 * parameterized cases are compared bit for bit with a separate reference implementation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "dsp/spectrum/TarnFFTCalcByFFTW.h"
#include "dsp/spectrum/TarnSetupCache.h"
#include "tests/dsp/TarnSpectrumReference.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

using Spectrum = std::unique_ptr<float[]>;

// Copies the first n floats, and the Spectrum goes on owning its array. The array must hold at
// least n values, as nothing here can check that.
std::vector<float> ToVector(const Spectrum &s, size_t n)
{
    return std::vector<float>(s.get(), s.get() + n);
}

// Sizes are compared first so that memcmp stays within both arrays, and empty vectors skip it
// because their data pointer may be null. Unlike ==, this tells -0 from 0.
bool BitEqual(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Gives a.size() if the common part is the same, and so also when b is merely shorter or longer.
// The result locates a difference for a message; BitEqual decides whether there is one.
size_t FirstDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    }
    return a.size();
}

// ---- Set-up cache ----

class PrepareCache : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the build counters start afresh every
    // time.
    TarnFFTCalcByFFTW calculator;
};

TEST_F(PrepareCache, StartsEmpty)
{
    EXPECT_EQ(calculator.PlanPower(), -1);
    EXPECT_EQ(calculator.Plan(), nullptr);
    EXPECT_EQ(calculator.Window(), nullptr);
    EXPECT_EQ(calculator.InBuffer(), nullptr);
    EXPECT_EQ(calculator.OutBuffer(), nullptr);
    EXPECT_FALSE(static_cast<bool>(calculator.customWindow));
}

TEST_F(PrepareCache, RepeatedCallRebuildsNothing)
{
    calculator.Prepare(10, 1);
    // The addresses are taken before the second call, to be compared with those after it.
    const auto plan = calculator.Plan();
    const auto window = calculator.Window();
    const auto in = calculator.InBuffer();
    calculator.Prepare(10, 1);
    EXPECT_EQ(calculator.WindowBuilds(), 1) << "the same (power, type) must not rebuild the window";
    EXPECT_EQ(calculator.PlanBuilds(), 1) << "the same power must not rebuild the plan";
    EXPECT_EQ(calculator.Plan(), plan);
    EXPECT_EQ(calculator.Window(), window);
    EXPECT_EQ(calculator.InBuffer(), in);
    EXPECT_EQ(calculator.SampleCount(), 1024);
}

TEST_F(PrepareCache, NewTypeRebuildsOnlyTheWindow)
{
    calculator.Prepare(8, TarnWindowType::Hamming);
    const auto plan = calculator.Plan();
    const auto in = calculator.InBuffer();
    const auto out = calculator.OutBuffer();
    calculator.Prepare(8, TarnWindowType::Hann);
    EXPECT_EQ(calculator.WindowBuilds(), 2);
    // The plan depends on the transform length alone, and that is still 2^8 = 256 here.
    EXPECT_EQ(calculator.PlanBuilds(), 1) << "a new window type must keep the plan";
    EXPECT_EQ(calculator.Plan(), plan);
    EXPECT_EQ(calculator.InBuffer(), in);
    EXPECT_EQ(calculator.OutBuffer(), out);
    EXPECT_EQ(calculator.WindowType(), TarnWindowType::Hann);
    // The window functions return a new[] array that the caller has to free, hence the unique_ptr
    // to an array.
    const std::unique_ptr<double[]> hann(HannWindow(256));
    EXPECT_EQ(std::memcmp(calculator.Window(), hann.get(), 256 * sizeof(double)), 0)
        << "the window must hold the Hann values";
}

TEST_F(PrepareCache, NewPowerRebuildsEverything)
{
    calculator.Prepare(8, TarnWindowType::Blackman);
    calculator.Prepare(9, TarnWindowType::Blackman);
    EXPECT_EQ(calculator.WindowBuilds(), 2);
    EXPECT_EQ(calculator.PlanBuilds(), 2);
    EXPECT_EQ(calculator.PlanPower(), 9);
    EXPECT_EQ(calculator.SampleCount(), 512);
    const std::unique_ptr<double[]> blackman(BlackmanWindow(512));
    EXPECT_EQ(std::memcmp(calculator.Window(), blackman.get(), 512 * sizeof(double)), 0)
        << "the window must be rebuilt for the new length";
}

TEST_F(PrepareCache, UnknownTypeGivesTheDefaultWindow)
{
    // No window type has code 7, so the Blackman-Harris window stands in for it, with 2^6 = 64
    // values.
    calculator.Prepare(6, 7);
    const std::unique_ptr<double[]> blackmanHarris(BlackmanHarrisWindow(64));
    EXPECT_EQ(std::memcmp(calculator.Window(), blackmanHarris.get(), 64 * sizeof(double)), 0);
    EXPECT_EQ(calculator.WindowType(), 7) << "the requested code is what is cached";
}

TEST_F(PrepareCache, CustomWindowIsCalledOncePerSetUp)
{
    // The count is shared because customWindow keeps its own copy of the lambda; a plain int
    // captured by value would never change out here.
    auto calls = std::make_shared<int>(0);
    calculator.customWindow = [calls](int n) {
        ++*calls;
        double *w = new double[static_cast<size_t>(n)];
        for (int i = 0; i < n; ++i)
            w[i] = 0.5;
        return w;
    };
    calculator.Prepare(5, TarnWindowType::Custom);
    calculator.Prepare(5, TarnWindowType::Custom);
    EXPECT_EQ(*calls, 1);
    // Any index below 2^5 = 32 would do, as the generator fills the whole window with 0.5.
    EXPECT_EQ(calculator.Window()[17], 0.5);
}

TEST_F(PrepareCache, FailedSetUpLeavesNothingPrepared)
{
    TarnTestSamples::Files files;
    calculator.Prepare(8, 0);
    // A good set-up for power 8 exists at this point. The failure must clear it, or PlanPower
    // would go on reporting 8 after a call that threw.
    EXPECT_THROW(calculator.Prepare(1, 0), std::exception) << "a length of 2 has no window";
    EXPECT_EQ(calculator.PlanPower(), -1);
    calculator.Prepare(8, 0);
    EXPECT_THROW(calculator.Prepare(31, 0), std::exception) << "2^31 samples do not fit an int";
    EXPECT_EQ(calculator.PlanPower(), -1);
    // The file is there and has samples, so the null result can come only from the missing set-up.
    EXPECT_EQ(calculator.Calculate(files.Add(TarnTestSamples::Random(512, 1)).c_str(), false, 1), nullptr)
        << "no result without a complete set-up";
    calculator.Prepare(8, 0);
    // Three calls with power 8 succeeded: the first one and the one after each failure. Power 8
    // had to be built again each time, and the two failed calls add nothing to the count.
    EXPECT_EQ(calculator.PlanBuilds(), 3) << "the next Prepare sets everything up again";
}

// The built-in windows and the plans are the set-up cache's, shared by every
// calculator; a custom window is the calculator's own.
TEST(SharedSetUp, BuiltInWindowsAndPlansComeFromTheCache)
{
    TarnFFTCalcByFFTW first;
    TarnFFTCalcByFFTW second;
    first.Prepare(9, TarnWindowType::Hann);
    second.Prepare(9, TarnWindowType::Hann);
    EXPECT_EQ(first.Window(), second.Window());
    EXPECT_EQ(first.Window(), TarnSetupCache::Window(TarnWindowType::Hann, 512).get());
    EXPECT_EQ(first.Plan(), second.Plan());
    EXPECT_EQ(first.Plan(), TarnSetupCache::Plan(512).get());
    EXPECT_NE(first.InBuffer(), second.InBuffer()) << "the transform buffers are each calculator's own";
    // Two unknown codes, and Custom while customWindow is empty, fall back to the same window.
    for (int code : {7, -2, int(TarnWindowType::Custom)}) {
        second.Prepare(9, code);
        EXPECT_EQ(second.Window(), TarnSetupCache::Window(TarnWindowType::BlackmanHarris, 512).get())
            << "code " << code << " without a custom window is the shared Blackman-Harris window";
    }
}

TEST(SharedSetUp, CustomWindowsAreNotShared)
{
    // The trailing parentheses set the array to zeros, values that cannot be mistaken for those of
    // a built-in window.
    const WindowGenerator zeros = [](int n) { return new double[static_cast<size_t>(n)](); };
    TarnFFTCalcByFFTW first;
    TarnFFTCalcByFFTW second;
    first.customWindow = zeros;
    second.customWindow = zeros;
    first.Prepare(9, TarnWindowType::Custom);
    second.Prepare(9, TarnWindowType::Custom);
    // Both calculators are still alive, so different addresses mean two separate arrays, although
    // their contents are equal.
    EXPECT_NE(first.Window(), second.Window());
    // Built outside the cache, so that the cached window is checked against fresh values and not
    // against itself.
    const std::unique_ptr<double[]> blackmanHarris(BlackmanHarrisWindow(512));
    EXPECT_EQ(std::memcmp(TarnSetupCache::Window(TarnWindowType::BlackmanHarris, 512).get(), blackmanHarris.get(),
                          512 * sizeof(double)),
              0)
        << "a custom window must not take the place of a built-in one in the cache";
    // A custom window that is a built-in function is that function's window.
    TarnFFTCalcByFFTW third;
    third.customWindow = HammingWindow;
    third.Prepare(9, TarnWindowType::Custom);
    EXPECT_EQ(third.Window(), TarnSetupCache::Window(TarnWindowType::Hamming, 512).get());
}

// ---- Calculate ----

class Calculate : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // without usable files.
    void SetUp() override { ASSERT_TRUE(files.Valid()); }

    // Writes the samples to a new file and runs them through a fresh calculator, so no set-up
    // carries over between calls. I/Q input gives 2^power positions and real input half as many:
    // for power 10, 1024 and 512.
    std::vector<float> Run(const std::vector<std::int16_t> &samples, bool isComplex, int power, int frames)
    {
        TarnFFTCalcByFFTW calculator;
        calculator.Prepare(power, TarnWindowType::BlackmanHarris);
        const Spectrum s(calculator.Calculate(files.Add(samples).c_str(), isComplex, frames));
        // ASSERT_NE would not compile in a function that returns a value, so the null case is left
        // by hand with an empty vector.
        EXPECT_NE(s, nullptr);
        if (!s)
            return {};
        return ToVector(s, isComplex ? size_t(1) << power : size_t(1) << (power - 1));
    }

    TarnTestSamples::Files files;
};

TEST_F(Calculate, NoFramesGiveZeros)
{
    // The samples are not silent, so the zeros expected below must come from the frame count.
    const auto samples = TarnTestSamples::Random(4096, 1);
    for (bool isComplex : {false, true}) {
        for (int frames : {0, -3}) {
            const auto s = Run(samples, isComplex, 10, frames);
            EXPECT_EQ(s, std::vector<float>(isComplex ? 1024 : 512, 0.0f))
                << (isComplex ? "complex" : "real") << ", frameCount " << frames;
        }
    }
}

TEST_F(Calculate, SilenceIsZeroDecibelsEverywhere)
{
    // Enough for four I/Q frames of 1024 pairs, or eight real ones, so the three frames asked for
    // lie wholly within the file. A magnitude of 0 reads as 0 dB, not as minus infinity.
    const std::vector<std::int16_t> silence(4 * 2048, 0);
    for (bool isComplex : {false, true}) {
        const auto s = Run(silence, isComplex, 10, 3);
        EXPECT_EQ(s, std::vector<float>(isComplex ? 1024 : 512, 0.0f)) << (isComplex ? "complex" : "real");
    }
}

TEST_F(Calculate, ConstantFramesPeakAtZeroHertz)
{
    const int n = 256;
    struct Case
    {
        bool isComplex;
        std::vector<std::int16_t> samples;
        size_t peak;
    };
    // Pairs with I = 1000 and Q = 0, a constant signal in complex form.
    std::vector<std::int16_t> iq;
    for (int i = 0; i < 2 * n; ++i)
        iq.push_back(i % 2 == 0 ? 1000 : 0);
    // With n = 256, the real spectrum has 128 positions and 0 Hz is at the last, 127. The complex
    // one has 256, with 0 Hz in the middle at 128.
    const Case cases[] = {{false, std::vector<std::int16_t>(n, 1000), size_t(n / 2 - 1)}, {true, iq, size_t(n / 2)}};
    for (const Case &c : cases) {
        const auto s = Run(c.samples, c.isComplex, 8, 1);
        // Bins of magnitude exactly 0 read 0 dB, above every real level (the
        // Nyquist bin of constant complex frames is one): they are no peak.
        size_t peak = s.size();
        // A peak equal to s.size() means that none has been found yet; testing for it first keeps
        // s[peak] within the vector. If every level were 0, that value would remain and the check
        // below would fail.
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != 0.0f && (peak == s.size() || s[i] > s[peak]))
                peak = i;
        }
        EXPECT_EQ(peak, c.peak) << (c.isComplex ? "complex" : "real") << " constant frames must peak at 0 Hz";
    }
}

TEST_F(Calculate, OneFrameReadTwiceAveragesToTheSameSpectrum)
{
    for (bool isComplex : {false, true}) {
        // Exactly one frame of 1024 samples in either form, as an I/Q sample takes two values. The
        // second frame asked for can only be the same data again.
        const auto samples = TarnTestSamples::Random(isComplex ? 2048 : 1024, 7);
        const auto once = Run(samples, isComplex, 10, 1);
        const auto twice = Run(samples, isComplex, 10, 2);
        ASSERT_EQ(once.size(), twice.size());
        // Summing two equal frames and averaging them may round differently from one frame alone,
        // so the comparison allows a few units in the last place instead of asking for equal bits.
        for (size_t i = 0; i < once.size(); ++i)
            ASSERT_FLOAT_EQ(once[i], twice[i]) << "position " << i << ": the repeated frame must average the same";
    }
}

TEST_F(Calculate, WithoutPrepareOrFileThereIsNoResult)
{
    TarnFFTCalcByFFTW unprepared;
    EXPECT_EQ(unprepared.Calculate(files.Add({1, 2, 3, 4}).c_str(), false, 1), nullptr);
    TarnFFTCalcByFFTW prepared;
    prepared.Prepare(4, 0);
    EXPECT_EQ(prepared.Calculate(files.Missing().c_str(), false, 1), nullptr);
    EXPECT_EQ(prepared.Calculate(nullptr, false, 1), nullptr);
    // Cutting the path of the missing file at its last slash leaves the directory it would be in.
    const std::string directory = files.Missing().substr(0, files.Missing().rfind('/'));
    EXPECT_EQ(prepared.Calculate(directory.c_str(), false, 1), nullptr)
        << "a directory opens, but is no recording of silence";
}

// The sample count is in 16-bit values, so an I/Q pair counts as two. With {true, 5, 4, 200} a
// frame takes 64 values; four frames would need 256, so the file ends inside the fourth.
struct ReferenceCase
{
    bool isComplex;
    int power;
    int frames;
    size_t fileSamples; // may end inside a frame or before the first one ends
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReferenceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReferenceCase &c, std::ostream *out)
{
    *out << (c.isComplex ? "complex" : "real") << ", power " << c.power << ", " << c.frames << " frames, "
         << c.fileSamples << " samples in the file";
}

// Calculate brings in testing::Test, Run and the files. WithParamInterface adds just the
// parameter; TestWithParam would bring in testing::Test a second time.
class MatchesReference : public Calculate, public testing::WithParamInterface<ReferenceCase>
{
};

TEST_P(MatchesReference, BitForBit)
{
    const ReferenceCase &c = GetParam();
    // The seed depends on the power alone, so a case gets the same samples on each run.
    const auto samples = TarnTestSamples::Random(c.fileSamples, 1000u + unsigned(c.power));
    const auto expected = TarnSpectrumReference::Spectrum(
        samples, c.isComplex, c.power, c.frames, TarnSpectrumReference::BlackmanHarris(1 << c.power));
    const auto actual = Run(samples, c.isComplex, c.power, c.frames);
    // Used only in the message. It can equal the size of either vector, which is why both are
    // guarded before they are indexed.
    const size_t at = FirstDifference(expected, actual);
    EXPECT_TRUE(BitEqual(expected, actual)) << "first difference at position " << at << ": expected "
                                            << (at < expected.size() ? expected[at] : 0.0f) << ", got "
                                            << (at < actual.size() ? actual[at] : 0.0f);
}

// A block of 2^16 samples holds 4096 frames of 16. The real case with power 4 has 5000 whole
// frames and 7 samples more, so its file ends inside the second block.
INSTANTIATE_TEST_SUITE_P(
    Calculate, MatchesReference,
    testing::Values(ReferenceCase{false, 2, 3, 12}, ReferenceCase{true, 2, 3, 24}, ReferenceCase{false, 3, 5, 37},
                    ReferenceCase{true, 3, 2, 32}, ReferenceCase{false, 5, 4, 100},
                    ReferenceCase{true, 5, 4, 200}, ReferenceCase{false, 10, 7, 7 * 1024},
                    ReferenceCase{true, 10, 7, 7 * 2048}, ReferenceCase{false, 12, 3, 4096 + 1000},
                    ReferenceCase{true, 12, 3, 2 * 4096 + 3001}, ReferenceCase{false, 11, 2, 700},
                    ReferenceCase{true, 11, 2, 1500}, ReferenceCase{true, 16, 2, 2 * 65536 * 2},
                    // Frames are read in blocks of 2^16 samples: files that end
                    // inside a later block, at a block's end, and inside the
                    // second of frames larger than a block.
                    ReferenceCase{false, 4, 6000, 16 * 5000 + 7}, ReferenceCase{true, 5, 1030, 64 * 1024},
                    ReferenceCase{true, 6, 2100, 128 * 2049 - 5}, ReferenceCase{true, 17, 3, 2 * 131072 + 1000}),
    [](const testing::TestParamInfo<ReferenceCase> &info) {
        // GoogleTest wants unique names of letters, digits and underscores, so the text from
        // PrintTo would not do. The first case becomes RealPower2Frames3Samples12. All four fields
        // are in the name, so only an exact duplicate of a case would clash.
        const ReferenceCase &c = info.param;
        return std::string(c.isComplex ? "Complex" : "Real") + "Power" + std::to_string(c.power) + "Frames" +
               std::to_string(c.frames) + "Samples" + std::to_string(c.fileSamples);
    });

TEST_F(Calculate, ExtremeSamplesMatchReference)
{
    // Full-scale alternating and constant samples give the largest magnitudes.
    std::vector<std::int16_t> samples;
    // Read as I/Q, the alternating half is a constant pair of 32767 and -32768; read as real
    // samples, it swings at the highest frequency.
    for (int i = 0; i < 4096; ++i)
        samples.push_back(i % 2 == 0 ? 32767 : -32768);
    for (int i = 0; i < 4096; ++i)
        samples.push_back(-32768);
    // Real frames take 2048 values, so the four of them use up the file: two alternating and two
    // constant. I/Q frames take 4096, so the file holds just one of each kind and the four asked
    // for run past its end.
    for (bool isComplex : {false, true}) {
        const auto expected = TarnSpectrumReference::Spectrum(samples, isComplex, 11, 4,
                                                              TarnSpectrumReference::BlackmanHarris(2048));
        EXPECT_TRUE(BitEqual(expected, Run(samples, isComplex, 11, 4))) << (isComplex ? "complex" : "real");
    }
}

} // namespace
