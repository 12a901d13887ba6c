/*
 * Runs the spectrum engine over long synthetic recordings and checks how it reports progress and
 * obeys a cancel. LongRun assembles a setup of 1024-sample frames on one thread, and
 * RepeatedFrames feeds it the same block of memory at whatever position is asked. Each test then
 * installs its own progress callback, whose return value decides whether the run goes on (false)
 * or is cancelled (true).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "dsp/TarnError.h"
#include "dsp/TarnFrameSource.h"
#include "dsp/TarnSetupCache.h"
#include "dsp/TarnSpectrumEngine.h"
#include "dsp/TarnWindows.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

// The same batch of frames, as often as asked: long runs without the memory.
class RepeatedFrames : public TarnFrameSource
{
public:
    RepeatedFrames(std::size_t frameBytes, std::size_t frames) : bytes(frameBytes * frames)
    {
        // Two bytes make one sample, so the byte count must be even; LongRun's frames of 4 * n
        // bytes keep it so.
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
    // The setup holds raw pointers into window and plan, so the two shared pointers must live as
    // long as it is used.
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
    // A run of 1 s may make at most 3 + 1 / 0.2 = 8 calls.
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
    // The second call cancels, but not if it is already the final report of 1.0.
    run.setup.progress = [&calls](double f) { return ++calls == 2 && f < 1.0; };
    try {
        TarnSpectrumEngine::Compute(run.setup, *run.source);
        ADD_FAILURE() << "not cancelled";
    } catch (const TarnError &error) {
        EXPECT_EQ(error.Code(), TARN_ERROR_CANCELLED);
    }
    // Still two: after the cancelling call the callback must not be called again.
    EXPECT_EQ(calls, 2);
}

} // namespace
