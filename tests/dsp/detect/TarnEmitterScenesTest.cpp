// Emitters synthesised in time, sample by sample, over a white Gaussian floor:
// TarnCalcSpectrum averages the recording as it averages any other, and
// TarnFindBands must make one report of each transmitter, with everything it
// puts on the air (keying sidebands, both tones, a DC null, phase-noise
// skirts) inside it, and no report of noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnEmitterSynthesis.h"

namespace {

using TarnEmitterSynthesis::kPi;
using TarnEmitterSynthesis::Random;
using TarnEmitterSynthesis::Samples;

constexpr int kPower = 12;
constexpr int kBins = 1 << kPower;
constexpr int kFrames = 100;
constexpr double kFloorPower = 1e-4;  // the floor's power per sample: -40 dB of full scale
constexpr uint32_t kSeed = 1;

// A spectrum position (bins from the first value, the lowest frequency) in
// cycles per sample.
double Cycles(double position) { return (position - kBins / 2) / kBins; }

// The amplitude of an emitter whose power per sample lies db above the floor's.
// A tone of 0 dB has 33 dB more power than the floor in its bin (the
// window's coherent gain squared over its noise bandwidth, times the 4096
// bins), 2.5 dB more than that in a mean of dB levels.
double Amplitude(double db) { return std::sqrt(kFloorPower * std::pow(10.0, db / 10.0)); }

using Emitter = std::function<void(Samples &, Random &)>;

// A carrier whose phase takes a random step of `step` radians RMS per sample
// (a Lorentzian line: phase-noise skirts); 0: a clean tone.
Emitter Carrier(double position, double db, double step = 0.0)
{
    return [=](Samples &x, Random &random) {
        TarnEmitterSynthesis::AddTone(x, 0, x.size(), random, Cycles(position), Amplitude(db), step);
    };
}

// A carrier keyed on and off by random bits of bitSamples samples, with
// rectangular keying; db is its power while on.
Emitter OnOffKeyed(double position, double db, int bitSamples)
{
    return [=](Samples &x, Random &random) {
        TarnEmitterSynthesis::AddOnOffKeyed(x, 0, x.size(), random, Cycles(position), Amplitude(db), bitSamples);
    };
}

// Continuous-phase 2-FSK: random bits of bitSamples samples on the tones
// deviation bins either side of centre.
Emitter FrequencyShiftKeyed(double centre, double deviation, double db, int bitSamples)
{
    return [=](Samples &x, Random &random) {
        TarnEmitterSynthesis::AddFrequencyShiftKeyed(x, 0, x.size(), random, Cycles(centre),
                                                     deviation / kBins, Amplitude(db), bitSamples);
    };
}

// OFDM symbols of 64 subcarriers, 52 of them carrying random QPSK and the
// centre one empty, synthesised 4 times oversampled (256 samples, the
// subcarriers 16 bins apart) with a cyclic prefix of a quarter: 53/256 of the
// span around centre.
Emitter Ofdm(double centre, double db)
{
    return [=](Samples &x, Random &random) {
        constexpr int kSize = 256;
        constexpr int kPrefix = 64;
        constexpr int kUsed = 26;  // subcarriers each side of the empty centre
        std::vector<std::complex<double>> turn(kSize);
        for (int m = 0; m < kSize; ++m)
            turn[m] = std::polar(1.0, 2.0 * kPi * m / kSize);
        const double c = Amplitude(db) / std::sqrt(2.0 * kUsed * 2.0);  // (+-c +-jc): 2c^2 on each of 52 subcarriers
        const double w = 2.0 * kPi * Cycles(centre);
        std::vector<std::complex<double>> symbol(kSize);
        std::vector<std::complex<double>> data(2 * kUsed);
        for (std::size_t start = 0; start < x.size(); start += kSize + kPrefix) {
            for (std::complex<double> &d : data)
                d = {random.Bit() ? c : -c, random.Bit() ? c : -c};
            for (int n = 0; n < kSize; ++n) {
                std::complex<double> s = 0.0;
                for (int k = 1; k <= kUsed; ++k) {
                    s += data[k - 1] * turn[(k * n) % kSize];
                    s += data[kUsed + k - 1] * turn[((kSize - k) * n) % kSize];
                }
                symbol[n] = s;
            }
            for (int i = 0; i < kSize + kPrefix && start + i < x.size(); ++i) {
                const std::size_t n = start + i;
                x[n] += symbol[(i + kSize - kPrefix) % kSize] * std::polar(1.0, w * static_cast<double>(n));
            }
        }
    };
}

// A linear sweep from one position to another, repeated every period
// samples, its phase continuous.
Emitter Chirp(double from, double to, int period, double db)
{
    return [=](Samples &x, Random &random) {
        TarnEmitterSynthesis::AddChirp(x, 0, x.size(), random, Cycles(from), Cycles(to), period, Amplitude(db));
    };
}

// Complex white noise through a Blackman-windowed sinc low-pass, shifted to
// centre: flat over width bins (half its amplitude at the edges, the
// transition about 90 bins wide), level dB above the floor there.
Emitter NoiseBand(double centre, double width, double level)
{
    return [=](Samples &x, Random &random) {
        constexpr int kTaps = 255;
        const double cutoff = 0.5 * width / kBins;
        std::vector<double> h(kTaps);
        double sum = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            const double t = k - (kTaps - 1) / 2.0;
            const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * t) / (kPi * t);
            const double u = 2.0 * kPi * k / (kTaps - 1);
            h[k] = sinc * (0.42 - 0.5 * std::cos(u) + 0.08 * std::cos(2.0 * u));
            sum += h[k];
        }
        const double input = std::sqrt(kFloorPower * (std::pow(10.0, level / 10.0) - 1.0));
        for (double &v : h)
            v *= input / sum;
        const double w = 2.0 * kPi * Cycles(centre);
        // Twice the taps: line[p + k] is the input k samples back.
        std::vector<std::complex<double>> line(2 * kTaps);
        int p = 0;
        for (long n = -(kTaps - 1); n < static_cast<long>(x.size()); ++n) {
            p = (p == 0 ? kTaps : p) - 1;
            line[p] = line[p + kTaps] = random.Gaussian();
            if (n < 0)
                continue;
            std::complex<double> y = 0.0;
            for (int k = 0; k < kTaps; ++k)
                y += h[k] * line[p + k];
            x[n] += y * std::polar(1.0, w * static_cast<double>(n));
        }
    };
}

// A band 25 dB up with its modulation's lines every 50 bins from 100 to 350
// bins out on either side (the one 200 bins out missing), 18 dB over the
// floor in their bins nearest the band, 9 dB farthest, and a spur of 18 dB
// 2000 bins away.
std::vector<Emitter> LineSpectrum()
{
    std::vector<Emitter> e = {NoiseBand(1500.0, 60.0, 25.0), Carrier(3500.0, -15.0)};
    for (int k = 2; k <= 7; ++k)
        for (double side : {-1.0, 1.0})
            if (k != 4)
                e.push_back(Carrier(1500.3 + side * 50.0 * k, -15.0 - 1.8 * (k - 2)));
    return e;
}

struct Report {
    TarnBandRecord band;
    TarnBandOccupancy occupancy;
    bool Covers(double position) const { return band.lower <= position && position <= band.upper; }
};

std::string Describe(const std::vector<Report> &reports)
{
    std::string text = std::to_string(reports.size()) + " reports:";
    char line[256];
    for (const Report &r : reports) {
        std::snprintf(line, sizeof line,
                      "\n  [%.1f, %.1f] -20 dB [%.1f, %.1f] (middle %.1f) 99 %% [%.1f, %.1f]"
                      " peak %.1f dB, %.1f dB above the floor at %.1f dB",
                      r.band.lower, r.band.upper, r.occupancy.lower20, r.occupancy.upper20, r.occupancy.centre,
                      r.occupancy.occupiedLower, r.occupancy.occupiedUpper, r.band.peakLevel, r.band.aboveFloor,
                      r.band.floorLevel);
        text += line;
    }
    return text;
}

// The reports of a recording's averaged spectrum, positions in bins; with
// hold, their -20 dB widths on its max hold, as the tool measures them.
std::vector<Report> Find(const void *samples, std::size_t bytes, const char *datatype, int power, bool hold = false)
{
    TarnSpectrumRequest request = {};
    request.size = sizeof request;
    request.samples = samples;
    request.sampleBytes = bytes;
    request.datatype = datatype;
    request.power = power;
    request.frameCount = -1;
    request.flags = hold ? TARN_SPECTRUM_HOLD : 0;
    TarnSpectrumResult result = {};
    result.size = sizeof result;
    const TarnStatus computed = TarnCalcSpectrum(&request, &result);
    EXPECT_EQ(computed.code, TARN_OK) << computed.message;
    if (computed.code != TARN_OK)
        return {};
    const int count = result.count;
    std::vector<TarnBandRecord> bands(TARN_MAX_BANDS(count));
    std::vector<TarnBandOccupancy> occupancy(bands.size());
    int32_t found = 0;
    TarnFindBandsRequest find = {};
    find.size = sizeof find;
    find.levels = result.levels;
    find.count = count;
    find.frameCount = static_cast<int32_t>(result.framesAveraged);
    find.binWidth = 1.0;
    find.bands = bands.data();
    find.occupancy = occupancy.data();
    find.capacity = static_cast<int32_t>(bands.size());
    find.bandCount = &found;
    find.maxHold = result.maxHold;
    const TarnStatus status = TarnFindBands(&find);
    freeBuffer(result.levels);
    if (result.maxHold != nullptr)
        freeBuffer(result.maxHold);
    if (result.minHold != nullptr)
        freeBuffer(result.minHold);
    EXPECT_EQ(status.code, TARN_OK) << status.message;
    std::vector<Report> reports;
    for (int k = 0; status.code == TARN_OK && k < found; ++k)
        reports.push_back({bands[k], occupancy[k]});
    return reports;
}

struct Scene {
    const char *name;
    std::vector<Emitter> emitters;
    std::function<void(const std::vector<Report> &)> check;
    int frames = kFrames;
};

void PrintTo(const Scene &scene, std::ostream *out) { *out << scene.name; }

class EmitterScenes : public ::testing::TestWithParam<Scene>
{
};

// The scene's recording as cf32_le values.
std::vector<float> Record(const Scene &scene)
{
    Random random(kSeed);
    Samples x(static_cast<std::size_t>(kBins) * scene.frames);
    const double floor = std::sqrt(kFloorPower);
    for (std::complex<double> &s : x)
        s = floor * random.Gaussian();
    for (const Emitter &emit : scene.emitters)
        emit(x, random);
    std::vector<float> values;
    values.reserve(2 * x.size());
    for (const std::complex<double> &s : x) {
        values.push_back(static_cast<float>(s.real()));
        values.push_back(static_cast<float>(s.imag()));
    }
    return values;
}

TEST_P(EmitterScenes, ReportsEachTransmitterOnce)
{
    const Scene &scene = GetParam();
    const std::vector<float> values = Record(scene);
    const std::vector<Report> reports = Find(values.data(), values.size() * sizeof(float), "cf32_le", kPower);
    SCOPED_TRACE(Describe(reports));
    scene.check(reports);
}

class EmitterScenesAtEveryPower : public ::testing::TestWithParam<Scene>
{
};

// The same transmitters at every resolution from the one --power auto picks
// for the recording (the finest that averages 32 frames: 2^13 bins of
// kBins * 100 samples) down to 2^8: as many reports at each, each one's
// frequency (its -20 dB middle) within a bin of the coarser resolution of
// the one before, and its band there holding it.
TEST_P(EmitterScenesAtEveryPower, ReportsTheSameTransmittersAtEveryResolution)
{
    const Scene &scene = GetParam();
    const std::vector<float> values = Record(scene);
    int autoPower = 20;
    while ((static_cast<std::size_t>(1) << autoPower) * 32 > values.size() / 2)
        --autoPower;
    std::string table;
    std::vector<std::vector<Report>> found;
    char line[160];
    for (int power = autoPower; power >= 8; --power) {
        std::vector<Report> reports = Find(values.data(), values.size() * sizeof(float), "cf32_le", power, true);
        // Positions in bins of kBins.
        const double scale = static_cast<double>(kBins) / (1 << power);
        table += "\n2^" + std::to_string(power) + ":";
        for (Report &r : reports) {
            for (double *x : {&r.band.lower, &r.band.upper, &r.occupancy.centre})
                *x *= scale;
            std::snprintf(line, sizeof line, " [%.1f, %.1f] at %.1f", r.band.lower, r.band.upper, r.occupancy.centre);
            table += line;
        }
        found.push_back(reports);
    }
    SCOPED_TRACE("positions in bins of 2^12:" + table);
    for (std::size_t p = 1; p < found.size(); ++p) {
        const std::vector<Report> &coarser = found[p];
        const std::vector<Report> &finer = found[p - 1];
        const double bin = static_cast<double>(kBins) / (1 << (autoPower - static_cast<int>(p)));
        ASSERT_EQ(coarser.size(), finer.size()) << "at 2^" << autoPower - static_cast<int>(p);
        for (std::size_t k = 0; k < coarser.size(); ++k) {
            EXPECT_NEAR(coarser[k].occupancy.centre, finer[k].occupancy.centre, bin) << "report " << k;
            EXPECT_TRUE(coarser[k].Covers(finer[k].occupancy.centre)) << "report " << k;
        }
    }
}

std::string SceneName(const ::testing::TestParamInfo<Scene> &info) { return info.param.name; }

// A 400-bin band 3.5 dB above the floor: one report with its edges.
void WideWeakBand(const std::vector<Report> &r)
{
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].band.lower, 1000.0, 40.0);
    EXPECT_NEAR(r[0].band.upper, 1400.0, 40.0);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, EmitterScenes,
    ::testing::Values(
        // A sweep over 600 bins every 30000 samples (4 dB up once averaged
        // in dB, as each frame holds 82 bins of it): one report covering the
        // sweep to within 1 %, reaching at most 5 % beyond it.
        Scene{"repeated_chirp",
              {Chirp(2400.0, 3000.0, 30000, 20.0)},
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 1u);
                  EXPECT_LE(r[0].band.lower, 2406.0);
                  EXPECT_GE(r[0].band.lower, 2370.0);
                  EXPECT_GE(r[0].band.upper, 2994.0);
                  EXPECT_LE(r[0].band.upper, 3030.0);
              }},
        // A carrier 53 dB over the floor in its bin, its Lorentzian line a
        // bin wide at half power and still 13 dB up 40 bins away, and a spur
        // 15 dB up 2000 bins off: the blocker with its skirts, and the spur.
        Scene{"blocker_skirts_and_spur",
              {Carrier(1000.4, 20.0, 0.04), Carrier(3000.0, -18.0)},
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 2u);
                  EXPECT_LE(r[0].band.lower, 1000.4 - 40.0);
                  EXPECT_GE(r[0].band.upper, 1000.4 + 40.0);
                  EXPECT_TRUE(r[1].Covers(3000.0));
              }},
        // Keying sidebands (nulls every 128 bins) far out: one report, its
        // -20 dB middle at the carrier (the carrier's line stands 37 dB up,
        // the keying spectrum's main lobe about 19 dB).
        Scene{"on_off_keying",
              {OnOffKeyed(2648.3, 10.0, 32)},
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 1u);
                  EXPECT_NEAR(r[0].occupancy.centre, 2648.3, 2.0);
              }},
        // Two tones 96 bins apart, modulation index 3.75: one report over
        // both, its -20 dB middle within a tenth of their distance of the
        // centre (the tones stand 31 dB up, the spectrum between them 9 dB).
        Scene{"two_tone_fsk",
              {FrequencyShiftKeyed(1548.0, 48.0, 10.0, 160)},
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 1u);
                  EXPECT_LE(r[0].band.lower, 1500.0);
                  EXPECT_GE(r[0].band.upper, 1596.0);
                  EXPECT_NEAR(r[0].occupancy.centre, 1548.0, 9.6);
              }},
        // Two flat channels of 240 bins, 15 dB up, meeting at 2620 where
        // each has half its amplitude (a 3 dB valley): two reports, parted
        // there.
        Scene{"touching_channels",
              {NoiseBand(2500.0, 240.0, 15.0), NoiseBand(2740.0, 240.0, 15.0)},
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 2u);
                  EXPECT_TRUE(r[0].Covers(2500.0));
                  EXPECT_TRUE(r[1].Covers(2740.0));
                  EXPECT_NEAR(r[0].band.upper, 2620.0, 10.0);
                  EXPECT_NEAR(r[1].band.lower, 2620.0, 10.0);
              }},
        // The same band averaged over 64 frames: the coarse floor may follow
        // a wide band only as far as the noise of its 16-bin block means
        // reaches, not a bin's.
        Scene{"wide_weak_band_64_frames", {NoiseBand(1200.0, 400.0, 3.5)}, WideWeakBand, 64},
        // 848 bins 15 dB above the floor with a 16-bin hole at the centre
        // (6 dB up): one report, not two flat tops parted at the hole.
        Scene{"ofdm_dc_null",
              {Ofdm(1700.0, 8.0)},
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 1u);
                  EXPECT_LT(r[0].band.lower, 1700.0 - 0.4 * 848);
                  EXPECT_GT(r[0].band.upper, 1700.0 + 0.4 * 848);
              }},
        Scene{"wide_weak_band", {NoiseBand(1200.0, 400.0, 3.5)}, WideWeakBand},
        // The band with its comb, and the spur.
        Scene{"line_spectrum",
              LineSpectrum(),
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 2u);
                  EXPECT_LE(r[0].band.lower, 1500.3 - 350.0);
                  EXPECT_GE(r[0].band.upper, 1500.3 + 350.0);
                  EXPECT_NEAR(r[0].occupancy.centre, 1500.0, 5.0);
                  EXPECT_TRUE(r[1].Covers(3500.0));
              }},
        // A band over three quarters of the span, 10 dB up: one report, not
        // taken for the floor.
        Scene{"band_over_most_of_the_span",
              {NoiseBand(1900.0, 3000.0, 10.0)},
              [](const std::vector<Report> &r) {
                  ASSERT_EQ(r.size(), 1u);
                  EXPECT_NEAR(r[0].band.lower, 400.0, 150.0);
                  EXPECT_NEAR(r[0].band.upper, 3400.0, 150.0);
              }}),
    SceneName);

INSTANTIATE_TEST_SUITE_P(
    Scenes, EmitterScenesAtEveryPower,
    ::testing::Values(Scene{"on_off_keying", {OnOffKeyed(2648.3, 10.0, 32)}, {}},
                      Scene{"two_tone_fsk", {FrequencyShiftKeyed(1548.0, 48.0, 10.0, 160)}, {}},
                      Scene{"blocker_skirts_and_spur", {Carrier(1000.4, 20.0, 0.04), Carrier(3000.0, -18.0)}, {}},
                      Scene{"ofdm_dc_null", {Ofdm(1700.0, 8.0)}, {}},
                      Scene{"line_spectrum", LineSpectrum(), {}}),
    SceneName);

// Noise as an 8-bit receiver records it, I and Q 15 LSB RMS about the type's
// zero (128), rounded: no report at 2^8, 2^10 or 2^12 bins (1024, 256 and
// 64 frames).
TEST(EmitterScenesNoise, QuantisedNoiseGivesNoReport)
{
    Random random(kSeed);
    std::vector<uint8_t> bytes(2u << 18);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(std::clamp(std::lround(128.0 + 15.0 * random.Normal()), 0L, 255L));
    for (int power : {8, 10, 12}) {
        const std::vector<Report> reports = Find(bytes.data(), bytes.size(), "cu8", power);
        EXPECT_TRUE(reports.empty()) << "power " << power << ": " << Describe(reports);
    }
}

} // namespace
