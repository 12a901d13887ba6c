/*
 * Checks how datatype names turn into sample formats, and how raw bytes in those formats become
 * windowed floats. The format tests parse names and compare the properties that come back. The
 * kernel tests start from single values with known results, then take the scalar kernel as the
 * definition and hold the vector kernels to its exact bits. The last test ties the general kernels
 * to the 16-bit ones and goes through WindowFrame with interleaved channels. Input comes from
 * generators with fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/TarnError.h"
#include "dsp/core/TarnFrameKernels.h"
#include "dsp/input/TarnSampleFormat.h"
#include "dsp/input/TarnSampleKernels.h"
#include "dsp/spectrum/TarnWindows.h"

namespace {

// The 8-bit names carry no byte-order suffix, since one byte has no order. Both the parse test and
// the kernel comparison walk this list, so a datatype added here is covered by both.
const char *const kAllDatatypes[] = {
    "cf64_le", "cf64_be", "cf32_le", "cf32_be", "ci32_le", "ci32_be", "ci16_le", "ci16_be", "cu32_le", "cu32_be",
    "cu16_le", "cu16_be", "ci8",     "cu8",     "rf64_le", "rf64_be", "rf32_le", "rf32_be", "ri32_le", "ri32_be",
    "ri16_le", "ri16_be", "ru32_le", "ru32_be", "ru16_le", "ru16_be", "ri8",     "ru8",
};

TEST(SampleFormat, ParsesEverySigmfDatatypeBackToItsName)
{
    for (const char *name : kAllDatatypes) {
        const TarnSampleFormat format = TarnSampleFormat::Parse(name);
        EXPECT_EQ(format.Name(), name);
        EXPECT_EQ(format.IsComplex(), name[0] == 'c') << name;
        EXPECT_EQ(format.SampleBytes(), format.ValueBytes() * (name[0] == 'c' ? 2 : 1)) << name;
    }
}

TEST(SampleFormat, RejectsWhatIsNoDatatypeNamingIt)
{
    // Near misses: a multi-byte type without its order, a suffix on an 8-bit type, wrong case, a
    // trailing space, an extra letter and widths that the list above lacks.
    for (const char *text : {"", "c", "ci16", "cf32", "ci16_LE", "ci16_le ", "ci8_le", "cu8_be", "xi16_le",
                             "ci12_le", "cf16_le", "ci16_me", "ci16_lee", "i16_le"}) {
        try {
            TarnSampleFormat::Parse(text);
            ADD_FAILURE() << "'" << text << "' was accepted";
        } catch (const TarnError &error) {
            EXPECT_EQ(error.Code(), TARN_ERROR_INVALID_ARGUMENT);
            // The quotes are part of the search, so even the empty text must show up in the
            // message, as ''.
            EXPECT_NE(std::string(error.what()).find("'" + std::string(text) + "'"), std::string::npos) << error.what();
        }
    }
}

TEST(SampleFormat, FullScaleIsOneForFloatsAndHalfTheRangeForIntegers)
{
    const struct {
        const char *name;
        double fullScale;
    } table[] = {{"cf64_le", 1.0}, {"rf32_be", 1.0},      {"ci8", 128.0},        {"ru8", 128.0},
                 {"ci16_le", 32768.0}, {"cu16_be", 32768.0}, {"ri32_le", 2147483648.0}, {"ru32_le", 2147483648.0}};
    for (const auto &row : table) {
        const TarnSampleFormat format = TarnSampleFormat::Parse(row.name);
        // Exact comparison is fine here because these scales are powers of two, which a double
        // holds without rounding.
        EXPECT_EQ(format.FullScale(), row.fullScale) << row.name;
        EXPECT_NEAR(format.FullScaleDb(), 20.0 * std::log10(row.fullScale), 1e-12) << row.name;
    }
    // The constant CalcFFT has always subtracted.
    EXPECT_EQ(TarnSampleFormat::Parse("ri16_le").FullScaleDb(), 90.30899869919436);
}

// Each value's bytes, stored in the encoding, decode to exactly that value.
TEST(SampleKernels, ValuesAreExactAndUnsignedOnesCentred)
{
    using E = TarnValueEncoding;
    // Lays out the low bytes of the bits in the wanted order: 0x8000 in two bytes becomes 00 80
    // little-endian and 80 00 big-endian.
    const auto bytes = [](std::uint64_t bits, std::size_t size, bool big) {
        std::vector<std::uint8_t> b(size);
        for (std::size_t i = 0; i < size; ++i)
            b[big ? size - 1 - i : i] = static_cast<std::uint8_t>(bits >> (8 * i));
        return b;
    };
    // The expected values assume a little-endian host; on a big-endian one this constant would
    // have to be true.
    const bool hostBig = false;
    const struct {
        E encoding;
        std::size_t size;
        std::uint64_t bits;
        double value;
    } table[] = {
        {E::I8, 1, 0x80, -128.0},         {E::U8, 1, 0x00, -128.0},       {E::U8, 1, 0xff, 127.0},
        {E::I16, 2, 0x8000, -32768.0},    {E::U16, 2, 0xffff, 32767.0},   {E::U16, 2, 0x8000, 0.0},
        {E::I32, 4, 0x80000000u, -2147483648.0}, {E::I32, 4, 0x7fffffffu, 2147483647.0},
        {E::U32, 4, 0xffffffffu, 2147483647.0}, {E::U32, 4, 0, -2147483648.0},
        {E::F32, 4, 0x3f800001u, 1.00000011920928955078125}, {E::F64, 8, 0x3ff0000000000001ull, 1.0000000000000002},
    };
    for (const auto &row : table)
        for (const bool big : {false, true}) {
            const std::vector<std::uint8_t> b = bytes(row.bits, row.size, big);
            // The flag is set only for a multi-byte value whose order differs from the host's.
            // Unsigned values come out less half their range, so U16 0x8000 is 32768 - 32768 = 0.
            EXPECT_EQ(TarnSampleKernels::Value(row.encoding, big != hostBig && row.size > 1, b.data()), row.value)
                << "encoding " << static_cast<int>(row.encoding) << (big ? " big" : " little") << "-endian";
        }
}

using WindowKernel = void (*)(TarnValueEncoding, bool, bool, const std::uint8_t *, const double *, float *,
                              std::size_t);

// A vector form equals the scalar definitions on random bytes of every
// encoding, for lengths with and without a scalar tail, at odd alignment.
void ExpectWindowsEqualTheDefinitions(WindowKernel kernel)
{
    std::mt19937 generator(11);
    // Room for 67 samples of two 8-byte values, the largest case, plus the one byte skipped below
    // to make the data misaligned.
    std::vector<std::uint8_t> raw(1 + 2 * 8 * 67);
    for (std::uint8_t &b : raw)
        b = static_cast<std::uint8_t>(generator());
    std::vector<double> window(67);
    // Scales a 32-bit random number into the range from 0 up to but not including 1.
    for (double &w : window)
        w = std::ldexp(static_cast<double>(generator()), -32);
    for (const char *name : kAllDatatypes) {
        const TarnSampleFormat format = TarnSampleFormat::Parse(name);
        // Random float bytes include NaNs: both forms widen them alike.
        for (const std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(9), std::size_t(64),
                                     std::size_t(67)}) {
            // The two fills differ, so an element that either kernel leaves unwritten shows as a
            // mismatch. Real formats must fill all 2 * n floats as well.
            std::vector<float> scalar(2 * n, -1.0f), vector(2 * n, -2.0f);
            TarnSampleKernels::WindowScalar(format.Encoding(), format.BigEndian(), format.IsComplex(), raw.data() + 1,
                                            window.data(), scalar.data(), n);
            kernel(format.Encoding(), format.BigEndian(), format.IsComplex(), raw.data() + 1, window.data(),
                   vector.data(), n);
            // Comparing bytes lets equal NaNs match, which == would not, and tells -0 from 0.
            EXPECT_EQ(std::memcmp(scalar.data(), vector.data(), 2 * n * sizeof(float)), 0) << name << " n=" << n;
        }
    }
}

TEST(SampleKernels, Avx2FormsEqualTheDefinitions)
{
    // The check has to come before the kernel is called, because a CPU without these instructions
    // would fault on them.
    if (!TarnFrameKernels::Avx2Available())
        GTEST_SKIP() << "no AVX2 on this CPU";
    ExpectWindowsEqualTheDefinitions(TarnSampleKernels::WindowAvx2);
}

TEST(SampleKernels, Avx512FormsEqualTheDefinitions)
{
    if (!TarnFrameKernels::Avx512Available())
        GTEST_SKIP() << "no AVX-512 on this CPU";
    ExpectWindowsEqualTheDefinitions(TarnSampleKernels::WindowAvx512);
}

// For 16-bit little-endian samples the general kernels give the bits of the
// kernels CalcFFT uses; WindowFrame takes the channel it is given.
TEST(SampleFormat, WindowFrameMatchesTheSixteenBitKernelsAndPicksTheChannel)
{
    const std::size_t n = 256;
    std::unique_ptr<double[]> window(BlackmanHarrisWindow(static_cast<int>(n)));
    std::mt19937 generator(5);
    // Sized for three channels of complex samples; the real pass uses just the first half.
    std::vector<std::int16_t> samples(3 * 2 * n);
    for (std::int16_t &s : samples)
        s = static_cast<std::int16_t>(generator());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(samples.data());
    for (const bool isComplex : {true, false}) {
        const TarnSampleFormat format = TarnSampleFormat::Int16(isComplex);
        std::vector<float> expected(2 * n), general(2 * n), framed(2 * n);
        if (isComplex)
            TarnFrameKernels::WindowComplexScalar(samples.data(), window.get(), expected.data(), n);
        else
            TarnFrameKernels::WindowRealScalar(samples.data(), window.get(), expected.data(), n);
        TarnSampleKernels::Window(TarnValueEncoding::I16, false, isComplex, bytes, window.get(), general.data(), n);
        EXPECT_EQ(std::memcmp(expected.data(), general.data(), general.size() * sizeof(float)), 0);

        // Channel 2 of 3 interleaved: the samples of every third slot.
        const std::size_t values = isComplex ? 2 : 1;
        std::vector<std::int16_t> channel(values * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < values; ++k)
                channel[values * i + k] = samples[(3 * i + 2) * values + k];
        if (isComplex)
            TarnFrameKernels::WindowComplexScalar(channel.data(), window.get(), expected.data(), n);
        else
            TarnFrameKernels::WindowRealScalar(channel.data(), window.get(), expected.data(), n);
        std::vector<std::uint8_t> scratch(n * format.SampleBytes());
        // Channels count from 0, so channel 2 is the last of the three. The scratch space holds
        // one frame of a single channel.
        format.WindowFrame(bytes, 3, 2, window.get(), framed.data(), n, scratch.data());
        EXPECT_EQ(std::memcmp(expected.data(), framed.data(), framed.size() * sizeof(float)), 0);
    }
}

} // namespace
