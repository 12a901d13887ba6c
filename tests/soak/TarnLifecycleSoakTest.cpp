// Long runs of the interface's life cycles: 2,000 views created, filled,
// selected in and destroyed; 20,000 spectra of changing sizes on one view;
// 1,000 CalcFFT/freeBuffer pairs. Afterwards nothing may be left: no view,
// no widget, no pending deletion, and (in the regular build, where the
// resident set means something) no growth of the process's memory beyond a
// small constant. The sanitizer build looks for leaks instead.

#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <QApplication>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <vector>

#include "api/TarnViewDisposal.h"
#include "api/TarnViewRegistry.h"
#include "tarnscope.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARN_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARN_SOAK_SANITIZED 1
#endif
#endif

namespace {

// Growth of the resident set allowed after a warm-up, in bytes.
constexpr long kAllowedViewGrowth = 4L << 20;
constexpr long kAllowedComputeGrowth = 2L << 20;
constexpr long kAllowedArenaGrowth = 2L << 20;

long ResidentBytes()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return -1;
    long size = 0, resident = -1;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
        resident = -1;
    std::fclose(statm);
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

void ExpectBoundedGrowth(long before, long after, long allowed, const char *what)
{
#ifdef TARN_SOAK_SANITIZED
    // The sanitizers' quarantine and shadow memory make the resident set
    // meaningless; LeakSanitizer checks this build at exit.
    (void)before, (void)after, (void)allowed, (void)what;
#else
    ASSERT_GE(before, 0) << "/proc/self/statm should be readable";
    EXPECT_LE(after - before, allowed) << what << ": the resident set grew from " << before << " to " << after
                                       << " bytes";
#endif
}

// Runs what a host's main loop runs: posted events, deferred deletions and
// the GLib context that Qt's dispatcher sits on.
void RunEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

int selections = 0;
int lastIndex = -2;

void CountSelection(int32_t index)
{
    ++selections;
    lastIndex = index;
}

std::vector<float> Spectrum(int count, int seed)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[i] = -100.0f + 30.0f * static_cast<float>(((i / 37 + seed) % 5) == 2) + 0.1f * (i % 7);
    return values;
}

class LifecycleSoak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        topLevels = QApplication::topLevelWidgets().size();
        selections = 0;
        lastIndex = -2;
    }

    void ExpectNothingLeft()
    {
        RunEvents();
        EXPECT_EQ(TarnViewRegistry::Count(), 0) << "every destroyed view should be unregistered";
        EXPECT_EQ(TarnViewDisposal::PendingCount(), 0) << "no deletion should still wait";
        EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels) << "every view's window should be deleted";
    }

    int topLevels = 0;
};

TEST_F(LifecycleSoak, TwoThousandViewCyclesLeaveNothing)
{
    const std::vector<float> spectrum = Spectrum(256, 0);
    const TarnSignalRecord records[2] = {{200000.0, 50000.0, 20.0}, {600000.0, 100000.0, 30.0}};
    auto cycle = [&] {
        TarnView *view = CreateView(0, 120, 80);
        ASSERT_NE(view, nullptr);
        ShowFFT(view, spectrum.data(), 256, false, 2000000, 100000000, records, 2);
        RegisterSelectIndexChanged(view, CountSelection);
        SelectFrequence(view, 100000000.0 + 610000.0);
        DestoryView(view);
    };
    for (int i = 0; i < 100; ++i)
        cycle();
    RunEvents();
    const long before = ResidentBytes();
    for (int i = 0; i < 2000; ++i) {
        cycle();
        if (i % 100 == 99)
            RunEvents();
    }
    ExpectNothingLeft();
    ExpectBoundedGrowth(before, ResidentBytes(), kAllowedViewGrowth, "2,000 view cycles");
    EXPECT_EQ(selections, 2100) << "every cycle's selection should reach its callback once";
    EXPECT_EQ(lastIndex, 1) << "610 kHz above the start lies in the second signal";
}

TEST_F(LifecycleSoak, TwentyThousandSpectraOfChangingSizesOnOneView)
{
    TarnView *view = CreateView(0, 160, 100);
    ASSERT_NE(view, nullptr);
    const TarnSignalRecord records[3] = {{1000.0, 500.0, 10.0}, {5000.0, 800.0, 12.0}, {9000.0, 100.0, 3.0}};
    std::vector<float> spectrum;
    long before = -1;
    for (int i = 0; i < 20000; ++i) {
        // Sizes jump around [1, 4096], so the plot's copy is reallocated nearly every time.
        const int count = 1 + static_cast<int>((static_cast<unsigned>(i) * 2654435761u) % 4096u);
        spectrum = Spectrum(count, i);
        ShowFFT(view, spectrum.data(), count, i % 2 != 0, 20000 + i, static_cast<uint64_t>(i) * 1000,
                records, i % 4);
        if (i % 500 == 499)
            RunEvents();
        if (i == 1999)
            before = ResidentBytes();
    }
    DestoryView(view);
    ExpectNothingLeft();
    ExpectBoundedGrowth(before, ResidentBytes(), kAllowedViewGrowth, "18,000 ShowFFT calls after the warm-up");
    EXPECT_EQ(selections, 0) << "ShowFFT must not call back";
}

TEST_F(LifecycleSoak, OneThousandCalcFFTAndFreeBufferPairs)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tarn-soak-" + std::to_string(getpid()) + ".raw");
    {
        std::vector<std::int16_t> samples(1 << 14);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(12000.0 * std::sin(0.05 * i) + (i * 7919) % 200);
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file);
        std::fclose(file);
    }
    auto pair = [&](int i) {
        const bool isComplex = i % 2 != 0;
        const int power = 8 + i % 5;
        float *spectrum = CalcFFT(path.c_str(), isComplex, power, 1 + i % 3);
        ASSERT_NE(spectrum, nullptr);
        freeBuffer(spectrum);
    };
    for (int i = 0; i < 50; ++i)
        pair(i);
    const long before = ResidentBytes();
    for (int i = 0; i < 1000; ++i)
        pair(i);
    const long after = ResidentBytes();
    std::filesystem::remove(path);
    ExpectBoundedGrowth(before, after, kAllowedComputeGrowth, "1,000 CalcFFT/freeBuffer pairs");
}

// A long stream pushed piece by piece and read between pieces keeps its
// memory: its window and one frame, however many samples pass.
// TARN_SOAK_STREAM_SAMPLES sets how many (default 2e7; an hour of a fast
// receiver is 1e10).
TEST_F(LifecycleSoak, LongStreamKeepsItsMemoryFlat)
{
    const char *text = std::getenv("TARN_SOAK_STREAM_SAMPLES");
    const double wanted = text != nullptr ? std::atof(text) : 2e7;
    const std::size_t pieceSamples = 100003; // no whole number of frames
    TarnStream *stream = nullptr;
    TarnStreamOpenRequest open{};
    open.size = sizeof open;
    open.datatype = "ci16_le";
    open.sampleRate = 2.4e6;
    open.power = 10;
    open.seconds = 0.5;
    open.stream = &stream;
    ASSERT_EQ(TarnStreamOpen(&open).code, TARN_OK);
    std::vector<std::int16_t> piece(2 * pieceSamples);
    std::uint32_t state = 12345;
    const auto push = [&] {
        for (std::int16_t &value : piece) {
            state = state * 1664525u + 1013904223u;
            value = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768);
        }
        ASSERT_EQ(TarnStreamPush(stream, piece.data(), piece.size() * sizeof(std::int16_t)).code, TARN_OK);
        TarnStreamSpectrumResult result{};
        result.size = sizeof result;
        ASSERT_EQ(TarnStreamSpectrum(stream, &result).code, TARN_OK);
        freeBuffer(result.levels);
        freeBuffer(result.maxHold);
        freeBuffer(result.minHold);
    };
    for (int i = 0; i < 20; ++i)
        push();
    const long before = ResidentBytes();
    for (double done = 0; done < wanted; done += static_cast<double>(pieceSamples))
        push();
    const long after = ResidentBytes();
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
    ExpectBoundedGrowth(before, after, kAllowedComputeGrowth, "a long stream");
}

// A long stream followed for its packets keeps its memory flat too, once
// its bands' history (10 s of the stream) and its kept samples are full:
// a tone keyed on for 20 ms in every 100 ms, in noise, its packets taken as
// they end. TARN_SOAK_STREAM_SAMPLES sets the samples after that.
TEST_F(LifecycleSoak, LongStreamWithEventsKeepsItsMemoryFlat)
{
    const char *text = std::getenv("TARN_SOAK_STREAM_SAMPLES");
    const double wanted = text != nullptr ? std::atof(text) : 2e7;
    const double rate = 2.4e6;
    const std::size_t pieceSamples = 100003;
    TarnStream *stream = nullptr;
    TarnStreamOpenRequest open{};
    open.size = sizeof open;
    open.datatype = "ci16_le";
    open.sampleRate = rate;
    open.power = 10;
    open.seconds = 0.5;
    open.flags = TARN_STREAM_EVENTS;
    open.stream = &stream;
    ASSERT_EQ(TarnStreamOpen(&open).code, TARN_OK);
    std::vector<std::int16_t> piece(2 * pieceSamples);
    std::uint32_t state = 12345;
    std::uint64_t sample = 0, packets = 0;
    const auto push = [&] {
        for (std::size_t i = 0; i < pieceSamples; ++i, ++sample) {
            const bool on = sample % 240000 < 48000;
            const double phase = 0.7 * static_cast<double>(sample % 100000);
            for (int part = 0; part < 2; ++part) {
                state = state * 1664525u + 1013904223u;
                const double tone = on ? 8000.0 * (part == 0 ? std::cos(phase) : std::sin(phase)) : 0.0;
                piece[2 * i + static_cast<std::size_t>(part)] =
                    static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 22) - 512 + std::lround(tone));
            }
        }
        ASSERT_EQ(TarnStreamPush(stream, piece.data(), piece.size() * sizeof(std::int16_t)).code, TARN_OK);
        TarnStreamEventsResult result{};
        result.size = sizeof result;
        ASSERT_EQ(TarnStreamEvents(stream, &result).code, TARN_OK);
        packets += static_cast<std::uint64_t>(result.count);
        freeBuffer(result.packets);
        freeBuffer(result.pulses);
    };
    for (double done = 0; done < 13 * rate; done += static_cast<double>(pieceSamples))
        push();
    EXPECT_GT(packets, 100u);
    const long before = ResidentBytes();
    for (double done = 0; done < wanted; done += static_cast<double>(pieceSamples))
        push();
    const long after = ResidentBytes();
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
    // Beside the computation's own allowance, room for what the allocator and
    // the pool's threads take on a loaded machine (2.2 MB more was seen); a
    // leak of a byte a sample is five times the whole.
    ExpectBoundedGrowth(before, after, kAllowedComputeGrowth + kAllowedArenaGrowth,
                        "a long stream followed for its packets");
}

} // namespace
