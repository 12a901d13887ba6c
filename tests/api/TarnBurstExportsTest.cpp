// TarnFindBursts: a burst over known rows of a spectrogram, its times and
// edges, and what it does with requests it cannot serve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnBandScene.h"

namespace {

// Builds a small spectrogram with two bursts at known rows and bins, passes it to TarnFindBursts
// and compares the records with the rows, frames, times and edges that follow from the layout.
// Spectrogram owns the levels, the output records and the request that points at them, so each
// test alters one of these before calling. Rows lie one after another in a single array, which
// lets a test blank a row or spoil one value by its offset. One frame lasts 1 ms and one bin is
// 1000 Hz wide, which keeps the expected numbers simple.
constexpr double kBinWidth = 1000.0;
constexpr int kRows = 6;
constexpr int kRowFrames = 32;
// A double for the request's fields; the levels are floats, so it is cast where it goes into them.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Rows of 32 frames of 1024 bins; a band of 40 bins at 15 dB in rows 1 to 3
// and one of 20 bins at 12 dB in rows 4 and 5.
struct Spectrogram {
    // The request keeps this vector's data pointer, so tests overwrite values in place and never
    // resize it.
    std::vector<float> levels;
    std::vector<TarnBurstRecord> bursts = std::vector<TarnBurstRecord>(8);
    int32_t found = -1;
    TarnFindBurstsRequest request{};

    Spectrogram()
    {
        for (int r = 0; r < kRows; ++r) {
            TarnBandScene::Scene scene;
            scene.power = 10;
            scene.frames = kRowFrames;
            // A seed of its own for each row, so the rows do not repeat the same noise.
            scene.seed = 100 + static_cast<uint32_t>(r);
            if (r >= 1 && r <= 3)
                scene.bands.push_back({300.0, 40.0, 15.0});
            if (r >= 4)
                scene.bands.push_back({700.0, 20.0, 12.0});
            const std::vector<float> row = TarnBandScene::Spectrum(scene);
            // Row r starts at r * 1024, the offset the tests use to reach a row.
            levels.insert(levels.end(), row.begin(), row.end());
        }
        request.size = sizeof request;
        request.levels = levels.data();
        request.rowCount = kRows;
        // 6 rows of 1024 values make 6144, and 6144 / 6 gives back 1024.
        request.count = static_cast<int32_t>(levels.size() / kRows);
        // 6 * 32 = 192 frames in all, which puts 32 frames in each row.
        request.frames = kRows * kRowFrames;
        // Equal to frameSamples, so frames follow each other without overlap or gap, and frame n
        // starts n * 1024 samples in.
        request.hop = 1024;
        request.frameSamples = 1024;
        request.sampleRate = 1024 * kBinWidth;
        // Not zero, so a start time left out of the results would show.
        request.startTime = 2.0;
        request.binWidth = kBinWidth;
        request.bursts = bursts.data();
        request.capacity = static_cast<int32_t>(bursts.size());
        request.burstCount = &found;
    }
};

TEST(TarnFindBursts, FindsEachBurstOverItsRowsWithItsTimesAndEdges)
{
    Spectrogram s;
    const TarnStatus status = TarnFindBursts(&s.request);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    ASSERT_EQ(s.found, 2);
    // 1024 / 1024000 = 1 ms. Rows 1 to 3 are then frames 32 up to but not including 128, or 2.032
    // to 2.128 s; rows 4 and 5 run from 128 to 192, ending at 2.192 s.
    const double frameSeconds = 1024.0 / s.request.sampleRate;
    const struct {
        int firstRow, lastRow;
        double lower, upper;
    } expected[] = {{1, 3, 280.0, 320.0}, {4, 5, 690.0, 710.0}};
    for (int k = 0; k < 2; ++k) {
        const TarnBurstRecord &b = s.bursts[static_cast<size_t>(k)];
        EXPECT_EQ(b.firstRow, expected[k].firstRow);
        EXPECT_EQ(b.lastRow, expected[k].lastRow);
        EXPECT_EQ(b.firstFrame, expected[k].firstRow * kRowFrames);
        EXPECT_EQ(b.endFrame, (expected[k].lastRow + 1) * kRowFrames);
        EXPECT_DOUBLE_EQ(b.start, 2.0 + b.firstFrame * frameSeconds);
        EXPECT_DOUBLE_EQ(b.end, 2.0 + b.endFrame * frameSeconds);
        EXPECT_NEAR(b.lower, expected[k].lower * kBinWidth, 2 * kBinWidth);
        EXPECT_NEAR(b.upper, expected[k].upper * kBinWidth, 2 * kBinWidth);
        EXPECT_GT(b.aboveFloor, 8.0);
    }
}

// A row without data (all NaN: its frames were all zero) has no bands: the
// burst over rows 1 to 3 ends before row 2 and starts again after it; a
// spectrogram of no data has no bursts.
TEST(TarnFindBursts, RowsWithoutDataEndBursts)
{
    Spectrogram s;
    std::fill_n(s.levels.begin() + 2 * 1024, 1024, static_cast<float>(nan));
    TarnStatus status = TarnFindBursts(&s.request);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    ASSERT_EQ(s.found, 3);
    // Row 2 is blank, so rows 1 and 3 each become a burst of a single row; the burst over rows 4
    // and 5 is unchanged.
    const int rows[][2] = {{1, 1}, {3, 3}, {4, 5}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.bursts[static_cast<size_t>(k)].firstRow, rows[k][0]) << k;
        EXPECT_EQ(s.bursts[static_cast<size_t>(k)].lastRow, rows[k][1]) << k;
    }
    std::fill(s.levels.begin(), s.levels.end(), static_cast<float>(nan));
    status = TarnFindBursts(&s.request);
    EXPECT_EQ(status.code, TARN_OK) << status.message;
    // found still held 3 from the call before, so 0 has to have been written by this one.
    EXPECT_EQ(s.found, 0);
}

TEST(TarnFindBursts, CountsWithoutRoomAndRefusesWhatItCannotServe)
{
    {
        Spectrogram s;
        s.request.bursts = nullptr;
        s.request.capacity = 0;
        EXPECT_EQ(TarnFindBursts(&s.request).code, TARN_OK);
        EXPECT_EQ(s.found, 2);
        s.request.bursts = s.bursts.data();
        s.request.capacity = 1;
        // Reset so that the 2 expected below can only come from the refused call, which reports
        // the count even when the room is short.
        s.found = -1;
        const TarnStatus status = TarnFindBursts(&s.request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(s.found, 2);
        EXPECT_NE(std::strstr(status.message, "room for 1 bursts"), nullptr) << status.message;
    }
    EXPECT_EQ(TarnFindBursts(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);

    const struct {
        // Serves both as the trace's name and as the text the message must contain; a bad hop and
        // a bad frameSamples both answer with "hop".
        const char *what;
        void (*spoil)(Spectrogram &);
    } cases[] = {
        {"request's size", [](Spectrogram &s) { s.request.size = 8; }},
        {"burstCount", [](Spectrogram &s) { s.request.burstCount = nullptr; }},
        {"levels", [](Spectrogram &s) { s.request.levels = nullptr; }},
        {"row count", [](Spectrogram &s) { s.request.rowCount = 0; }},
        {"fewer frames", [](Spectrogram &s) { s.request.frames = kRows - 1; }},
        {"hop", [](Spectrogram &s) { s.request.hop = 0; }},
        {"hop", [](Spectrogram &s) { s.request.frameSamples = -1; }},
        {"sample rate", [](Spectrogram &s) { s.request.sampleRate = nan; }},
        {"start time", [](Spectrogram &s) { s.request.startTime = std::numeric_limits<double>::infinity(); }},
        {"bin width", [](Spectrogram &s) { s.request.binWidth = 0.0; }},
        {"capacity", [](Spectrogram &s) { s.request.capacity = -1; }},
        {"false-alarm", [](Spectrogram &s) { s.request.falseAlarmRate = 1.0; }},
        {"row 4", [](Spectrogram &s) { s.levels[4 * 1024 + 17] = static_cast<float>(nan); }},
        {"32", [](Spectrogram &s) { s.request.count = 31; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case. The "row 4" case puts one NaN among finite levels, which is
        // refused, unlike a row that is NaN throughout.
        Spectrogram s;
        c.spoil(s);
        const TarnStatus status = TarnFindBursts(&s.request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(std::strstr(status.message, c.what), nullptr) << status.message;
        // These requests are refused without a count being written, unlike the one short of room
        // above.
        EXPECT_EQ(s.found, -1);
        // Records start zeroed, and the first burst found would end at row 3, so 0 means nothing
        // was written.
        EXPECT_EQ(s.bursts[0].lastRow, 0);
    }
}

} // namespace
