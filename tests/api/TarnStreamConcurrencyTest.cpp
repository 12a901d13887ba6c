// A stream pushed on one thread while another reads it, as a radio's callback
// and a display would: every reading is whole (its frames rising, its mean of
// at most the window's frames), and the last equals the mean of the last
// frames. Runs under ThreadSanitizer in its build.

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
