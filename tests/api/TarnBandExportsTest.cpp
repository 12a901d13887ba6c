// TarnFindBands: its records as ShowFFT takes them, and what it does with
// requests it cannot serve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnBandScene.h"

namespace {

// Runs TarnFindBands on a synthetic spectrum whose band edges are known in bins, then checks the
// returned status, count and arrays against them. Fixture owns the spectrum, the output arrays and
// a request pointing at both, so a test changes a field or a level, makes the call and reads the
// results from the same object. Outputs that must stay untouched are preset to -1, which tells an
// entry left alone from one that was written. Positions are laid out in bins and become
// frequencies through the bin width, 250 per bin.
constexpr double kBinWidth = 250.0;

// The request holds raw pointers into this object's own vectors and to found. A copied Fixture
// would still point at the original's members, and a vector that reallocates would leave a stale
// pointer behind; changing elements in place is fine.
struct Fixture {
    std::vector<float> levels;
    std::vector<TarnSignalRecord> records;
    std::vector<TarnBandRecord> bands;
    int32_t found = -1;
    // Zero-initialised, so the fields the constructor leaves alone, among them falseAlarmRate,
    // maxHold and occupancy, stay 0 or null. The calls expected to succeed run with that rate of
    // 0.
    TarnFindBandsRequest request{};

    Fixture()
    {
        TarnBandScene::Scene scene;
        scene.power = 11;
        // Centre, width and dB over the floor, in bins: 400 and 40 give the edges 380 and 420,
        // 1300 and 120 give 1240 and 1360.
        scene.bands = {{400.0, 40.0, 15.0}, {1300.0, 120.0, 12.0, 0.3}};
        scene.carriers = {{900.0, 30.0}};
        levels = TarnBandScene::Spectrum(scene);
        // Eight entries for three expected results leave spare ones, whose -1 shows whether the
        // call wrote past its count.
        records.assign(8, TarnSignalRecord{-1, -1, -1});
        bands.resize(8);
        request.size = sizeof request;
        request.levels = levels.data();
        request.count = static_cast<int32_t>(levels.size());
        request.frameCount = scene.frames;
        request.binWidth = kBinWidth;
        request.records = records.data();
        request.bands = bands.data();
        request.capacity = 8;
        request.bandCount = &found;
    }
};

TEST(FindBandsExport, RecordsGiveTheViewTheBandsEdges)
{
    Fixture f;
    const TarnStatus status = TarnFindBands(&f.request);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    EXPECT_STREQ(status.message, "");
    ASSERT_EQ(f.found, 3);
    // Edges in bins, by rising frequency: the carrier at 900 has no width and comes back between
    // the two wider bands.
    const double truth[3][2] = {{380.0, 420.0}, {900.0, 900.0}, {1240.0, 1360.0}};
    for (int k = 0; k < 3; ++k) {
        const TarnSignalRecord &r = f.records[k];
        const TarnBandRecord &b = f.bands[k];
        // The view's interval: centre - bandwidth * 0.5 up to that + bandwidth.
        const double viewLow = r.centre - r.bandwidth * 0.5;
        // With edges at exactly 380 and 420 bins, lower is 95000 and upper 105000, so the record
        // has to hold centre 100000 and bandwidth 10000: 100000 - 5000 is 95000, and adding 10000
        // gives 105000.
        EXPECT_DOUBLE_EQ(viewLow, b.lower);
        EXPECT_DOUBLE_EQ(viewLow + r.bandwidth, b.upper);
        EXPECT_EQ(r.level, b.aboveFloor);
        // Two bins of tolerance, but 20 for the third band, the only one whose scene entry has a
        // fourth value.
        EXPECT_NEAR(b.lower / kBinWidth, truth[k][0], 2.0 + (k == 2 ? 18.0 : 0.0)) << k;
        EXPECT_NEAR(b.upper / kBinWidth, truth[k][1], 2.0 + (k == 2 ? 18.0 : 0.0)) << k;
        EXPECT_GE(b.peakLevel, b.meanLevel);
        EXPECT_GT(b.meanLevel, b.floorLevel);
    }
    EXPECT_NEAR(f.bands[0].aboveFloor, 15.0, 1.0);
    EXPECT_NEAR(f.bands[2].aboveFloor, 12.0, 1.0);
    // Records stay sorted, so a view's selection index is the band's number.
    EXPECT_LT(f.records[0].centre, f.records[1].centre);
    EXPECT_LT(f.records[1].centre, f.records[2].centre);
    EXPECT_EQ(f.records[3].centre, -1.0) << "written beyond the bands found";
}

// The occupancy: the -20 dB width and the 99 % width lie inside each band's
// edges, around its middle; a request as short as the ones before the
// occupancy existed is served without touching the memory where it would be.
TEST(FindBandsExport, OccupancyOfEachBandAndNoneForAnOlderRequest)
{
    Fixture f;
    std::vector<TarnBandOccupancy> occupancy(8, TarnBandOccupancy{-1, -1, -1, -1, -1});
    f.request.occupancy = occupancy.data();
    ASSERT_EQ(TarnFindBands(&f.request).code, TARN_OK);
    ASSERT_EQ(f.found, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const TarnBandRecord &b = f.bands[k];
        const TarnBandOccupancy &o = occupancy[k];
        EXPECT_LE(b.lower, o.lower20);
        EXPECT_LE(o.lower20, o.upper20);
        EXPECT_LE(o.upper20, b.upper);
        EXPECT_LE(b.lower, o.occupiedLower);
        EXPECT_LT(o.occupiedLower, o.occupiedUpper);
        EXPECT_LE(o.occupiedUpper, b.upper);
        EXPECT_DOUBLE_EQ(o.centre, 0.5 * (o.lower20 + o.upper20));
        // Flat and symmetric bands: their emitter's frequency is their middle.
        EXPECT_NEAR(o.centre, b.centre, 2.0 * kBinWidth);
    }
    // The sharp 40-bin band holds its power within its edges, the carrier within its main lobe.
    EXPECT_NEAR((occupancy[0].occupiedUpper - occupancy[0].occupiedLower) / kBinWidth, 40.0, 3.0);
    EXPECT_LT((occupancy[1].upper20 - occupancy[1].lower20) / kBinWidth, 4.0);
    EXPECT_EQ(occupancy[3].centre, -1.0) << "written beyond the bands found";

    Fixture older;
    // The copy keeps older's pointers, so this call's count arrives in older.found.
    TarnFindBandsRequest shorter = older.request;
    shorter.size = offsetof(TarnFindBandsRequest, occupancy);
    // Set although the size excludes it: if the call followed this pointer, the -1s refilled below
    // would be overwritten.
    shorter.occupancy = occupancy.data();
    // The first call wrote its results here, so the marks have to be put back before the second.
    std::fill(occupancy.begin(), occupancy.end(), TarnBandOccupancy{-1, -1, -1, -1, -1});
    ASSERT_EQ(TarnFindBands(&shorter).code, TARN_OK);
    EXPECT_EQ(older.found, 3);
    EXPECT_EQ(occupancy[0].centre, -1.0) << "a field beyond the request's size was read";
}

// With a max hold the -20 dB widths are measured on it over its own floor:
// a hold that is the mean lifted by a constant gives the same widths, and one
// that is not a number is refused.
TEST(FindBandsExport, MaxHoldSetsTheWidthsOverItsOwnFloor)
{
    Fixture plain;
    std::vector<TarnBandOccupancy> expected(8);
    plain.request.occupancy = expected.data();
    ASSERT_EQ(TarnFindBands(&plain.request).code, TARN_OK);

    Fixture held;
    std::vector<TarnBandOccupancy> occupancy(8);
    // Starts as a copy of the levels, so after the lift each value differs from its mean by the
    // same 7.5 dB, and so does the floor beneath it.
    std::vector<float> hold(held.levels);
    for (float &value : hold)
        value += 7.5f;
    held.request.occupancy = occupancy.data();
    held.request.maxHold = hold.data();
    ASSERT_EQ(TarnFindBands(&held.request).code, TARN_OK);
    // The loop below is bounded by held.found, so equal counts also keep both arrays' entries
    // paired band by band.
    ASSERT_EQ(held.found, plain.found);
    for (int k = 0; k < held.found; ++k) {
        // The tolerance is 1.0 in frequency, 1/250 of a bin: room for the float rounding of the
        // lift, not for an edge moved by a bin.
        EXPECT_NEAR(occupancy[k].lower20, expected[k].lower20, 1.0) << k;
        EXPECT_NEAR(occupancy[k].upper20, expected[k].upper20, 1.0) << k;
    }

    // Changed in place, so the request's maxHold pointer still holds; the message must name this
    // zero-based index.
    hold[17] = std::nanf("");
    const TarnStatus status = TarnFindBands(&held.request);
    EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_NE(std::string(status.message).find("max hold value 17"), std::string::npos) << status.message;
}

TEST(FindBandsExport, CountOnlyWithoutArrays)
{
    Fixture f;
    // Null arrays go with a capacity of 0. That asks for the count alone and succeeds, whereas a
    // capacity of 2 for three bands is refused below.
    f.request.records = nullptr;
    f.request.bands = nullptr;
    f.request.capacity = 0;
    EXPECT_EQ(TarnFindBands(&f.request).code, TARN_OK);
    EXPECT_EQ(f.found, 3);
}

// Every refusal: a status with a message, nothing written into the arrays.
TEST(FindBandsExport, RefusesBadRequestsWithAMessage)
{
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // Fixture to spoil as its argument.
        void (*spoil)(Fixture &);
        const char *fragment;
    };
    const Case cases[] = {
        {"short size", [](Fixture &f) { f.request.size = 8; }, "size"},
        {"null levels", [](Fixture &f) { f.request.levels = nullptr; }, "NULL"},
        {"null count output", [](Fixture &f) { f.request.bandCount = nullptr; }, "bandCount"},
        {"count zero", [](Fixture &f) { f.request.count = 0; }, "at least 32"},
        {"count tiny", [](Fixture &f) { f.request.count = 5; }, "at least 32"},
        {"count negative", [](Fixture &f) { f.request.count = -7; }, "at least 32"},
        {"frames zero", [](Fixture &f) { f.request.frameCount = 0; }, "frame count"},
        {"frames negative", [](Fixture &f) { f.request.frameCount = -1; }, "frame count"},
        {"bin width zero", [](Fixture &f) { f.request.binWidth = 0.0; }, "bin width"},
        {"bin width negative", [](Fixture &f) { f.request.binWidth = -1.0; }, "bin width"},
        {"bin width NaN", [](Fixture &f) { f.request.binWidth = std::nan(""); }, "bin width"},
        {"bin width infinite", [](Fixture &f) { f.request.binWidth = INFINITY; }, "bin width"},
        {"level NaN", [](Fixture &f) { f.levels[100] = std::nanf(""); }, "level 100"},
        {"level infinite", [](Fixture &f) { f.levels[7] = -INFINITY; }, "level 7"},
        {"false alarms 1", [](Fixture &f) { f.request.falseAlarmRate = 1.0; }, "false-alarm"},
        {"false alarms negative", [](Fixture &f) { f.request.falseAlarmRate = -0.1; }, "false-alarm"},
        {"capacity negative", [](Fixture &f) { f.request.capacity = -1; }, "capacity"},
        {"capacity too small", [](Fixture &f) { f.request.capacity = 2; }, "room for 2 bands, but 3"},
    };
    for (const Case &c : cases) {
        // A new Fixture for each case, so one case's fault cannot cause the next one's refusal.
        Fixture f;
        c.spoil(f);
        const TarnStatus status = TarnFindBands(&f.request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT) << c.name;
        EXPECT_NE(std::string(status.message).find(c.fragment), std::string::npos) << c.name << ": " << status.message;
        EXPECT_EQ(f.records[0].centre, -1.0) << c.name;
        // The one refusal here that is checked for a count: the search has to finish before the
        // room can be found too small.
        if (std::string(c.name) == "capacity too small") {
            EXPECT_EQ(f.found, 3) << "the count tells the caller how much room to make";
        }
    }
    EXPECT_EQ(TarnFindBands(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

} // namespace
