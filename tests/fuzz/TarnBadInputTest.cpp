// What the exported functions do with arguments outside the limits the
// header states, or with numbers no spectrum holds: NaN, infinities, negative
// counts, null arrays, sizes of zero and below. None of these is reported;
// each has one fixed outcome, which these tests pin down.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "api/TarnViewRegistry.h"
#include "tarnscope.h"
#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

namespace {

// Calls the exported functions with arguments outside their limits and pins the outcome of each.
// The CalcFFT tests share a small sample file that exists for one test at a time. The
// SignalDetecting tests use a synthetic spectrum with a single band and look at the record count,
// the records and the smoothed values, since the call changes the spectrum in place. The view
// tests create a widget through the C interface, find the control behind its handle in the
// registry, and read axis ranges, signal rectangles and reported indices from there.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- CalcFFT ----

// A small file of real samples that CalcFFT can open.
class BadInputCalcFFT : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run at the same time from writing
        // or deleting each other's file.
        path = (std::filesystem::temp_directory_path() / ("tarn-bad-input-" + std::to_string(getpid()))).string();
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Only the first three samples are set; the language fills the other 61 with zero. The 128
        // bytes make four complex frames of 8 or four real frames of 16.
        const std::int16_t samples[64] = {1000, -1000, 500};
        ASSERT_EQ(std::fwrite(samples, sizeof samples, 1, file), 1u);
        std::fclose(file);
    }
    void TearDown() override { std::filesystem::remove(path); }
    std::string path;
};

TEST_F(BadInputCalcFFT, DirectoryGivesNull)
{
    // fopen accepts a directory, but no read of it succeeds: no spectrum.
    const std::string dir = std::filesystem::temp_directory_path().string();
    for (bool isComplex : {false, true}) {
        EXPECT_EQ(CalcFFT(dir.c_str(), isComplex, 4, 2), nullptr) << "complex " << isComplex;
        // A regular file gives a spectrum of zeros for zero frames, so null here shows that the
        // directory is refused even when no frame is asked for.
        EXPECT_EQ(CalcFFT(dir.c_str(), isComplex, 4, 0), nullptr) << "complex " << isComplex << ", no frames";
    }
}

TEST_F(BadInputCalcFFT, NegativeFrameCountGivesZeros)
{
    for (int frames : {-1, std::numeric_limits<int32_t>::min()}) {
        // Power 3 with complex input gives 2^3 = 8 values, the number the loop below reads. The
        // file has non-zero samples in its first frame, so the zeros come from the count and not
        // from the data.
        float *spectrum = CalcFFT(path.c_str(), true, 3, frames);
        ASSERT_NE(spectrum, nullptr) << "frames " << frames;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(spectrum[i], 0.0f) << "frames " << frames << ", position " << i;
        freeBuffer(spectrum);
    }
}

TEST_F(BadInputCalcFFT, ExtremePowersGiveNull)
{
    // Shifting a 32-bit int by any of these amounts is undefined, so the power has to be refused
    // before a transform size is computed from it.
    for (int power : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 32})
        for (bool isComplex : {false, true})
            EXPECT_EQ(CalcFFT(path.c_str(), isComplex, power, 1), nullptr) << "power " << power;
}

// ---- SignalDetecting ----

// 1200 values: a floor at -100 dB with a band at -60 dB over [400, 700).
std::vector<float> OneBand()
{
    std::vector<float> s(1200, -100.0f);
    for (int i = 400; i < 700; ++i)
        s[i] = -60.0f;
    return s;
}

struct DetectCase
{
    const char *name;
    double binWidth;
    double threshold;
    int expectedRecords;
    // Compared only when a record was found, so in rows that expect none its value has no effect.
    bool finiteCentre;
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the namespace of
// DetectCase.
void PrintTo(const DetectCase &c, std::ostream *out)
{
    *out << c.name << " (bin width " << c.binWidth << ", threshold " << c.threshold << ")";
}

class BadInputSignalDetecting : public ::testing::TestWithParam<DetectCase>
{
};

TEST_P(BadInputSignalDetecting, NumbersOutsideAnySpectrum)
{
    const DetectCase &c = GetParam();
    std::vector<float> s = OneBand();
    std::vector<TarnSignalRecord> records(5, TarnSignalRecord{-1, -1, -1});
    // The table expects 0 or 1, so a call that never writes the count leaves -7 and fails the
    // comparison.
    int32_t count = -7;
    SignalDetecting(s.data(), static_cast<int32_t>(s.size()), c.binWidth, c.threshold, records.data(), &count);
    EXPECT_EQ(count, c.expectedRecords) << c.name;
    if (count > 0) {
        // Detection works on positions, so a NaN or infinite bin width still gives a record; only
        // the centre, position times width, stops being finite. Widths of 0 and -1 keep it finite.
        EXPECT_EQ(std::isfinite(records[0].centre), c.finiteCentre) << c.name << ": centre " << records[0].centre;
    }
    EXPECT_NE(s[400], -60.0f) << c.name << ": the spectrum is smoothed in any case";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BadInputSignalDetecting,
    ::testing::Values(
        // Every comparison with a NaN threshold is false: no edge is ever seen.
        DetectCase{"NaN threshold", 1.0, kNaN, 0, true},
        // An infinite threshold is never exceeded; minus infinity makes every
        // floor step a drop, so no rise is seen either.
        DetectCase{"infinite threshold", 1.0, kInf, 0, true},
        DetectCase{"minus infinite threshold", 1.0, -kInf, 0, true},
        // The positions are multiplied by the bin width, whatever it is.
        DetectCase{"NaN bin width", kNaN, 6.0, 1, false},
        DetectCase{"infinite bin width", kInf, 6.0, 1, false},
        DetectCase{"zero bin width", 0.0, 6.0, 1, true},
        DetectCase{"negative bin width", -1.0, 6.0, 1, true}),
    [](const ::testing::TestParamInfo<DetectCase> &info) {
        // GoogleTest accepts only letters, digits and underscores here, and the names must be
        // unique within the suite. "NaN threshold" becomes "NaN_threshold".
        std::string name;
        for (const char *p = info.param.name; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(BadInputSignalDetectingSpectrum, NaNInTheSpectrumBlanksItsWindowAndHidesTheBand)
{
    std::vector<float> s = OneBand();
    s[600] = std::numeric_limits<float>::quiet_NaN();
    std::vector<TarnSignalRecord> records(5);
    int32_t count = -7;
    SignalDetecting(s.data(), static_cast<int32_t>(s.size()), 1.0, 6.0, records.data(), &count);
    // The smoothed values within 49 positions of the NaN are NaN; the scan's
    // comparisons with them are false, so the band never closes.
    EXPECT_TRUE(std::isnan(s[551]) && std::isnan(s[649])) << "the moving average spreads the NaN over 99 values";
    // Position 550 averages 501 to 599 and position 650 averages 601 to 699, so neither window
    // holds the NaN. A plain running sum carried from one position to the next would fail here,
    // since a NaN once added cannot be subtracted out again.
    EXPECT_FALSE(std::isnan(s[550]) || std::isnan(s[650])) << "and no further";
    EXPECT_EQ(count, 0);
}

TEST(BadInputSignalDetectingSpectrum, NullSpectrumWritesOnlyTheRecordCount)
{
    TarnSignalRecord record{1, 2, 3};
    int32_t count = -7;
    SignalDetecting(nullptr, 1000, 1.0, 6.0, &record, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(record.centre, 1.0) << "no record is written";
}

TEST(BadInputSignalDetectingSpectrum, NullRecordsStillSmoothTheSpectrum)
{
    std::vector<float> s = OneBand();
    int32_t count = -7;
    SignalDetecting(s.data(), static_cast<int32_t>(s.size()), 1.0, 6.0, nullptr, &count);
    EXPECT_EQ(count, 0) << "no room, no record";
    // The window of position 400 covers 351 to 449: 49 floor values and 50 of the band, (-4900 -
    // 3000) / 99, about -79.8 dB.
    EXPECT_FLOAT_EQ(s[400], static_cast<float>((49 * -100.0 + 50 * -60.0) / 99)) << "smoothed all the same";
}

// ---- views ----

class BadInputView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view = CreateView(0, 400, 300);
        ASSERT_NE(view, nullptr);
        // A plain pointer that the fixture does not delete; it may be used only while the view
        // exists.
        control = TarnViewRegistry::Find(view);
        ASSERT_NE(control, nullptr);
        RegisterSelectIndexChanged(view, Record);
        // The list is static and outlives each fixture object, so entries of an earlier test have
        // to be dropped here.
        calls.clear();
    }
    void TearDown() override { DestoryView(view); }

    // Static because the callback is a plain function pointer that carries no object; the indices
    // therefore go to a static list.
    static void Record(int32_t index) { calls.push_back(index); }

    // A spectrum of 100 values with one signal [1000, 3000] in a band of 10 kHz.
    void ShowOneSignal()
    {
        const std::vector<float> data(100, -90.0f);
        const TarnSignalRecord record{2000.0, 2000.0, 10.0};
        // Complex data spans the whole bandwidth, here 0 to 10000; real data would span only half
        // of it.
        ShowFFT(view, data.data(), 100, true, 10000, 1000000, &record, 1);
    }

    int RectAreas() const { return control->SignalResults()->RectAreas().size(); }
    const TarnAxisData &X() const { return *control->AxisDataX(); }
    const TarnAxisData &Y() const { return *control->AxisDataY(); }

    TarnView *view = nullptr;
    TarnSpectrumControl *control = nullptr;
    static std::vector<int> calls;
};

std::vector<int> BadInputView::calls;

TEST_F(BadInputView, NegativeCountEmptiesLikeZero)
{
    ShowOneSignal();
    // The minimum is -90 - 35 = -125 dB at this point. The next call passes levels of 0 dB, which
    // would move the range if they were read.
    const double levelMin = Y().RangeMin();
    const std::vector<float> data(10, 0.0f);
    const TarnSignalRecord record{5.0, 1.0, 1.0};
    ShowFFT(view, data.data(), -10, false, 4000, 7, &record, 1);
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 0) << "no trace";
    EXPECT_EQ(RectAreas(), 0) << "the records of an empty spectrum are not read";
    EXPECT_EQ(Y().RangeMin(), levelMin) << "the level range stays";
    EXPECT_EQ(X().RangeMax(), 2000.0) << "the band is set all the same";
    EXPECT_EQ(control->BottomAxis()->StartFrequency(), 7u) << "and so is the start frequency";
}

TEST_F(BadInputView, NullDataEmptiesLikeZero)
{
    ShowOneSignal();
    const TarnSignalRecord record{5.0, 1.0, 1.0};
    ShowFFT(view, nullptr, 50, true, 4000, 0, &record, 1);
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 0);
    EXPECT_EQ(RectAreas(), 0);
}

TEST_F(BadInputView, NegativeOrMissingRecordsGiveNoSignals)
{
    const std::vector<float> data(100, -90.0f);
    const TarnSignalRecord record{2000.0, 2000.0, 10.0};
    ShowFFT(view, data.data(), 100, true, 10000, 0, &record, -1);
    EXPECT_EQ(RectAreas(), 0) << "negative record count";
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 100) << "the spectrum is shown";
    ShowFFT(view, data.data(), 100, true, 10000, 0, nullptr, 3);
    EXPECT_EQ(RectAreas(), 0) << "null records with a count";
}

TEST_F(BadInputView, NegativeBandwidthGivesANegativeSpan)
{
    const std::vector<float> data(8, -90.0f);
    ShowFFT(view, data.data(), 8, false, -5, 0, nullptr, 0);
    EXPECT_EQ(X().RangeMin(), 0.0);
    EXPECT_EQ(X().RangeMax(), -2.0) << "-5 / 2 truncates toward zero";
    // The lower end is raised to 0 and the upper one lowered to -2. Each end is clamped on its
    // own, so nothing puts them back in order.
    SetShowRangeX(view, -100.0, 100.0);
    EXPECT_EQ(X().ShowMin(), 0.0);
    EXPECT_EQ(X().ShowMax(), -2.0) << "clamped to the span, the pair stays reversed";
}

TEST_F(BadInputView, NaNInTheSpectrumCanMakeALevelBoundNaN)
{
    // A NaN that comes first stays the maximum; the next value replaces it as the minimum.
    std::vector<float> data(8, -90.0f);
    data[0] = std::numeric_limits<float>::quiet_NaN();
    ShowFFT(view, data.data(), 8, true, 1000, 0, nullptr, 0);
    EXPECT_EQ(Y().RangeMin(), -125.0) << "minimum -90 - 35";
    EXPECT_TRUE(std::isnan(Y().RangeMax()) && std::isnan(Y().ShowMax()));
    (void)control->grab();
    // A NaN later on is only the minimum until the next value replaces it.
    data[0] = -90.0f;
    // In the last place no later value can replace the NaN as the minimum, while the maximum does
    // not take it over, because a comparison with NaN is false.
    data[7] = std::numeric_limits<float>::quiet_NaN();
    ShowFFT(view, data.data(), 8, true, 1000, 0, nullptr, 0);
    EXPECT_TRUE(std::isnan(Y().RangeMin())) << "the last value NaN stays the minimum";
    EXPECT_EQ(Y().RangeMax(), -40.0) << "maximum -90 + 50";
}

TEST_F(BadInputView, InfiniteLevelsGiveInfiniteLevelBounds)
{
    std::vector<float> data(8, -90.0f);
    data[3] = std::numeric_limits<float>::infinity();
    data[5] = -std::numeric_limits<float>::infinity();
    ShowFFT(view, data.data(), 8, true, 1000, 0, nullptr, 0);
    EXPECT_EQ(Y().RangeMin(), -kInf);
    EXPECT_EQ(Y().RangeMax(), kInf);
    (void)control->grab(); // nothing to draw in an infinite range, and no crash
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 8) << "the values are shown as they are";
}

TEST_F(BadInputView, RecordsWithNonFiniteFieldsAreNotSelectedByFiniteFrequencies)
{
    const std::vector<float> data(100, -90.0f);
    // The edges are low = centre - bandwidth / 2 and high = low + bandwidth. A NaN in either field
    // makes both edges NaN, and an infinite centre gives [inf, inf]. An infinite bandwidth gives
    // low = -inf and high = -inf + inf = NaN, so even its own centre of 2000 is not inside.
    const TarnSignalRecord records[] = {{kNaN, 2000.0, 1.0}, {2000.0, kNaN, 1.0}, {kInf, 1.0, 1.0},
                                        {2000.0, kInf, 1.0}};
    ShowFFT(view, data.data(), 100, true, 10000, 0, records, 4);
    EXPECT_EQ(RectAreas(), 4) << "every record is kept";
    for (double f : {0.0, 1000.0, 2000.0, 5000.0, -kInf}) {
        calls.clear();
        SelectFrequence(view, f);
        // A selection reports exactly once, with -1 when no signal contains the frequency. The
        // list is emptied before each call so that its size counts this call alone.
        ASSERT_EQ(calls.size(), 1u) << "frequency " << f;
        EXPECT_EQ(calls[0], -1) << "frequency " << f;
    }
    // Only an infinite frequency lies in [inf, inf].
    calls.clear();
    SelectFrequence(view, kInf);
    EXPECT_EQ(calls, std::vector<int>{2});
    (void)control->grab();
}

TEST_F(BadInputView, SelectFrequenceWithNonFiniteFrequencyReportsNone)
{
    ShowOneSignal();
    for (double f : {kNaN, kInf, -kInf}) {
        calls.clear();
        SelectFrequence(view, f);
        ASSERT_EQ(calls.size(), 1u) << "frequency " << f;
        EXPECT_EQ(calls[0], -1) << "frequency " << f;
    }
}

struct RangeCase
{
    double low, high, expectedLow, expectedHigh;
};

TEST_F(BadInputView, SetShowRangeXClampsNonFiniteAndReversedPairs)
{
    ShowOneSignal(); // span 10000
    // The low end is only held to at least 0 and the high end to at most 10000; neither is
    // compared with the other. So (8000, 2000) and (inf, -inf) pass unchanged, (-5, -1) becomes
    // (0, -1), and a NaN is replaced by the span's own end.
    for (const RangeCase &c : {RangeCase{kNaN, kNaN, 0.0, 10000.0}, RangeCase{-kInf, kInf, 0.0, 10000.0},
                               RangeCase{kInf, -kInf, kInf, -kInf}, RangeCase{8000.0, 2000.0, 8000.0, 2000.0},
                               RangeCase{-5.0, -1.0, 0.0, -1.0}}) {
        SetShowRangeX(view, c.low, c.high);
        EXPECT_EQ(X().ShowMin(), c.expectedLow) << "low " << c.low << ", high " << c.high;
        EXPECT_EQ(X().ShowMax(), c.expectedHigh) << "low " << c.low << ", high " << c.high;
    }
}

TEST_F(BadInputView, ZeroAndNegativeSizesGiveAnEmptyWidget)
{
    for (int size : {0, -1, -1000}) {
        ResizeView(view, size, size);
        EXPECT_EQ(control->width(), 0) << "size " << size;
        EXPECT_EQ(control->height(), 0) << "size " << size;
        ShowOneSignal();
        (void)control->grab();
    }
    TarnView *tiny = CreateView(0, -3, 0);
    ASSERT_NE(tiny, nullptr) << "CreateView does not check its size";
    EXPECT_EQ(TarnViewRegistry::Find(tiny)->size(), QSize(0, 0));
    // TearDown destroys only the fixture's own view, so this second one has to be destroyed here.
    DestoryView(tiny);
}

TEST_F(BadInputView, RegisterOnADeadHandleIsIgnored)
{
    TarnView *other = CreateView(0, 100, 100);
    DestoryView(other);
    // The view is gone and only its handle value is left. Null from Find below shows that
    // registering did not enter the handle again.
    RegisterSelectIndexChanged(other, Record);
    EXPECT_EQ(TarnViewRegistry::Find(other), nullptr);
    EXPECT_EQ(control->SelectIndexCallback(), &BadInputView::Record) << "the live view keeps its callback";
}

} // namespace
