#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/detect/TarnBandDetector.h"
#include "dsp/core/TarnError.h"
#include "tests/dsp/TarnBandScene.h"

namespace {

using TarnBandScene::Band;
using TarnBandScene::Carrier;
using TarnBandScene::Scene;

TarnBandScene::Score Evaluate(const Scene &scene, std::vector<TarnDetectedBand> *out = nullptr)
{
    const std::vector<float> levels = TarnBandScene::Spectrum(scene);
    TarnBandDetector detector;
    const std::vector<TarnDetectedBand> bands =
        detector.Detect(levels.data(), static_cast<int>(levels.size()), scene.frames);
    std::vector<double> lowers, uppers;
    for (const TarnDetectedBand &b : bands) {
        lowers.push_back(b.lower);
        uppers.push_back(b.upper);
    }
    if (out)
        *out = bands;
    return TarnBandScene::Compare(TarnBandScene::TruthOf(scene), lowers, uppers);
}

struct Case {
    const char *name;
    Scene scene;
};

std::string Describe(const std::vector<TarnDetectedBand> &bands)
{
    std::string text;
    for (const TarnDetectedBand &b : bands)
        text += "[" + std::to_string(b.lower) + ", " + std::to_string(b.upper) + " @" +
                std::to_string(b.aboveFloor) + " dB] ";
    return text;
}

class KnownTruth : public ::testing::TestWithParam<Case>
{
};

// Every band and carrier found once, no false band, every edge within 2 bins
// plus the band's roll-off of the truth.
TEST_P(KnownTruth, FindsEveryBandOnceWithItsEdges)
{
    const Case &c = GetParam();
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Scene scene = c.scene;
        scene.seed = seed;
        std::vector<TarnDetectedBand> bands;
        const TarnBandScene::Score score = Evaluate(scene, &bands);
        const int truths = static_cast<int>(scene.bands.size() + scene.carriers.size());
        EXPECT_EQ(score.found, truths) << c.name << " seed " << seed << ": " << Describe(bands);
        EXPECT_EQ(score.falseBands, 0) << c.name << " seed " << seed << ": " << Describe(bands);
        EXPECT_EQ(score.edgesOutside, 0) << c.name << " seed " << seed << ": " << Describe(bands);
    }
}

Scene Make(std::vector<Band> bands, std::vector<Carrier> carriers = {}, double tilt = 0.0, double rolloff = 0.0,
           double depth = 0.0, int frames = 64)
{
    Scene scene;
    scene.bands = std::move(bands);
    scene.carriers = std::move(carriers);
    scene.tilt = tilt;
    scene.rolloffFraction = rolloff;
    scene.rolloffDepth = depth;
    scene.frames = frames;
    return scene;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownTruth,
    ::testing::Values(
        Case{"narrow", Make({{1000.3, 3.0, 10.0}, {3000.0, 12.0, 10.0}})},
        Case{"wide_weak", Make({{2048.0, 1000.0, 6.0}})},
        Case{"raised_cosine", Make({{1500.0, 200.0, 10.0, 0.35}, {2600.0, 40.0, 20.0, 0.5}})},
        Case{"carrier", Make({}, {{2500.4, 15.0}, {700.0, 30.0}})},
        Case{"adjacent_channels", Make({{1000.0, 60.0, 10.0}, {1068.0, 60.0, 10.0}, {2000.0, 30.0, 20.0},
                                        {2038.0, 30.0, 12.0}})},
        Case{"sloped_floor", Make({{700.0, 50.0, 10.0}, {3500.0, 50.0, 10.0}, {2000.0, 400.0, 10.0, 0.25}},
                                  {{1200.0, 20.0}}, 4.0, 0.08, 25.0)},
        Case{"noise_only", Make({})},
        Case{"noise_only_receiver", Make({}, {}, 4.0, 0.08, 25.0)},
        // Many frames: the spread is far smaller than the crest where the tilt
        // meets the roll-off, and than a wide, weak band, which must not pull
        // the floor's tilt nor be taken for a crest.
        Case{"wide_weak_sloped_many_frames", Make({{2200.0, 1000.0, 3.0}}, {}, 4.0, 0.08, 25.0, 256)},
        Case{"sloped_floor_many_frames",
             Make({{700.0, 50.0, 10.0}, {3500.0, 50.0, 10.0}, {2000.0, 400.0, 10.0, 0.25}}, {{1200.0, 20.0}}, 4.0,
                  0.08, 25.0, 1024)},
        Case{"noise_only_receiver_many_frames", Make({}, {}, 4.0, 0.08, 25.0, 1024)},
        // A band over three quarters of the span, between stretches of floor
        // at both ends, and a receiver whose roll-off over a fifth of the
        // span at either end leaves as wide a bottom: the band, and nothing.
        Case{"band_over_most_of_the_span", Make({{1900.0, 3000.0, 10.0, 0.05}})},
        Case{"noise_only_wide_rolloff", Make({}, {}, 0.0, 0.2, 30.0)},
        Case{"noise_only_wide_rolloff_many_frames", Make({}, {}, 2.0, 0.2, 30.0, 1024)},
        // Two raised-cosine bands 46 bins apart whose skirts touch: one run,
        // but two bands, each at its own level (the weaker one must not
        // vanish below half the stronger one's).
        Case{"skirts_touching", Make({{1500.0, 192.0, 28.0, 0.44}, {1660.0, 36.0, 21.7, 0.42}}, {}, 0.0, 0.0, 0.0, 32)},
        // Long skirts that noise cuts below the low threshold: the pieces cut
        // off belong to their bands.
        Case{"long_skirts", Make({{500.0, 232.0, 12.4, 0.46}, {1400.0, 232.0, 12.4, 0.46}, {2300.0, 232.0, 12.4, 0.46},
                                  {3200.0, 232.0, 12.4, 0.46}},
                                 {}, 0.0, 0.0, 0.0, 32)}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Two raised-cosine bands whose skirts cross above the floor, the valley
// between them deep below both (a scene of the accuracy tool's, with the
// noise that showed it): two bands, not pieces of one emitter.
TEST(BandDetectorValleys, DeepValleyBetweenFlatBandsParts)
{
    Scene scene = Make({{516.979, 128.747, 19.198, 0.421}, {638.980, 41.495, 14.579, 0.419}}, {}, 0.0, 0.0, 0.0, 32);
    scene.seed = 38;
    std::vector<TarnDetectedBand> bands;
    const TarnBandScene::Score score = Evaluate(scene, &bands);
    EXPECT_EQ(bands.size(), 2u) << Describe(bands);
    EXPECT_EQ(score.found, 2) << Describe(bands);
}

// Two emitters 25 dB up amid one comb of lines 12 dB up, every 50 bins
// from 200 bins below the first to 200 above the second: two reports, the
// lines shared out between them, neither emitter taken in by the other.
TEST(BandDetectorLineSpectra, EmittersInOneCombStayApart)
{
    Scene scene;
    scene.bands = {{1000.0, 40.0, 25.0}, {1600.0, 40.0, 25.0}};
    for (double at = 800.0; at <= 1800.0; at += 50.0)
        if (std::abs(at - 1000.0) > 40.0 && std::abs(at - 1600.0) > 40.0)
            scene.carriers.push_back({at + 0.3, 12.0});
    const std::vector<float> levels = TarnBandScene::Spectrum(scene);
    TarnBandDetector detector;
    const std::vector<TarnDetectedBand> bands = detector.Detect(levels.data(), static_cast<int>(levels.size()), scene.frames);
    ASSERT_EQ(bands.size(), 2u) << Describe(bands);
    EXPECT_LE(bands[0].lower, 800.3);
    EXPECT_GT(bands[0].upper, 1000.0);
    EXPECT_LT(bands[0].upper, 1600.0 - 20.0);
    EXPECT_GT(bands[1].lower, 1000.0 + 20.0);
    EXPECT_GE(bands[1].upper, 1800.3);
}

// Weak lines of a receiver, far above the noise of a fine spectrum of many
// frames but lost in a bin of a 256-bin one, are not reported; a line that a
// 256-bin spectrum shows too is. The weak lines stand out at the fine scale:
// without the coarse test each would be a carrier.
TEST(BandDetectorLineSpectra, LinesOnlyAFineTransformSeesAreNotReported)
{
    for (int power : {12, 14}) {
        Scene scene;
        scene.power = power;
        scene.frames = 128;
        const double bins = static_cast<double>(1 << power);
        for (int k = 1; k <= 6; ++k)
            scene.carriers.push_back({bins * k / 8.0 + 0.3, 4.0});
        scene.carriers.push_back({bins * 7 / 8.0 + 0.3, 20.0});
        const std::vector<float> levels = TarnBandScene::Spectrum(scene);
        TarnBandDetector detector;
        const std::vector<TarnDetectedBand> bands =
            detector.Detect(levels.data(), static_cast<int>(levels.size()), scene.frames);
        ASSERT_EQ(bands.size(), 1u) << "power " << power << ": " << Describe(bands);
        EXPECT_NEAR(0.5 * (bands[0].lower + bands[0].upper), bins * 7 / 8.0 + 0.3, 1.0) << "power " << power;
    }
}

// The table of the bins' level correlation holds what the window gives, bit
// for bit.
TEST(BandDetectorStatistics, CorrelationTableIsTheWindows)
{
    const auto derived = TarnBandDetector::DerivedLevelCorrelation();
    for (int d = 0; d <= TarnBandDetector::kMaxLag; ++d)
        EXPECT_EQ(TarnBandDetector::LevelCorrelation()[d], derived[d]) << "lag " << d;
}

// The mean of F frames' dB levels spreads by 5.57 dB / sqrt(F), and box means
// over neighbouring bins by the window's correlation: measured on noise.
TEST(BandDetectorStatistics, PredictedSpreadMatchesNoise)
{
    Scene scene;
    scene.frames = 16;
    const std::vector<float> levels = TarnBandScene::Spectrum(scene);
    for (int scale : {1, 4, 16}) {
        std::vector<double> means;
        for (std::size_t i = 0; i + scale <= levels.size(); i += scale) {
            double sum = 0.0;
            for (int k = 0; k < scale; ++k)
                sum += levels[i + k];
            means.push_back(sum / scale);
        }
        double mean = 0.0, square = 0.0;
        for (double m : means)
            mean += m;
        mean /= means.size();
        for (double m : means)
            square += (m - mean) * (m - mean);
        const double measured = std::sqrt(square / (means.size() - 1));
        const double predicted = TarnBandDetector::LevelSigma(16) * TarnBandDetector::ScaleFactor(scale);
        EXPECT_NEAR(measured / predicted, 1.0, 0.1) << "scale " << scale;
    }
}

TEST(BandDetectorInput, RefusesWhatItCannotUse)
{
    TarnBandDetector detector;
    std::vector<float> levels(64, -80.0f);
    const auto code = [&](const float *data, int count, int frames) {
        try {
            detector.Detect(data, count, frames);
            return TARN_OK;
        } catch (const TarnError &error) {
            return error.Code();
        }
    };
    EXPECT_EQ(code(levels.data(), 64, 10), TARN_OK);
    EXPECT_EQ(code(nullptr, 64, 10), TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(levels.data(), 0, 10), TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(levels.data(), TarnBandDetector::kMinCount - 1, 10), TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(levels.data(), 64, 0), TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(code(levels.data(), 64, -3), TARN_ERROR_INVALID_ARGUMENT);
    levels[17] = std::nanf("");
    EXPECT_EQ(code(levels.data(), 64, 10), TARN_ERROR_INVALID_ARGUMENT);
    levels[17] = -INFINITY;
    EXPECT_EQ(code(levels.data(), 64, 10), TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_THROW(TarnBandDetector(0.0), TarnError);
    EXPECT_THROW(TarnBandDetector(std::nan("")), TarnError);
}

// A detector keeps its buffers between calls, and nothing else: after
// spectra of other sizes and scenes, with and without a hold, each result
// and floor is bit for bit a fresh detector's.
TEST(BandDetectorReuse, ResultsDoNotDependOnEarlierCalls)
{
    struct Call {
        Scene scene;
        bool hold;
    };
    std::vector<Call> calls = {
        {Make({{700.0, 50.0, 10.0}, {3500.0, 50.0, 10.0}, {2000.0, 400.0, 10.0, 0.25}}, {{1200.0, 20.0}}, 4.0, 0.08,
              25.0),
         true},
        {Make({{300.0, 20.0, 15.0}}, {{800.0, 25.0}}), false},
        {Make({{1900.0, 3000.0, 10.0, 0.05}}), false},
        {Make({}, {}, 0.0, 0.2, 30.0, 1024), true},
    };
    calls[1].scene.power = 10;
    calls[3].scene.power = 13;
    TarnBandDetector reused;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const std::vector<float> levels = TarnBandScene::Spectrum(calls[c].scene);
        std::vector<float> hold(levels);
        for (std::size_t i = 0; i < hold.size(); ++i)
            hold[i] += 4.0f + static_cast<float>(i % 7);
        const float *maxHold = calls[c].hold ? hold.data() : nullptr;
        const int count = static_cast<int>(levels.size());
        TarnBandDetector fresh;
        const int frames = calls[c].scene.frames;
        const std::vector<TarnDetectedBand> expected = fresh.Detect(levels.data(), count, frames, maxHold);
        const std::vector<TarnDetectedBand> bands = reused.Detect(levels.data(), count, frames, maxHold);
        ASSERT_EQ(bands.size(), expected.size()) << "call " << c;
        for (std::size_t b = 0; b < bands.size(); ++b)
            EXPECT_EQ(std::memcmp(&bands[b], &expected[b], sizeof(TarnDetectedBand)), 0)
                << "call " << c << " band " << b;
        ASSERT_EQ(reused.Floor().size(), fresh.Floor().size()) << "call " << c;
        EXPECT_EQ(std::memcmp(reused.Floor().data(), fresh.Floor().data(), fresh.Floor().size() * sizeof(float)), 0)
            << "call " << c;
    }
}

} // namespace

// An emitter whose spectrum steps down from a strong part to a weak shoulder,
// with a null at the floor of 6 or 8 bins between (a 256-bin spectrum, 16
// bins a bin here, cannot show it): one report over both. Two flat bands as
// far apart stay two (adjacent_channels).
TEST(BandDetectorValleys, NullOnlyAFineTransformSeesKeepsOneEmitter)
{
    for (double hole : {6.0, 8.0})
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            Scene scene = Make({{470.0, 60.0, 14.0}, {550.0, 100.0, 8.0}, {625.0 + hole, 50.0, 6.0}}, {}, 0.0, 0.0,
                               0.0, 32);
            scene.seed = seed;
            std::vector<TarnDetectedBand> bands;
            Evaluate(scene, &bands);
            ASSERT_EQ(bands.size(), 1u) << "hole " << hole << " seed " << seed << ": " << Describe(bands);
            EXPECT_NEAR(bands[0].lower, 440.0, 3.0);
            EXPECT_NEAR(bands[0].upper, 650.0 + hole, 3.0);
        }
}
