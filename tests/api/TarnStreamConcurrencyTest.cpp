// A stream pushed on one thread while another reads it, as a radio's callback
// and a display would: every reading is whole (its frames rising, its mean of
// at most the window's frames), and the last equals the mean of the last
// frames; its packets taken on the reading thread are those of a stream
// pushed and taken on one. Runs under ThreadSanitizer in its build.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/api/TarnStreamTesting.h"

namespace {

using namespace TarnSpectrumTesting;
using namespace TarnStreamTesting;

TEST(StreamConcurrency, OneThreadPushesWhileAnotherReads)
{
    const int power = 10;
    const std::int64_t frames = 200;
    const std::int64_t window = 16;
    const std::vector<std::uint8_t> bytes = Recording("cf32_le", frames << power, power, {50, 190}, 11);
    TarnStream *stream = nullptr;
    const TarnStreamOpenRequest open = OpenRequest("cf32_le", power, 1024.0, static_cast<double>(window), &stream);
    ASSERT_EQ(TarnStreamOpen(&open).code, TARN_OK);

    std::atomic<bool> done{false};
    std::thread pusher([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t size = std::min<std::size_t>(3 * 1024 + 5, bytes.size() - at);
            EXPECT_EQ(TarnStreamPush(stream, bytes.data() + at, size).code, TARN_OK);
            at += size;
        }
        done = true;
    });
    std::int64_t seen = 0;
    int readings = 0;
    while (!done || readings == 0) {
        const Reading reading = Read(stream);
        ASSERT_EQ(reading.status.code, TARN_OK) << reading.status.message;
        EXPECT_GE(reading.result.frames, seen);
        EXPECT_LE(reading.result.framesAveraged, window);
        EXPECT_EQ(reading.result.samples, static_cast<std::uint64_t>(reading.result.frames << power));
        seen = reading.result.frames;
        ++readings;
    }
    pusher.join();
    const Reading last = Read(stream);
    const Outcome mean = FramesOf(bytes, "cf32_le", power, frames - window, window);
    EXPECT_EQ(last.result.frames, frames);
    EXPECT_EQ(last.result.framesAveraged, window - 1) << "frame 190 is all zero";
    EXPECT_TRUE(SameBits(last.levels, mean.levels));
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
}

// A tone keyed on for 40 ms every 200 ms in noise, at 1 MHz, cf32_le.
std::vector<float> KeyedTone(double seconds)
{
    std::mt19937 random(4);
    std::normal_distribution<float> noise(0.0f, 0.007f);
    const std::size_t samples = static_cast<std::size_t>(seconds * 1e6);
    std::vector<float> values(2 * samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const bool on = i % 200000 >= 50000 && i % 200000 < 90000;
        const std::complex<float> tone = on ? std::polar(0.05f, 0.9f * static_cast<float>(i % 7000)) : 0.0f;
        values[2 * i] = tone.real() + noise(random);
        values[2 * i + 1] = tone.imag() + noise(random);
    }
    return values;
}

// The packets' starts, pushed in pieces of `piece` bytes, taken on another
// thread while pushing (or after every push on the same one).
std::vector<std::int64_t> PacketStarts(const std::vector<float> &values, std::size_t piece, bool apart)
{
    TarnStream *stream = nullptr;
    TarnStreamOpenRequest open = OpenRequest("cf32_le", 12, 1e6, 0.5, &stream);
    open.flags = TARN_STREAM_EVENTS;
    EXPECT_EQ(TarnStreamOpen(&open).code, TARN_OK);
    std::vector<std::int64_t> starts;
    const auto take = [&] {
        TarnStreamEventsResult result{};
        result.size = sizeof result;
        EXPECT_EQ(TarnStreamEvents(stream, &result).code, TARN_OK);
        for (int32_t k = 0; k < result.count; ++k)
            starts.push_back(result.packets[k].startSample);
        freeBuffer(result.packets);
        freeBuffer(result.pulses);
    };
    std::atomic<bool> done{false};
    const auto push = [&] {
        const std::uint8_t *bytes = reinterpret_cast<const std::uint8_t *>(values.data());
        for (std::size_t at = 0, total = values.size() * sizeof(float); at < total; at += piece) {
            EXPECT_EQ(TarnStreamPush(stream, bytes + at, std::min(piece, total - at)).code, TARN_OK);
            if (!apart)
                take();
        }
        done = true;
    };
    if (apart) {
        std::thread pusher(push);
        while (!done)
            take();
        pusher.join();
    } else {
        push();
    }
    take();
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
    return starts;
}

TEST(StreamConcurrency, PacketsTakenWhileAnotherThreadPushes)
{
    const std::vector<float> values = KeyedTone(2.0);
    const std::vector<std::int64_t> alone = PacketStarts(values, 30011, false);
    EXPECT_GE(alone.size(), 8u) << "ten packets sent; the last may not have ended";
    EXPECT_EQ(PacketStarts(values, 30011, true), alone);
}

} // namespace
