// The stream a host feeds: pieces of any size give the running mean of the
// last frames and the holds of all, as TarnCalcSpectrum gives them for the
// same frames; what the handle functions refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/api/TarnStreamTesting.h"

namespace {

using namespace TarnSpectrumTesting;
using namespace TarnStreamTesting;

// Pushed in pieces that end inside samples and frames, a cf32 stream's mean
// is TarnCalcSpectrum's of its last frames bit for bit, frames of zeros in
// the window left out, and its holds those of every frame.
TEST(StreamExport, PiecesGiveTheMeanOfTheLastFramesAndTheHoldsOfAll)
{
    const int power = 8;
    const std::int64_t frames = 40;
    const double rate = 1e6;
    // 0.0025 s at 1 MHz: 2500 samples, rounded to 10 frames of 256.
    const double seconds = 0.0025;
    // The mean is expected over frames 30 to 39, as 2500 / 256 is about 9.8 and rounds to 10.
    const std::int64_t window = 10;
    struct Case {
        const char *name;
        std::vector<std::size_t> zeroFrames;
    };
    // Frames 31 and 35 lie inside the window and frame 3 before it, so the second case covers a
    // zero frame both among the averaged frames and among those only the holds cover.
    const Case cases[] = {{"no gaps", {}}, {"gaps in and before the window", {3, 31, 35}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = Recording("cf32_le", frames << power, power, c.zeroFrames, 7);
        TarnStream *stream = nullptr;
        const TarnStreamOpenRequest open = OpenRequest("cf32_le", power, rate, seconds, &stream);
        ASSERT_EQ(TarnStreamOpen(&open).code, TARN_OK);
        ASSERT_NE(stream, nullptr);

        // A reading before any push must succeed with a full set of 256 bins at the zero level,
        // not fail or come back empty.
        const Reading empty = Read(stream);
        ASSERT_EQ(empty.status.code, TARN_OK) << empty.status.message;
        EXPECT_EQ(empty.result.frames, 0);
        EXPECT_EQ(empty.result.count, 256);
        EXPECT_TRUE(std::all_of(empty.levels.begin(), empty.levels.end(),
                                [](float level) { return level == TARN_ZERO_BIN_LEVEL; }));
        EXPECT_TRUE(std::all_of(empty.maxHold.begin(), empty.maxHold.end(),
                                [](float level) { return level == TARN_ZERO_BIN_LEVEL; }));

        // Pieces of 5, 1001, 3, 20000 ... bytes: cut inside samples and frames.
        const std::size_t pieces[] = {5, 1001, 3, 20000, 7, 12345};
        std::size_t at = 0;
        // The recording is 40 frames of 2048 bytes, 81920 in all, and the six sizes add up to
        // 33361, so they repeat: 16 pushes, the last cut to the 14189 bytes left. The first push
        // ends inside the first 8-byte sample, and the one of 20000 bytes completes several frames
        // at once.
        for (int i = 0; at < bytes.size(); ++i) {
            const std::size_t size = std::min(pieces[i % 6], bytes.size() - at);
            ASSERT_EQ(TarnStreamPush(stream, bytes.data() + at, size).code, TARN_OK);
            at += size;
        }
        const Reading got = Read(stream);
        ASSERT_EQ(got.status.code, TARN_OK) << got.status.message;
        // The expected values come from the same bytes through the one-shot calculation, once over
        // the window for the mean and once over the whole recording for the holds.
        const Outcome mean = FramesOf(bytes, "cf32_le", power, frames - window, window);
        const Outcome all = FramesOf(bytes, "cf32_le", power, 0, frames);
        ASSERT_TRUE(mean.Ok() && all.Ok()) << mean.status.message << all.status.message;
        EXPECT_EQ(got.result.frames, frames);
        EXPECT_EQ(got.result.samples, static_cast<std::uint64_t>(frames << power));
        // Compared with the reference's count and not with the window, because zero frames are
        // left out of the mean but still count in the frames and samples checked above.
        EXPECT_EQ(got.result.framesAveraged, mean.frames);
        // Exact equality holds because 1e6 / 256 is 3906.25, which a double represents without
        // rounding.
        EXPECT_EQ(got.result.binWidth, rate / 256);
        EXPECT_EQ(got.result.centre, 434e6);
        EXPECT_TRUE(SameBits(got.levels, mean.levels));
        EXPECT_TRUE(SameBits(got.maxHold, all.maxHold));
        EXPECT_TRUE(SameBits(got.minHold, all.minHold));
        EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
    }
}

// An integer stream gives the levels of its frames up to a float's rounding
// of each frame's level (TarnCalcSpectrum rounds only the sum).
TEST(StreamExport, IntegerStreamsGiveTheirFramesLevels)
{
    const int power = 9;
    // Twelve frames of 512 samples last about 3 ms at 2 MHz, far less than the one-second window,
    // so no frame drops out of the mean and the reference can cover the whole recording.
    const std::vector<std::uint8_t> bytes = Recording("ci16_le", 12 << power, power, {}, 9);
    TarnStream *stream = nullptr;
    const TarnStreamOpenRequest open = OpenRequest("ci16_le", power, 2e6, 1.0, &stream);
    ASSERT_EQ(TarnStreamOpen(&open).code, TARN_OK);
    ASSERT_EQ(TarnStreamPush(stream, bytes.data(), bytes.size()).code, TARN_OK);
    const Reading got = Read(stream);
    const Outcome all = FramesOf(bytes, "ci16_le", power, 0, 12);
    // Must stop the test on a mismatch, since the loop below indexes both arrays by the size of
    // the first.
    ASSERT_EQ(got.levels.size(), all.levels.size());
    EXPECT_EQ(got.result.framesAveraged, 12) << "a window of a second holds every frame";
    for (std::size_t p = 0; p < got.levels.size(); ++p)
        ASSERT_NEAR(got.levels[p], all.levels[p], 1e-4) << "bin " << p;
    // The hold can match bit for bit where the mean cannot: it picks one frame's level instead of
    // adding several, and rounding keeps the order of levels, so rounding before or after picking
    // gives the same maximum.
    EXPECT_TRUE(SameBits(got.maxHold, all.maxHold));
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
}

TEST(StreamExport, RefusesWhatItCannotServe)
{
    TarnStream *stream = nullptr;
    struct Case {
        const char *name;
        TarnStreamOpenRequest request;
        const char *message;
    };
    // Starts from a request that is otherwise acceptable and changes only what the case is about,
    // so the refusal can be pinned to that change. Every request built here names the same stream
    // variable as the place for its handle, until a case changes it.
    const auto with = [&stream](auto change) {
        TarnStreamOpenRequest request = OpenRequest("cf32_le", 10, 1e6, 0.1, &stream);
        change(request);
        return request;
    };
    // Each message is a fragment to be found in the status text, which tells the intended refusal
    // from another with the same code. The last case needs two changes: 1e6 seconds at 1 MHz is
    // 1e12 samples, about 953674 frames of 2^20, so the window's memory is what gets refused.
    const Case cases[] = {
        {"short size", with([](TarnStreamOpenRequest &r) { r.size = 8; }), "sizeof(TarnStreamOpenRequest)"},
        {"no handle place", with([](TarnStreamOpenRequest &r) { r.stream = nullptr; }), "no place for the stream's handle"},
        {"datatype", with([](TarnStreamOpenRequest &r) { r.datatype = "cf32"; }), "cf32"},
        {"power", with([](TarnStreamOpenRequest &r) { r.power = 30; }), "power 30 is out of range for complex samples"},
        {"rate", with([](TarnStreamOpenRequest &r) { r.sampleRate = NAN; }), "sample rate"},
        {"seconds", with([](TarnStreamOpenRequest &r) { r.seconds = 0; }), "seconds"},
        {"channel", with([](TarnStreamOpenRequest &r) { r.channel = 1; }), "there is no channel 1"},
        {"window", with([](TarnStreamOpenRequest &r) { r.power = 20; r.seconds = 1e6; }), "more than the 1024 MiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TarnStatus status = TarnStreamOpen(&c.request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(std::string(status.message).find(c.message), std::string::npos) << status.message;
    }
    // One check after the loop is enough, as nothing resets the variable between cases: a handle
    // written by any refused open would still be there.
    EXPECT_EQ(stream, nullptr);

    const TarnStreamOpenRequest open = OpenRequest("cu8", 10, 1e6, 0.1, &stream);
    ASSERT_EQ(TarnStreamOpen(&open).code, TARN_OK);
    // A null pointer is refused only when bytes are claimed to be behind it; with a size of zero,
    // the next push succeeds and adds nothing.
    EXPECT_EQ(TarnStreamPush(stream, nullptr, 4).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TarnStreamPush(stream, nullptr, 0).code, TARN_OK);
    TarnStreamSpectrumResult shortResult{};
    shortResult.size = 8;
    EXPECT_EQ(TarnStreamSpectrum(stream, &shortResult).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
    // Closed, and never opened: refused, not used.
    const std::uint8_t byte = 0;
    // The three are a handle already closed, a null one, and the address of a local variable,
    // which is a readable pointer that no open ever returned. A null check alone would let the
    // first and last through, so handles must be recognised before they are dereferenced.
    for (TarnStream *dead : {stream, static_cast<TarnStream *>(nullptr), reinterpret_cast<TarnStream *>(&stream)}) {
        EXPECT_EQ(TarnStreamPush(dead, &byte, 1).code, TARN_ERROR_INVALID_ARGUMENT);
        const Reading reading = Read(dead);
        EXPECT_EQ(reading.status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(reading.result.levels, nullptr);
        // For the first handle this is a second close, which must be reported as an error and not
        // release the stream twice.
        EXPECT_EQ(TarnStreamClose(dead).code, TARN_ERROR_INVALID_ARGUMENT);
    }
}

} // namespace
