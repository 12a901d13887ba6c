// The computation exports called directly: results, and what they do outside
// the limits a host must keep.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

// Runs the computation exports in process and compares their output with numbers worked out by
// hand, or with a second call on equivalent input. CalcFFT takes a path, so the fixture first
// writes sample values to a file; the buffer that comes back is owned by a Spectrum, whose deleter
// returns it through freeBuffer, and is copied to a vector before any comparison. SignalDetecting
// works on the caller's array instead, so its tests look at the smoothed input as well as at the
// records. The remaining tests hold the reported limits, the header's macros and the record
// capacity against fixed numbers.
struct Released
{
    void operator()(float *p) const { freeBuffer(p); }
};
using Spectrum = std::unique_ptr<float, Released>;

std::vector<float> Values(const Spectrum &s, size_t n)
{
    // A null spectrum becomes an empty vector, so a refused call shows up as a wrong size and no
    // null pointer is read.
    return s ? std::vector<float>(s.get(), s.get() + n) : std::vector<float>();
}

bool SameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    // Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bits
    // match. The empty check keeps memcmp from getting the null pointer that data() may return for
    // an empty vector.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

class CalcFFTExport : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a place
    // for its files.
    void SetUp() override { ASSERT_TRUE(files.Valid()); }

    std::vector<float> Calc(const std::vector<std::int16_t> &samples, bool isComplex, int power, int frames)
    {
        const Spectrum s(CalcFFT(files.Add(samples).c_str(), isComplex, power, frames));
        // Needed for the comparisons: if both calls failed, SameBits would accept the two empty
        // vectors, and only this check would report it.
        EXPECT_NE(s, nullptr);
        // Complex input gives 2^power values and real input half as many, so power 10 reads 1024
        // or 512 floats from the buffer.
        return Values(s, isComplex ? size_t(1) << power : size_t(1) << (power - 1));
    }

    TarnTestSamples::Files files;
};

TEST_F(CalcFFTExport, PowersOutsideTheLimitsGiveNull)
{
    const std::string path = files.Add(TarnTestSamples::Random(64, 1));
    struct Case
    {
        bool isComplex;
        int power;
    };
    // Power 1 is just below the smallest valid power, real 31 and complex 30 are just above the
    // largest; the others lie far outside.
    for (const Case &c : {Case{false, 1}, Case{true, 1}, Case{false, 0}, Case{false, -3}, Case{false, 31},
                          Case{true, 30}, Case{false, 1000}}) {
        EXPECT_EQ(CalcFFT(path.c_str(), c.isComplex, c.power, 1), nullptr)
            << (c.isComplex ? "complex" : "real") << " power " << c.power;
    }
    EXPECT_EQ(Calc(TarnTestSamples::Random(8, 2), true, 2, 1).size(), 4u) << "power 2 is the smallest valid";
}

TEST_F(CalcFFTExport, UnreadableFileGivesNull)
{
    EXPECT_EQ(CalcFFT(files.Missing().c_str(), false, 10, 1), nullptr);
    EXPECT_EQ(CalcFFT(files.Missing().c_str(), true, 10, 0), nullptr);
    EXPECT_EQ(CalcFFT(nullptr, false, 10, 1), nullptr);
}

TEST_F(CalcFFTExport, NoFramesGiveZerosOfTheRightLength)
{
    // At power 10 these values fill one complex frame or two real ones, so the zeros follow from
    // the frame count of 0, not from a lack of data.
    const auto samples = TarnTestSamples::Random(2048, 3);
    EXPECT_EQ(Calc(samples, false, 10, 0), std::vector<float>(512, 0.0f));
    EXPECT_EQ(Calc(samples, true, 10, 0), std::vector<float>(1024, 0.0f));
}

TEST_F(CalcFFTExport, RepeatedCallsAgree)
{
    // A complex frame at power 11 takes 2048 pairs, or 4096 values, so the file holds exactly the
    // three frames asked for.
    const auto samples = TarnTestSamples::Random(3 * 4096, 4);
    EXPECT_TRUE(SameBits(Calc(samples, true, 11, 3), Calc(samples, true, 11, 3)));
}

TEST_F(CalcFFTExport, FileEndingInsideTheFirstFrameReadsZerosBeyondIt)
{
    for (bool isComplex : {false, true}) {
        const size_t frame = isComplex ? 2048 : 1024;
        // Leaves 723 of 1024 values for real input and 1747 of 2048 for complex; the odd 1747 ends
        // the file in the middle of a pair.
        auto samples = TarnTestSamples::Random(frame - 301, 5);
        auto padded = samples;
        padded.resize(frame, 0);
        EXPECT_TRUE(SameBits(Calc(samples, isComplex, 10, 2), Calc(padded, isComplex, 10, 2)))
            << (isComplex ? "complex" : "real") << ": the unfilled positions must read as zeros";
    }
}

TEST_F(CalcFFTExport, LaterShortReadsKeepThePreviousFrame)
{
    for (bool isComplex : {false, true}) {
        const size_t frame = isComplex ? 2048 : 1024;
        const auto samples = TarnTestSamples::Random(frame + frame / 2, 6);
        // What the buffer holds in frames 2 and 3: the new half, then the rest of frame 1.
        auto explicitFrames = samples;
        // For real input the 1536 values grow by 512 to two full frames, and the two inserts below
        // add the third, so every read of this file is full.
        explicitFrames.insert(explicitFrames.end(), samples.begin() + frame / 2, samples.begin() + frame);
        explicitFrames.insert(explicitFrames.end(), samples.begin() + frame, samples.end());
        explicitFrames.insert(explicitFrames.end(), samples.begin() + frame / 2, samples.begin() + frame);
        EXPECT_TRUE(SameBits(Calc(samples, isComplex, 10, 3), Calc(explicitFrames, isComplex, 10, 3)))
            << (isComplex ? "complex" : "real");
    }
}

TEST(FreeBufferExport, NullIsIgnored)
{
    // Nothing is asserted: the test passes when the null release and the repeated Init return
    // normally.
    freeBuffer(nullptr);
    Init();
    Init();
}

// ---- SignalDetecting ----

std::vector<float> Plateau(int count, int from, int to)
{
    std::vector<float> v(static_cast<size_t>(count), -100.0f);
    // The end index is included, so 500 to 699 raises 200 values.
    for (int i = from; i <= to; ++i)
        v[i] = -70.0f;
    return v;
}

TEST(SignalDetectingExport, WritesTheRecordsAndTheSmoothedSpectrum)
{
    std::vector<float> spectrum = Plateau(2048, 500, 699);
    std::vector<TarnSignalRecord> records((2048 - 100) / 202);
    int32_t count = -1;
    SignalDetecting(spectrum.data(), 2048, 1.0, 6.0, records.data(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0].centre, 621.5);
    EXPECT_EQ(records[0].bandwidth, 101.0);
    EXPECT_EQ(records[0].level, 30.0);
    // The mean of 99 values centred on index 500: 451 to 499 give 49 at -100, 500 to 549 give 50
    // at -70, about -84.85.
    EXPECT_FLOAT_EQ(spectrum[500], static_cast<float>((49 * -100.0 + 50 * -70.0) / 99)) << "smoothed in place";
}

TEST(SignalDetectingExport, NegativeCountTouchesOnlyTheRecordCount)
{
    std::vector<float> spectrum = Plateau(400, 200, 300);
    const std::vector<float> before = spectrum;
    // Recognisable values, so that a write to the record would show.
    TarnSignalRecord record = {1, 2, 3};
    int32_t count = 99;
    SignalDetecting(spectrum.data(), -5, 1.0, 6.0, &record, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(spectrum, before) << "a negative count is no spectrum";
    EXPECT_EQ(record.centre, 1.0);
}

TEST(SignalDetectingExport, NullRecordCountIsNotWritten)
{
    std::vector<float> spectrum = Plateau(400, 200, 300);
    std::vector<TarnSignalRecord> records(1);
    SignalDetecting(spectrum.data(), 400, 1.0, 6.0, records.data(), nullptr);
    // Index 200 is the first raised value, so its window reaches lower ones and smoothing must
    // change it.
    EXPECT_NE(spectrum[200], -70.0f) << "the detection still runs and smooths";
    SignalDetecting(nullptr, 0, 1.0, 6.0, nullptr, nullptr);
}

TEST(SignalDetectingExport, ShortSpectraAreSmoothedWithoutRecords)
{
    std::vector<float> spectrum = {1, 2, 4, 8, 16};
    int32_t count = -1;
    SignalDetecting(spectrum.data(), 5, 1.0, 6.0, nullptr, &count);
    EXPECT_EQ(count, 0);
    // The mean of all five values, 31 / 5.
    EXPECT_EQ(spectrum[2], 6.2f);
}

TEST(SignalDetectingExport, NullRecordArrayTakesNoRecords)
{
    std::vector<float> spectrum = Plateau(2048, 500, 699);
    int32_t count = -1;
    SignalDetecting(spectrum.data(), 2048, 1.0, 6.0, nullptr, &count);
    // The same spectrum yields one record in the first of these tests, where an array is passed.
    EXPECT_EQ(count, 0);
}

// The limits the library reports are the header's, and those are the ones the
// other tests find CalcFFT and SignalDetecting keeping.
TEST(GetLimitsExport, ReportsTheHeaderLimits)
{
    TarnLimits limits;
    // An int field the call leaves unwritten would read -1. The size has to be set after the fill,
    // which overwrites it too.
    std::memset(&limits, 0xff, sizeof limits);
    limits.size = sizeof limits;
    const TarnStatus status = TarnGetLimits(&limits);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    EXPECT_STREQ(status.message, "");
    EXPECT_EQ(limits.size, sizeof limits);
    EXPECT_EQ(limits.minPower, 2);
    EXPECT_EQ(limits.maxPowerReal, 30);
    EXPECT_EQ(limits.maxPowerComplex, 29);
    EXPECT_EQ(limits.recordMargin, 100);
    EXPECT_EQ(limits.recordSpacing, 202);
    EXPECT_EQ(TARN_MIN_POWER, limits.minPower);
    EXPECT_EQ(TARN_MAX_POWER_REAL, limits.maxPowerReal);
    EXPECT_EQ(TARN_MAX_POWER_COMPLEX, limits.maxPowerComplex);
    EXPECT_EQ(TARN_RECORD_MARGIN, limits.recordMargin);
    EXPECT_EQ(TARN_RECORD_SPACING, limits.recordSpacing);
}

TEST(GetLimitsExport, PowerRangeMacrosKeepToTheLimits)
{
    struct Case
    {
        // Wider than int so that 2^32 + 10 reaches the macro whole; cut to 32 bits it would be 10
        // and pass as in range.
        long long power;
        bool isComplex;
        bool inRange;
    } const cases[] = {{1, false, false}, {2, false, true},  {30, false, true}, {31, false, false},
                       {1, true, false},  {2, true, true},   {29, true, true},  {30, true, false},
                       {-2, false, false}, {(1LL << 32) + 10, false, false}};
    for (const Case &c : cases)
        EXPECT_EQ(TARN_POWER_IN_RANGE(c.power, c.isComplex), c.inRange)
            << "power " << c.power << (c.isComplex ? " complex" : " real");
    EXPECT_EQ(TARN_MAX_POWER(false), TARN_MAX_POWER_REAL);
    EXPECT_EQ(TARN_MAX_POWER(true), TARN_MAX_POWER_COMPLEX);
}

TEST(GetLimitsExport, NullOrShortRequestIsAnInvalidArgument)
{
    EXPECT_EQ(TarnGetLimits(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
    for (const uint32_t size : {0u, 4u, static_cast<uint32_t>(sizeof(TarnLimits) - 1)}) {
        TarnLimits limits;
        std::memset(&limits, 0x5a, sizeof limits);
        limits.size = size;
        const TarnStatus status = TarnGetLimits(&limits);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT) << "size " << size;
        EXPECT_STRNE(status.message, "") << "size " << size;
        EXPECT_EQ(limits.minPower, 0x5a5a5a5a) << "size " << size << ": nothing is written";
    }
}

TEST(SignalRecordCapacity, IsTheRoomSignalDetectingMayFill)
{
    struct Case
    {
        int count;
        int capacity;
    };
    // The capacity is (count - 100) / 202 rounded down, and 0 for small or negative counts: 301
    // gives 201 / 202 = 0, 302 gives 1, 504 gives 404 / 202 = 2.
    for (const Case &c : {Case{-5, 0}, Case{0, 0}, Case{100, 0}, Case{301, 0}, Case{302, 1}, Case{503, 1},
                          Case{504, 2}, Case{2048, 9}, Case{4096, 19}})
        EXPECT_EQ(TARN_MAX_SIGNAL_RECORDS(c.count), c.capacity) << "count " << c.count;
}

} // namespace
