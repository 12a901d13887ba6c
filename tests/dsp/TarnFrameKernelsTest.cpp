/*
 * Runs the scalar, AVX2 and AVX-512 forms of the windowing, magnitude, decibel and accumulation
 * kernels on the same inputs and requires bit-identical results. The fixture supplies seeded
 * inputs, the lengths and the bitwise comparison, and skips its tests on a CPU without AVX2. Tests
 * of a second suite call the unsuffixed functions on small hand-worked inputs, so they fix what
 * the results mean and run on whatever CPU is present. Decibel output feeds accumulation, and the
 * scalar decibels go to both accumulating forms, so a mismatch in the first step does not spread
 * to the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/TarnFrameKernels.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

using namespace TarnFrameKernels;

class FrameKernels : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so no AVX2 function is reached
        // without the instructions for it.
        if (!Avx2Available())
            GTEST_SKIP() << "no AVX2 on this CPU: only the scalar forms run";
    }

    // Random floats of all magnitudes a transform can give, some exactly 0.
    static std::vector<float> Bins(size_t count, std::uint32_t seed)
    {
        std::mt19937 generator(seed);
        std::vector<float> v(count);
        for (float &x : v) {
            const std::uint32_t r = generator();
            // The upper 24 bits of r convert to float exactly, giving a mantissa in [-0.5, 0.5).
            // The exponent below runs from -150 to 49, so values reach from subnormals, or
            // underflow to zero, up to 2^48 in size.
            const float mantissa = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
            x = (r & 15) == 0 ? 0.0f : std::ldexp(mantissa, static_cast<int>(r % 200) - 150);
        }
        return v;
    }

    // Compares bits rather than values: NaNs match only with the same payload, and 0.0 differs
    // from -0.0. The empty case returns early because data() of an empty vector may be null, which
    // memcmp must not be given.
    static bool Same(const std::vector<float> &a, const std::vector<float> &b)
    {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    }

    // Odd lengths exercise the scalar tails behind the blocks.
    const std::vector<size_t> lengths = {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 1024, 1027};
};

TEST_F(FrameKernels, WindowingMatchesScalar)
{
    for (size_t n : lengths) {
        const auto samples = TarnTestSamples::Random(2 * n + 2, 3);
        std::vector<double> window(n + 1);
        for (size_t i = 0; i < n; ++i)
            window[i] = 0.001 + 0.999 * std::sin(0.37 * double(i) + 1.0) * std::sin(0.37 * double(i) + 1.0);
        // Both outputs start as -1 and are compared whole, so an element that only one form writes
        // shows up, even past the part the kernel fills.
        std::vector<float> scalar(2 * n + 2, -1.0f), avx2(2 * n + 2, -1.0f);
        WindowRealScalar(samples.data(), window.data(), scalar.data(), n);
        WindowRealAvx2(samples.data(), window.data(), avx2.data(), n);
        EXPECT_TRUE(Same(scalar, avx2)) << "real windowing, n " << n;
        WindowComplexScalar(samples.data(), window.data(), scalar.data(), n);
        WindowComplexAvx2(samples.data(), window.data(), avx2.data(), n);
        EXPECT_TRUE(Same(scalar, avx2)) << "complex windowing, n " << n;
    }
}

TEST_F(FrameKernels, MagnitudesMatchScalar)
{
    for (size_t n : lengths) {
        const auto bins = Bins(2 * n, 5);
        // The scales are powers of two, down to 2^-29, so scaling by itself rounds only where a
        // result becomes subnormal.
        for (double scale : {1.0 / 2, 1.0 / 512, 1.0 / 536870912}) {
            std::vector<float> scalar(n + 1, -1.0f), avx2(n + 1, -1.0f);
            MagnitudesScalar(bins.data(), scalar.data(), n, scale);
            MagnitudesAvx2(bins.data(), avx2.data(), n, scale);
            EXPECT_TRUE(Same(scalar, avx2)) << "magnitudes, n " << n << ", scale " << scale;
            MagnitudesReversedScalar(bins.data(), scalar.data(), n, scale);
            MagnitudesReversedAvx2(bins.data(), avx2.data(), n, scale);
            EXPECT_TRUE(Same(scalar, avx2)) << "reversed magnitudes, n " << n << ", scale " << scale;
        }
    }
}

// The other AVX-512 forms against the scalar definitions, over lengths that
// leave every kind of tail.
TEST_F(FrameKernels, Avx512FormsMatchScalar)
{
    // The fixture has already required AVX2, so this body needs both instruction sets.
    if (!Avx512Available())
        GTEST_SKIP() << "no AVX-512 on this CPU";
    std::vector<size_t> sizes = lengths;
    // A 512-bit register holds 16 floats: 15, 16 and 17 fall just short of, on and just past one
    // full register.
    sizes.insert(sizes.end(), {15, 16, 17, 33, 4096});
    for (size_t n : sizes) {
        const auto samples = TarnTestSamples::Random(2 * n + 2, 3);
        std::vector<double> window(n + 1);
        for (size_t i = 0; i < n; ++i)
            window[i] = 0.001 + 0.999 * std::sin(0.37 * double(i) + 1.0) * std::sin(0.37 * double(i) + 1.0);
        std::vector<float> scalar(2 * n + 2, -1.0f), avx512(2 * n + 2, -1.0f);
        WindowRealScalar(samples.data(), window.data(), scalar.data(), n);
        WindowRealAvx512(samples.data(), window.data(), avx512.data(), n);
        EXPECT_TRUE(Same(scalar, avx512)) << "real windowing, n " << n;
        WindowComplexScalar(samples.data(), window.data(), scalar.data(), n);
        WindowComplexAvx512(samples.data(), window.data(), avx512.data(), n);
        EXPECT_TRUE(Same(scalar, avx512)) << "complex windowing, n " << n;

        auto magnitude = Bins(n, 11);
        // The step of 7 is odd, so the positions alternate in parity: 3 gets NaN, 10 infinity, 17
        // NaN. Lengths up to 3 get neither.
        for (size_t p = 3; p < n; p += 7)
            magnitude[p] = p % 2 != 0 ? NAN : INFINITY;
        const auto log10m = Bins(n, 12);
        std::vector<float> scalarDb(n + 1, -1.0f), avx512Db(n + 1, -1.0f);
        DecibelsScalar(magnitude.data(), log10m.data(), scalarDb.data(), n);
        DecibelsAvx512(magnitude.data(), log10m.data(), avx512Db.data(), n);
        EXPECT_TRUE(Same(scalarDb, avx512Db)) << "decibels, n " << n;
        const auto start = Bins(n, 13);
        // Dividing by 3, 7 or 200 can round differently from multiplying by a rounded reciprocal,
        // while for powers of two the two agree; the list holds both kinds.
        for (double frames : {1.0, 3.0, 7.0, 200.0, 2.0, 4096.0, 1073741824.0}) {
            // Accumulation adds into its output, so each form needs its own copy of the same
            // starting values.
            std::vector<float> sum = start, sum512 = start;
            AccumulateDecibelsScalar(scalarDb.data(), sum.data(), n, frames, 90.30899869919436);
            AccumulateDecibelsAvx512(scalarDb.data(), sum512.data(), n, frames, 90.30899869919436);
            EXPECT_TRUE(Same(sum, sum512)) << "accumulation, n " << n << ", frames " << frames;
        }
    }
}

// The AVX-512 magnitudes: random bins of every size, bins whose scaled
// magnitudes are exact float midpoints (of the subnormal grid), and zeros,
// infinities and NaNs must all give the scalar definition's bits.
TEST_F(FrameKernels, Avx512MagnitudesMatchScalar)
{
    if (!Avx512Available())
        GTEST_SKIP() << "no AVX-512 on this CPU";
    std::vector<float> bins = Bins(2 * (1 << 20), 7);
    // Midpoints: (2j + 1) * 2^-150 after the scale 2^-10.
    for (size_t j = 0; j < 4096; ++j) {
        // With a zero imaginary part the magnitude is the real part itself. For j = 1 it is 3 *
        // 2^-140, scaled to 3 * 2^-150, halfway between one and two steps of 2^-149; ties to even
        // gives two steps.
        bins[2 * j] = std::ldexp(static_cast<float>(2 * j + 1), -140);
        bins[2 * j + 1] = 0.0f;
    }
    const float specials[] = {INFINITY, -INFINITY, NAN, 0.0f, -0.0f, 3.4e38f, 1e-45f};
    // All 49 pairs of real and imaginary specials: j = 9 pairs NaN with -infinity. They start at
    // bin 5000, clear of the 4096 midpoints.
    for (size_t j = 0; j < 7 * 7; ++j) {
        bins[2 * (5000 + j)] = specials[j % 7];
        bins[2 * (5000 + j) + 1] = specials[j / 7];
    }
    const size_t n = bins.size() / 2;
    // Only the full count n reaches the specials and the random bins; the shorter counts stay
    // within the midpoints and vary the tail.
    for (size_t count : {size_t(0), size_t(15), size_t(16), size_t(17), size_t(1000), n}) {
        for (double scale : {1.0 / 1024, 1.0 / 2, 1.0 / 536870912}) {
            std::vector<float> scalar(count + 1, -1.0f), avx512(count + 1, -1.0f);
            MagnitudesScalar(bins.data(), scalar.data(), count, scale);
            MagnitudesAvx512(bins.data(), avx512.data(), count, scale);
            EXPECT_TRUE(Same(scalar, avx512)) << "magnitudes, count " << count << ", scale " << scale;
            MagnitudesReversedScalar(bins.data(), scalar.data(), count, scale);
            MagnitudesReversedAvx512(bins.data(), avx512.data(), count, scale);
            EXPECT_TRUE(Same(scalar, avx512)) << "reversed magnitudes, count " << count << ", scale " << scale;
        }
    }
}

TEST(FrameKernelsDefinition, MagnitudesReverseTheBinOrder)
{
    const std::vector<float> bins = {3, 4, 0, 0, 6, 8, 5, 12, 0, 1};
    std::vector<float> m(5);
    // The pairs have magnitudes 5, 0, 10, 13 and 1; halved and reversed they are 0.5, 6.5, 5, 0
    // and 2.5, all exact in float, so plain equality works.
    MagnitudesReversed(bins.data(), m.data(), 5, 0.5);
    EXPECT_EQ(m, (std::vector<float>{0.5f, 6.5f, 5.0f, 0.0f, 2.5f}));
}

TEST_F(FrameKernels, DecibelsAndAccumulationMatchScalar)
{
    for (size_t n : lengths) {
        auto magnitude = Bins(n, 11);
        // Places non-finite magnitudes among the finite ones, so a single vector block can mix
        // both.
        for (size_t p = 3; p < n; p += 7)
            magnitude[p] = p % 2 != 0 ? NAN : INFINITY;
        auto log10m = Bins(n, 12);
        auto start = Bins(n, 13);
        std::vector<float> scalarDb(n + 1, -1.0f), avx2Db(n + 1, -1.0f);
        DecibelsScalar(magnitude.data(), log10m.data(), scalarDb.data(), n);
        DecibelsAvx2(magnitude.data(), log10m.data(), avx2Db.data(), n);
        EXPECT_TRUE(Same(scalarDb, avx2Db)) << "decibels, n " << n;
        for (double frames : {1.0, 3.0, 7.0, 200.0, 2.0, 4096.0, 1073741824.0}) {
            std::vector<float> scalar = start, avx2 = start;
            AccumulateDecibelsScalar(scalarDb.data(), scalar.data(), n, frames, 90.30899869919436);
            AccumulateDecibelsAvx2(scalarDb.data(), avx2.data(), n, frames, 90.30899869919436);
            EXPECT_TRUE(Same(scalar, avx2)) << "accumulation, n " << n << ", frames " << frames;
        }
    }
}

TEST(FrameKernelsDefinition, UnboundedMagnitudesKeepTheirValue)
{
    // Whatever the logarithm kernel left there.
    const std::vector<float> magnitude = {NAN, INFINITY, 2.0f, 0.0f, NAN, INFINITY, 1.0f, 0.0f, INFINITY};
    // The same finite logarithm everywhere means a NaN or infinity in the result must come from
    // the magnitude. An ordinary magnitude gives 20 * 38.5 = 770, and zero gives -infinity
    // whatever its logarithm.
    const std::vector<float> log10m(magnitude.size(), 38.5f);
    std::vector<float> db(magnitude.size());
    Decibels(magnitude.data(), log10m.data(), db.data(), db.size());
    for (size_t p = 0; p < db.size(); ++p) {
        // NaN never equals itself, so it needs isnan instead of EXPECT_EQ.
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
    const std::vector<float> magnitude = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    // The logarithms beside zero magnitudes are deliberately not zero: they must have no effect on
    // the result.
    const std::vector<float> log10m = {-5.0f, 0.0f, 7.0f, 0.0f, 1.0f};
    std::vector<float> db(5), result(5, 10.0f);
    Decibels(magnitude.data(), log10m.data(), db.data(), 5);
    AccumulateDecibels(db.data(), result.data(), 5, 2.0, 90.0);
    // A magnitude of 1 has 0 dB and adds (0 - 90) / 2 = -45 to the initial 10, giving -35. Zero
    // magnitudes become -infinity in Decibels, which the accumulation leaves out, so those sums
    // stay at 10.
    EXPECT_EQ(result, (std::vector<float>{10.0f, -35.0f, 10.0f, -35.0f, 10.0f}));
}

} // namespace
