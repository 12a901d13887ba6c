#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/core/TarnError.h"
#include "dsp/input/TarnFrameSource.h"
#include "dsp/input/TarnMemoryFrames.h"
#include "dsp/spectrum/TarnSetupCache.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"
#include "dsp/spectrum/TarnWindows.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

// The same batch of frames, as often as asked: long runs without the memory.
class RepeatedFrames : public TarnFrameSource
{
public:
    RepeatedFrames(std::size_t frameBytes, std::size_t frames) : bytes(frameBytes * frames)
    {
        const std::vector<std::int16_t> samples = TarnTestSamples::Random(bytes.size() / 2, 9);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    }
    std::size_t Parts(std::size_t) const override { return 0; }
    void Read(std::int64_t, std::size_t, int, std::size_t) override {}
    const std::uint8_t *Frames(std::int64_t, std::size_t, int) override { return bytes.data(); }

private:
    std::vector<std::uint8_t> bytes;
};

struct LongRun
{
    TarnSpectrumSetup setup;
    std::shared_ptr<const double> window;
    std::shared_ptr<fftwf_plan_s> plan;
    std::unique_ptr<RepeatedFrames> source;

    explicit LongRun(std::int64_t frames)
    {
        const int power = 10;
        const int n = 1 << power;
        window = TarnSetupCache::Window(TarnWindowType::BlackmanHarris, n);
        plan = TarnSetupCache::Plan(n);
        setup.power = power;
        setup.window = window.get();
        setup.plan = plan.get();
        setup.frames = frames;
        setup.threads = 1;
        source.reset(new RepeatedFrames(4 * static_cast<std::size_t>(n), TarnSpectrumEngine::BatchFrames(n, 1)));
    }
};

// Progress over a run of about a second: from 0 up to 1 in between, rising,
// 1 once at the end, no more than about five calls a second.
TEST(SpectrumEngine, ProgressRisesAtAFewCallsASecond)
{
    LongRun run(150000);
    std::vector<double> fractions;
    run.setup.progress = [&fractions](double f) {
        fractions.push_back(f);
        return false;
    };
    const auto start = std::chrono::steady_clock::now();
    TarnSpectrumEngine::Compute(run.setup, *run.source);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_EQ(std::count(fractions.begin(), fractions.end(), 1.0), 1);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_LE(static_cast<double>(fractions.size()), 3.0 + seconds / 0.2) << seconds << " s";
    if (seconds > 0.5) {
        EXPECT_GT(fractions.size(), 2u) << "no report in between in " << seconds << " s";
    }
}

// A callback that cancels in the middle stops the run there.
TEST(SpectrumEngine, CancelInTheMiddleStops)
{
    LongRun run(1000000);
    int calls = 0;
    run.setup.progress = [&calls](double f) { return ++calls == 2 && f < 1.0; };
    try {
        TarnSpectrumEngine::Compute(run.setup, *run.source);
        ADD_FAILURE() << "not cancelled";
    } catch (const TarnError &error) {
        EXPECT_EQ(error.Code(), TARN_ERROR_CANCELLED);
    }
    EXPECT_EQ(calls, 2);
}

// Frames from memory handed over batch by batch, as a stream is read.
class BatchFrames : public TarnFrameSource
{
public:
    BatchFrames(const std::uint8_t *bytes, std::size_t frameBytes) : bytes(bytes), frameBytes(frameBytes) {}
    std::size_t Parts(std::size_t) const override { return 0; }
    void Read(std::int64_t, std::size_t, int, std::size_t) override {}
    const std::uint8_t *Frames(std::int64_t first, std::size_t, int) override
    {
        return bytes + static_cast<std::size_t>(first) * frameBytes;
    }

private:
    const std::uint8_t *bytes;
    std::size_t frameBytes;
};

// Frames of one datatype in memory, and the engine's setup for them.
struct Recording
{
    TarnSpectrumSetup setup;
    std::shared_ptr<const double> window;
    std::shared_ptr<fftwf_plan_s> plan;
    std::vector<std::uint8_t> bytes;

    Recording(const char *datatype, int power, std::vector<std::uint8_t> data) : bytes(std::move(data))
    {
        const int n = 1 << power;
        window = TarnSetupCache::Window(TarnWindowType::BlackmanHarris, n);
        plan = TarnSetupCache::Plan(n);
        setup.format = TarnSampleFormat::Parse(datatype);
        setup.power = power;
        setup.window = window.get();
        setup.plan = plan.get();
        setup.frames = static_cast<std::int64_t>(bytes.size() / FrameBytes());
        setup.gaps = true;
    }

    std::size_t FrameBytes() const { return (std::size_t(1) << setup.power) * setup.format.SampleBytes(); }

    TarnSpectrum Compute(const TarnSpectrumSetup &with, bool direct = true) const
    {
        TarnMemoryFrames memory(bytes.data(), FrameBytes());
        BatchFrames batches(bytes.data(), FrameBytes());
        return TarnSpectrumEngine::Compute(with, direct ? static_cast<TarnFrameSource &>(memory) : batches);
    }
};

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed)
{
    const std::vector<std::int16_t> samples = TarnTestSamples::Random(count / 2, seed);
    std::vector<std::uint8_t> bytes(count);
    std::memcpy(bytes.data(), samples.data(), count);
    return bytes;
}

// cf32 frames of I/Q pairs: noise of the given amplitude.
std::vector<std::uint8_t> FloatFrames(std::size_t pairs, float amplitude, std::uint32_t seed)
{
    const std::vector<std::int16_t> noise = TarnTestSamples::Random(2 * pairs, seed);
    std::vector<float> values(2 * pairs);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = amplitude * static_cast<float>(noise[i]) / 32768.0f;
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// A band's level from a spectrogram row of one frame: the sum of its bins'
// 10^(level / 10), in dB.
double RowBandLevel(const float *row, const TarnBinRange &band)
{
    double power = 0.0;
    for (std::size_t k = band.first; k <= band.last; ++k)
        power += std::pow(10.0, row[k] / 10.0);
    return 10.0 * std::log10(power);
}

// Band powers are the levels' powers summed: every band of every frame as
// the one-frame rows of a spectrogram give it, to rounding, for real and I/Q
// input (bands at both ends, across 0 Hz, of one bin), and a gap's NaN.
TEST(SpectrumEngine, BandPowersAreTheRowLevelsSummed)
{
    struct Case
    {
        const char *datatype;
        std::vector<TarnBinRange> bands;
    };
    const int power = 6; // 64 samples: 64 I/Q or 32 real positions
    const Case cases[] = {
        {"ci16_le", {{0, 0}, {0, 9}, {28, 35}, {32, 32}, {40, 63}, {63, 63}}},
        {"ri16_le", {{0, 0}, {3, 17}, {31, 31}, {0, 31}}},
        {"cf32_le", {{30, 33}, {0, 63}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.datatype);
        const TarnSampleFormat format = TarnSampleFormat::Parse(c.datatype);
        const std::size_t frameBytes = (std::size_t(1) << power) * format.SampleBytes();
        std::vector<std::uint8_t> bytes = format.Name() == "cf32_le" ? FloatFrames(40 * 64, 0.3f, 3)
                                                                     : RandomBytes(40 * frameBytes, 4);
        std::fill_n(bytes.begin() + 7 * static_cast<std::ptrdiff_t>(frameBytes), frameBytes, 0); // frame 7: a gap
        const Recording recording(c.datatype, power, bytes);
        TarnSpectrumSetup rows = recording.setup;
        rows.rows = rows.frames;
        const TarnSpectrum levels = recording.Compute(rows);
        TarnSpectrumSetup banded = recording.setup;
        banded.bands = c.bands;
        const TarnSpectrum powers = recording.Compute(banded);
        ASSERT_TRUE(powers.bandPowers);
        EXPECT_EQ(powers.averaged, recording.setup.frames - 1);
        const double fullScaleDb = format.FullScaleDb();
        for (std::int64_t f = 0; f < recording.setup.frames; ++f)
            for (std::size_t b = 0; b < c.bands.size(); ++b) {
                const double power = powers.bandPowers[static_cast<std::size_t>(f) * c.bands.size() + b];
                if (f == 7) {
                    EXPECT_TRUE(std::isnan(power));
                    continue;
                }
                const float *row = levels.levels.get() + static_cast<std::size_t>(f) * levels.count;
                EXPECT_NEAR(10.0 * std::log10(power) - fullScaleDb, RowBandLevel(row, c.bands[b]), 1e-4)
                    << "frame " << f << " band " << b;
            }
    }
}

// The same bits on one thread or all, read directly or batch by batch.
TEST(SpectrumEngine, BandPowersDoNotDependOnThreadsOrReading)
{
    const Recording recording("ci16_le", 9, RandomBytes(std::size_t(3000) << 11, 8));
    TarnSpectrumSetup setup = recording.setup;
    setup.bands = {{10, 40}, {250, 270}, {500, 511}};
    const std::size_t values = static_cast<std::size_t>(setup.frames) * setup.bands.size();
    const TarnSpectrum all = recording.Compute(setup);
    setup.threads = 1;
    const TarnSpectrum one = recording.Compute(setup);
    setup.threads = 0;
    const TarnSpectrum batches = recording.Compute(setup, false);
    EXPECT_EQ(std::memcmp(all.bandPowers.get(), one.bandPowers.get(), values * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(all.bandPowers.get(), batches.bandPowers.get(), values * sizeof(double)), 0);
}

// A sink gets every frame's band powers once, the bits bandPowers holds (a
// gap's NaN too), on all threads or one, read directly or batch by batch;
// the result then holds none.
TEST(SpectrumEngine, BandSinkGetsEveryFramesBandPowers)
{
    std::vector<std::uint8_t> bytes = RandomBytes(std::size_t(3000) << 11, 5);
    std::fill_n(bytes.begin() + (std::ptrdiff_t(17) << 11), 1 << 11, 0); // frame 17: a gap
    const Recording recording("ci16_le", 9, bytes);
    TarnSpectrumSetup setup = recording.setup;
    setup.bands = {{10, 40}, {250, 270}, {500, 511}};
    const std::size_t count = setup.bands.size();
    const TarnSpectrum stored = recording.Compute(setup);
    for (const int threads : {0, 1})
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << (direct ? ", direct" : ", batches"));
            std::vector<double> powers(static_cast<std::size_t>(setup.frames) * count, -1.0);
            std::vector<std::atomic<int>> calls(static_cast<std::size_t>(setup.frames));
            TarnSpectrumSetup sunk = setup;
            sunk.threads = threads;
            sunk.bandSink = [&](std::int64_t first, std::size_t frames, const double *values) {
                std::copy_n(values, frames * count, powers.begin() + static_cast<std::ptrdiff_t>(first) * count);
                for (std::size_t f = 0; f < frames; ++f)
                    ++calls[static_cast<std::size_t>(first) + f];
            };
            const TarnSpectrum result = recording.Compute(sunk, direct);
            EXPECT_FALSE(result.bandPowers);
            EXPECT_EQ(result.averaged, setup.frames - 1);
            EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const std::atomic<int> &c) { return c == 1; }));
            EXPECT_TRUE(std::isnan(powers[17 * count]));
            EXPECT_EQ(std::memcmp(powers.data(), stored.bandPowers.get(), powers.size() * sizeof(double)), 0);
        }
}

// Gaps are the levels' gaps, also where float samples are too small for
// any magnitude to be a float other than 0: frames windowed to zeros, an
// impulse whose every magnitude rounds to 0, one whose magnitudes are tiny
// but not 0 (the bands then add what there is) and noise.
TEST(SpectrumEngine, BandPowersHaveTheLevelsGaps)
{
    const int power = 6, n = 64;
    const std::size_t frames = 4;
    std::vector<float> values(frames * 2 * n, 0.0f);
    values[2 * 1] = std::numeric_limits<float>::denorm_min(); // windowed to 0
    values[2 * (n + n / 2)] = std::ldexp(1.0f, -146);         // magnitudes 2^-151
    values[2 * (2 * n + n / 2)] = std::ldexp(1.0f, -140);     // magnitudes 2^-145
    const std::vector<std::uint8_t> noise = FloatFrames(n, 0.5f, 6);
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    std::copy(noise.begin(), noise.end(), bytes.begin() + 3 * static_cast<std::ptrdiff_t>(noise.size()));
    const Recording recording("cf32_le", power, bytes);
    TarnSpectrumSetup rows = recording.setup;
    rows.rows = static_cast<std::int64_t>(frames);
    const TarnSpectrum levels = recording.Compute(rows);
    TarnSpectrumSetup setup = recording.setup;
    setup.bands = {{0, 3}, {30, 34}};
    const TarnSpectrum powers = recording.Compute(setup);
    const bool gaps[frames] = {true, true, false, false};
    for (std::size_t f = 0; f < frames; ++f) {
        const float *row = levels.levels.get() + f * levels.count;
        ASSERT_EQ(std::isnan(row[0]), gaps[f]) << "frame " << f;
        for (std::size_t b = 0; b < setup.bands.size(); ++b) {
            const double value = powers.bandPowers[f * setup.bands.size() + b];
            if (gaps[f])
                EXPECT_TRUE(std::isnan(value)) << "frame " << f;
            else // the levels of frame 2 hold subnormal magnitudes: 1/16 apart
                EXPECT_NEAR(10.0 * std::log10(value), RowBandLevel(row, setup.bands[b]), f == 2 ? 0.6 : 1e-4)
                    << "frame " << f;
        }
    }
    EXPECT_EQ(powers.averaged, 2);
}

// Band powers are per frame: no rows, no holds, no band beyond the positions,
// no sink without bands.
TEST(SpectrumEngine, BandPowersRefuseRowsHoldsAndOutsideBands)
{
    const Recording recording("ci16_le", 6, RandomBytes(std::size_t(4) << 8, 2));
    TarnSpectrumSetup rows = recording.setup, hold = recording.setup, outside = recording.setup,
                      reversed = recording.setup, sinkOnly = recording.setup;
    rows.bands = hold.bands = {{0, 3}};
    rows.rows = 2;
    hold.hold = true;
    outside.bands = {{60, 64}};
    reversed.bands = {{5, 4}};
    sinkOnly.bandSink = [](std::int64_t, std::size_t, const double *) {};
    for (const TarnSpectrumSetup *setup : {&rows, &hold, &outside, &reversed, &sinkOnly}) {
        try {
            recording.Compute(*setup);
            ADD_FAILURE() << "accepted";
        } catch (const TarnError &error) {
            EXPECT_EQ(error.Code(), TARN_ERROR_INVALID_ARGUMENT);
        }
    }
}

} // namespace
