/*
 * Checks the vector forms of the frame kernels against their scalar definitions, bit for bit, and
 * pins down a few results of the kernels by hand-worked values. The parameterised tests run once
 * per entry of kForms: each feeds the same input to the scalar function and to the form's function
 * pointer and compares the two output buffers as raw bytes. The later tests stand outside that
 * table: one holds the combined magnitude and decibel calls to the scalar steps run in turn, the
 * others call the kernels by their plain names. Inputs come from fixed seeds, so a failure
 * repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/TarnFrameKernels.h"
#include "dsp/core/TarnLog10.h"
#include "tarnscope.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

using namespace TarnFrameKernels;

// A vectorised form of the kernels, each checked against the scalar definitions.
struct Form
{
    const char *name;
    bool (*available)();
    // The pointer types are taken from the scalar functions, so a vector kernel whose signature
    // drifts from its definition no longer compiles in kForms.
    decltype(&WindowRealScalar) windowReal;
    decltype(&WindowComplexScalar) windowComplex;
    decltype(&MagnitudesScalar) magnitudes;
    decltype(&MagnitudesReversedScalar) magnitudesReversed;
    decltype(&DecibelsScalar) decibels;
    decltype(&AccumulateDecibelsScalar) accumulate;
    decltype(&AccumulateDecibelsHoldScalar) accumulateHold;  // NULL: the scalar definition serves
};

// An entry may name kernels the running CPU cannot execute. Listing them is harmless, since only
// the addresses are taken here; the calls wait until SetUp has asked available().
const Form kForms[] = {
    {"Avx2", Avx2Available, WindowRealAvx2, WindowComplexAvx2, MagnitudesAvx2, MagnitudesReversedAvx2, DecibelsAvx2,
     AccumulateDecibelsAvx2, nullptr},
    {"Avx512", Avx512Available, WindowRealAvx512, WindowComplexAvx512, MagnitudesAvx512, MagnitudesReversedAvx512,
     DecibelsAvx512, AccumulateDecibelsAvx512, AccumulateDecibelsHoldAvx512},
};

class FrameKernels : public testing::TestWithParam<Form>
{
protected:
    // A skip raised in SetUp keeps the test body from running at all, so no kernel is called whose
    // instructions the CPU lacks.
    void SetUp() override
    {
        if (!GetParam().available())
            GTEST_SKIP() << "no " << GetParam().name << " on this CPU";
    }

    // Random floats of all magnitudes a transform can give, some exactly 0.
    static std::vector<float> Bins(size_t count, std::uint32_t seed)
    {
        // One draw r supplies zero flag, mantissa and exponent. The low four bits make about one
        // value in 16 zero, and the top 24 bits fit a float exactly and give a mantissa from -0.5
        // up to just below 0.5. The exponent runs from -150 to 49, so subnormals occur too. For r
        // = 0xC0000001 the mantissa is 0.75 - 0.5 = 0.25 and the exponent 73 - 150 = -77, which
        // gives 2^-79.
        std::mt19937 generator(seed);
        std::vector<float> v(count);
        for (float &x : v) {
            const std::uint32_t r = generator();
            const float mantissa = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
            x = (r & 15) == 0 ? 0.0f : std::ldexp(mantissa, static_cast<int>(r % 200) - 150);
        }
        return v;
    }

    // Bytes are compared, not values: == would call 0 and -0 equal and a NaN different from
    // itself. The empty case is settled first because data() of an empty vector may be null, which
    // memcmp must not be given.
    static bool Same(const std::vector<float> &a, const std::vector<float> &b)
    {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    }

    // Odd lengths exercise the scalar tails behind the blocks of 4, 8 and 16.
    const std::vector<size_t> lengths = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 1024, 1027, 4096};
};

TEST_P(FrameKernels, WindowingMatchesScalar)
{
    const Form &form = GetParam();
    for (size_t n : lengths) {
        // Complex windowing takes two samples for each window value, hence 2 * n; the two extra
        // samples keep the array from being empty at n = 0.
        const auto samples = TarnTestSamples::Random(2 * n + 2, 3);
        std::vector<double> window(n + 1);
        for (size_t i = 0; i < n; ++i)
            window[i] = 0.001 + 0.999 * std::sin(0.37 * double(i) + 1.0) * std::sin(0.37 * double(i) + 1.0);
        // Both buffers start at -1 and are two floats longer than 2 * n. Same compares them whole,
        // so a vector kernel that writes past its n positions shows up as a mismatch.
        std::vector<float> scalar(2 * n + 2, -1.0f), vector(2 * n + 2, -1.0f);
        WindowRealScalar(samples.data(), window.data(), scalar.data(), n);
        form.windowReal(samples.data(), window.data(), vector.data(), n);
        EXPECT_TRUE(Same(scalar, vector)) << "real windowing, n " << n;
        WindowComplexScalar(samples.data(), window.data(), scalar.data(), n);
        form.windowComplex(samples.data(), window.data(), vector.data(), n);
        EXPECT_TRUE(Same(scalar, vector)) << "complex windowing, n " << n;
    }
}

// Random bins of every size, bins whose scaled magnitudes are exact float
// midpoints (of the subnormal grid), and zeros, infinities and NaNs must all
// give the scalar definition's bits.
TEST_P(FrameKernels, MagnitudesMatchScalar)
{
    const Form &form = GetParam();
    // 2^20 bins of two floats each, real part first. The next two loops overwrite bins 0 to 4095
    // and 5000 to 5048; the rest stay random.
    std::vector<float> bins = Bins(2 * (1 << 20), 7);
    // Midpoints: (2j + 1) * 2^-150 after the scale 2^-10.
    for (size_t j = 0; j < 4096; ++j) {
        // With j = 1 the bin is 3 * 2^-140, and the scale 1/1024 makes it 3 * 2^-150, or 1.5 steps
        // of the smallest subnormal 2^-149. Such a tie shows a kernel that rounds in another way
        // or once too often. The imaginary part is 0, so the magnitude is the real part itself.
        bins[2 * j] = std::ldexp(static_cast<float>(2 * j + 1), -140);
        bins[2 * j + 1] = 0.0f;
    }
    const float specials[] = {INFINITY, -INFINITY, NAN, 0.0f, -0.0f, 3.4e38f, 1e-45f};
    // The 49 steps form every pair of the seven specials: j = 9 gives the real part specials[2], a
    // NaN, and the imaginary part specials[1], minus infinity.
    for (size_t j = 0; j < 7 * 7; ++j) {
        bins[2 * (5000 + j)] = specials[j % 7];
        bins[2 * (5000 + j) + 1] = specials[j / 7];
    }
    std::vector<size_t> counts = lengths;
    // The listed lengths end at 4096, short of the special values from bin 5000 on, so only this
    // full count reaches them.
    counts.push_back(bins.size() / 2);
    for (size_t count : counts) {
        for (double scale : {1.0 / 1024, 1.0 / 2, 1.0 / 512, 1.0 / 536870912}) {
            // One float more than count, left at -1 by a kernel that keeps within its range.
            std::vector<float> scalar(count + 1, -1.0f), vector(count + 1, -1.0f);
            MagnitudesScalar(bins.data(), scalar.data(), count, scale);
            form.magnitudes(bins.data(), vector.data(), count, scale);
            EXPECT_TRUE(Same(scalar, vector)) << "magnitudes, count " << count << ", scale " << scale;
            MagnitudesReversedScalar(bins.data(), scalar.data(), count, scale);
            form.magnitudesReversed(bins.data(), vector.data(), count, scale);
            EXPECT_TRUE(Same(scalar, vector)) << "reversed magnitudes, count " << count << ", scale " << scale;
        }
    }
}

TEST_P(FrameKernels, DecibelsAndAccumulationMatchScalar)
{
    const Form &form = GetParam();
    for (size_t n : lengths) {
        // Positions 3, 17, 31 and so on become NaN and 10, 24 and so on infinity, so unbounded
        // values land in different lanes of a vector as well as in tails.
        auto magnitude = Bins(n, 11);
        for (size_t p = 3; p < n; p += 7)
            magnitude[p] = p % 2 != 0 ? NAN : INFINITY;
        // These logarithms have nothing to do with the magnitudes. The decibel kernels take them
        // as a plain input, so both sides only have to treat the same pair alike.
        const auto log10m = Bins(n, 12);
        const auto start = Bins(n, 13);
        std::vector<float> scalarDb(n + 1, -1.0f), vectorDb(n + 1, -1.0f);
        DecibelsScalar(magnitude.data(), log10m.data(), scalarDb.data(), n);
        form.decibels(magnitude.data(), log10m.data(), vectorDb.data(), n);
        EXPECT_TRUE(Same(scalarDb, vectorDb)) << "decibels, n " << n;
        // A zero magnitude's level: CalcFFT's 0 dB and the extensions' floor.
        for (double zeroLevel : {0.0, double(TARN_ZERO_BIN_LEVEL)})
            for (double frames : {1.0, 3.0, 7.0, 200.0, 2.0, 4096.0, 1073741824.0}) {
                // Each combination starts again from the same sums. The frame counts mix powers of
                // two, whose reciprocal is exact, with 3, 7 and 200, where multiplying by a
                // rounded reciprocal can give other bits than dividing.
                std::vector<float> scalar = start, vector = start;
                AccumulateDecibelsScalar(scalarDb.data(), scalar.data(), n, frames, 90.30899869919436, zeroLevel);
                // The vector form also reads scalarDb, not its own vectorDb, so a fault in the
                // decibels cannot pass for one in the accumulation.
                form.accumulate(scalarDb.data(), vector.data(), n, frames, 90.30899869919436, zeroLevel);
                EXPECT_TRUE(Same(scalar, vector))
                    << "accumulation, n " << n << ", frames " << frames << ", zero level " << zeroLevel;
            }
    }
}

// The accumulation with the holds in one pass: the same floats as the scalar
// definitions, a NaN or infinite level, a zero magnitude and the tails included.
TEST_P(FrameKernels, AccumulationWithHoldsMatchesScalar)
{
    const Form &form = GetParam();
    if (form.accumulateHold == nullptr)
        GTEST_SKIP() << "no " << form.name << " form of the holds";
    for (size_t n : lengths) {
        auto magnitude = Bins(n, 21);
        // The remainder of p by 3 picks the value: 3 gives NaN, 8 gives zero, 13 gives infinity,
        // and the cycle repeats every 15 positions.
        for (size_t p = 3; p < n; p += 5)
            magnitude[p] = p % 3 == 0 ? NAN : (p % 3 == 1 ? INFINITY : 0.0f);
        const auto log10m = Bins(n, 22);
        std::vector<float> db(n + 1, -1.0f);
        DecibelsScalar(magnitude.data(), log10m.data(), db.data(), n);
        for (double zeroLevel : {0.0, double(TARN_ZERO_BIN_LEVEL)})
            for (double frames : {3.0, 4096.0}) {
                // Sum, maximum and minimum start from separate random arrays, so the maximum may
                // begin below the minimum. An exchange of the two hold arrays would therefore
                // show.
                std::vector<float> scalarSum = Bins(n, 23), scalarMax = Bins(n, 24), scalarMin = Bins(n, 25);
                std::vector<float> sum = scalarSum, max = scalarMax, min = scalarMin;
                AccumulateDecibelsScalar(db.data(), scalarSum.data(), n, frames, 90.30899869919436, zeroLevel);
                HoldScalar(db.data(), scalarMax.data(), scalarMin.data(), n, 90.30899869919436, zeroLevel);
                // One call has to reproduce both scalar calls above. The frame count goes only to
                // the sum; the scalar hold takes none.
                form.accumulateHold(db.data(), sum.data(), max.data(), min.data(), n, frames, 90.30899869919436,
                                    zeroLevel);
                EXPECT_TRUE(Same(scalarSum, sum)) << "sum, n " << n << ", frames " << frames << ", zero " << zeroLevel;
                EXPECT_TRUE(Same(scalarMax, max)) << "max hold, n " << n << ", zero level " << zeroLevel;
                EXPECT_TRUE(Same(scalarMin, min)) << "min hold, n " << n << ", zero level " << zeroLevel;
            }
    }
}

// The form's name becomes the suffix of each test, as in
// Forms/FrameKernels.WindowingMatchesScalar/Avx2. It must stay unique and made of letters, digits
// or underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Forms, FrameKernels, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form> &info) { return std::string(info.param.name); });

// Magnitudes, their log10f and the decibels in one call, fused or in steps,
// give the bits of the three scalar definitions in turn, in both bin orders,
// across the fused form's blocks of 256 and its tails.
TEST(FrameKernelsDefinition, MagnitudeDecibelsAreTheThreeStepsInOne)
{
    std::mt19937 generator(17);
    std::vector<float> bins(2 * 5000);
    for (float &x : bins) {
        const std::uint32_t r = generator();
        const float mantissa = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
        x = (r & 31) == 0 ? 0.0f : std::ldexp(mantissa, static_cast<int>(r % 200) - 150);
    }
    const float specials[] = {INFINITY, -INFINITY, NAN, 0.0f, 3.4e38f, 1e-45f};
    // The 36 pairs of specials sit 7 bins apart, from bin 300 to 545. As 7 shares no factor with
    // 16, they move through the lanes of a 16-wide vector, and they lie on both sides of the block
    // boundary at 512. Counts up to 257 do not reach them.
    for (size_t j = 0; j < 36; ++j) {
        bins[2 * (300 + 7 * j)] = specials[j % 6];
        bins[2 * (300 + 7 * j) + 1] = specials[j / 6];
    }
    using Kernel = void (*)(const float *, float *, std::size_t, double);
    // The flag reversed picks the scalar magnitude function that gives the expected order, so it
    // has to agree with the kernel beside it.
    struct Way
    {
        const char *name;
        bool reversed;
        Kernel kernel;
    };
    std::vector<Way> ways = {{"in steps", false, MagnitudeDecibelsInSteps},
                             {"reversed in steps", true, MagnitudeDecibelsReversedInSteps}};
    // The fused kernels join the list only when this returns true; the loops below call whatever
    // is listed without a further check.
    if (MagnitudeDecibelsFused()) {
        ways.push_back({"fused", false, MagnitudeDecibelsAvx512});
        ways.push_back({"reversed fused", true, MagnitudeDecibelsReversedAvx512});
    }
    // The counts lie on either side of a vector of 16 and of one and two blocks of 256; 4113 is 16
    // blocks, one vector and a single bin.
    for (size_t count : {0, 1, 15, 16, 17, 255, 256, 257, 511, 512, 513, 1000, 4113, 5000}) {
        for (double scale : {1.0 / 2048, 1.0 / 536870912}) {
            std::vector<float> magnitude(count), logarithm(count), expected(count + 1, -1.0f);
            for (const Way &way : ways) {
                if (way.reversed)
                    MagnitudesReversedScalar(bins.data(), magnitude.data(), count, scale);
                else
                    MagnitudesScalar(bins.data(), magnitude.data(), count, scale);
                // The library's logarithm is named outright, so the expected values do not depend
                // on which kernel the process has chosen.
                Log10fArrayWith(TarnLog10Kernel::Library, magnitude.data(), logarithm.data(), count);
                DecibelsScalar(magnitude.data(), logarithm.data(), expected.data(), count);
                std::vector<float> got(count + 1, -1.0f);
                way.kernel(bins.data(), got.data(), count, scale);
                // got.size() is count + 1, so the -1 behind the last result is compared as well.
                EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0)
                    << way.name << ", count " << count << ", scale " << scale;
            }
        }
    }
}

TEST(FrameKernelsDefinition, MagnitudesReverseTheBinOrder)
{
    // The bins have magnitudes 5, 0, 10, 13 and 1. Halved by the scale and read from the last to
    // the first they give 0.5, 6.5, 5, 0 and 2.5.
    const std::vector<float> bins = {3, 4, 0, 0, 6, 8, 5, 12, 0, 1};
    std::vector<float> m(5);
    MagnitudesReversed(bins.data(), m.data(), 5, 0.5);
    EXPECT_EQ(m, (std::vector<float>{0.5f, 6.5f, 5.0f, 0.0f, 2.5f}));
}

TEST(FrameKernelsDefinition, UnboundedMagnitudesKeepTheirValue)
{
    // Whatever the logarithm kernel left there.
    const std::vector<float> magnitude = {NAN, INFINITY, 2.0f, 0.0f, NAN, INFINITY, 1.0f, 0.0f, INFINITY};
    // 20 * 38.5 is 770, the level expected for the finite nonzero magnitudes. For NaN, infinity
    // and zero this logarithm must leave no trace in the result.
    const std::vector<float> log10m(magnitude.size(), 38.5f);
    std::vector<float> db(magnitude.size());
    Decibels(magnitude.data(), log10m.data(), db.data(), db.size());
    for (size_t p = 0; p < db.size(); ++p) {
        if (std::isnan(magnitude[p]))
            EXPECT_TRUE(std::isnan(db[p])) << p;
        else if (std::isinf(magnitude[p]))
            EXPECT_EQ(db[p], INFINITY) << p;
        else
            EXPECT_EQ(db[p], magnitude[p] == 0.0f ? -INFINITY : 770.0f) << p;
    }
}

TEST(FrameKernelsDefinition, ZeroMagnitudeAddsZeroDecibels)
{
    // A magnitude of 1 has logarithm 0 and so level 0 - 90 = -90; over 2 frames that adds -45 and
    // turns 10 into -35. The zeros carry logarithms of -5, 7 and 1, which must not matter: their
    // sums stay at 10.
    const std::vector<float> magnitude = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    const std::vector<float> log10m = {-5.0f, 0.0f, 7.0f, 0.0f, 1.0f};
    std::vector<float> db(5), result(5, 10.0f);
    Decibels(magnitude.data(), log10m.data(), db.data(), 5);
    AccumulateDecibels(db.data(), result.data(), 5, 2.0, 90.0);
    EXPECT_EQ(result, (std::vector<float>{10.0f, -35.0f, 10.0f, -35.0f, 10.0f}));
}

} // namespace
