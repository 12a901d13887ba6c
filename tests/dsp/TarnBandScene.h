#pragma once

// Averaged spectra of known content for the band detector's tests and its
// accuracy measurement: complex Gaussian noise shaped in the frequency domain
// (bands with raised-cosine edges over a floor with a tilt and a receiver's
// roll-off at both ends) plus carriers, cut into Blackman-Harris windowed
// frames and averaged in dB exactly as CalcFFT averages them. Positions are
// bins of the resulting spectrum (0 = its first value, negative frequencies
// first), so the truth is known to a fraction of a bin.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/spectrum/TarnWindows.h"

namespace TarnBandScene {

struct Band {
    double centre;       // position
    double width;        // bins between the half-power edges
    double level;        // dB above the local floor
    double rolloff = 0;  // raised-cosine roll-off factor (0: sharp edges)
    double lower() const { return centre - 0.5 * width; }
    double upper() const { return centre + 0.5 * width; }
};

struct Carrier {
    double position;
    double level;  // dB of the carrier's power over the floor's power in one bin
};

struct Scene {
    int power = 12;
    int frames = 64;
    double tilt = 0.0;            // dB from the lowest to the highest frequency
    double rolloffFraction = 0.0; // of the span at each end over which the receiver falls
    double rolloffDepth = 0.0;    // dB it falls there
    std::vector<Band> bands;
    std::vector<Carrier> carriers;
    uint32_t seed = 1;
};

constexpr double kPi = 3.14159265358979323846;

// The receiver's gain in dB at position p of n.
inline double ReceiverDb(const Scene &scene, double p, int n)
{
    // The roll-off takes both ends to the same depth, so the band's two ends
    // meet without a step where the spectrum wraps round.
    const double u = p / n;
    const double tilt = scene.tilt * (u - 0.5);
    if (scene.rolloffFraction > 0.0) {
        const double edge = std::min(u, 1.0 - u) / scene.rolloffFraction;
        if (edge < 1.0) {
            const double r = 0.5 * (1.0 + std::cos(kPi * std::max(edge, 0.0)));
            return (1.0 - r) * tilt - r * scene.rolloffDepth;
        }
    }
    return tilt;
}

// Raised-cosine shape of a band at position p: 1 inside, 0 outside.
inline double BandShape(const Band &band, double p)
{
    const double d = std::abs(p - band.centre);
    const double half = 0.5 * band.width;
    const double a = band.rolloff * half;
    if (d <= half - a)
        return 1.0;
    if (d >= half + a)
        return 0.0;
    return 0.5 * (1.0 + std::cos(kPi * (d - (half - a)) / (2.0 * a)));
}

inline std::vector<float> Spectrum(const Scene &scene)
{
    const int n = 1 << scene.power;
    constexpr int kOversample = 8;  // synthesis blocks hold 8 frames: 1/8-bin resolution
    const int m = n * kOversample;
    std::mt19937 random(scene.seed);
    std::normal_distribution<double> normal(0.0, std::sqrt(0.5));
    std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);

    // Density per synthesis bin (position q / 8 of the spectrum, natural order).
    std::vector<double> scale(static_cast<std::size_t>(m));
    for (int q = 0; q < m; ++q) {
        const double p = static_cast<double>(q) / kOversample;
        double ratio = 1.0;
        for (const Band &band : scene.bands)
            ratio += (std::pow(10.0, band.level / 10.0) - 1.0) * BandShape(band, p);
        scale[q] = std::sqrt(ratio * std::pow(10.0, ReceiverDb(scene, p, n) / 10.0));
    }
    fftwf_complex *spectrum = fftwf_alloc_complex(m);
    fftwf_complex *block = fftwf_alloc_complex(m);
    fftwf_complex *frame = fftwf_alloc_complex(n);
    fftwf_complex *out = fftwf_alloc_complex(n);
    const fftwf_plan synth = fftwf_plan_dft_1d(m, spectrum, block, FFTW_BACKWARD, FFTW_ESTIMATE);
    const fftwf_plan analyse = fftwf_plan_dft_1d(n, frame, out, FFTW_FORWARD, FFTW_ESTIMATE);
    const std::unique_ptr<double[]> window(BlackmanHarrisWindow(n));

    std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
    // Unit power per synthesis coefficient: the unnormalised inverse transform
    // gives samples of variance m, scaled below to n.
    std::vector<double> carrierPhase(scene.carriers.size());
    for (double &ph : carrierPhase)
        ph = phase(random);
    for (int f = 0; f < scene.frames; ++f) {
        const int slot = f % kOversample;
        if (slot == 0) {
            for (int q = 0; q < m; ++q) {
                // Position q/8 of the shifted spectrum is natural frequency index q - m/2.
                const int k = (q + m / 2) % m;
                spectrum[k][0] = static_cast<float>(normal(random) * scale[q]);
                spectrum[k][1] = static_cast<float>(normal(random) * scale[q]);
            }
            fftwf_execute(synth);
        }
        for (int i = 0; i < n; ++i) {
            std::complex<double> x(block[slot * n + i][0], block[slot * n + i][1]);
            x /= std::sqrt(static_cast<double>(kOversample));
            const double t = static_cast<double>(f) * n + i;
            for (std::size_t c = 0; c < scene.carriers.size(); ++c) {
                const Carrier &carrier = scene.carriers[c];
                // The floor's samples have the variance n, so n^2 per bin of
                // the unwindowed transform; a carrier of amplitude a puts a^2 n^2 there.
                const double gain = std::pow(10.0, ReceiverDb(scene, carrier.position, n) / 20.0);
                const double a = gain * std::sqrt(std::pow(10.0, carrier.level / 10.0));
                const double w = 2.0 * kPi * (carrier.position - n / 2) / n;
                x += std::polar(a, w * t + carrierPhase[c]);
            }
            frame[i][0] = static_cast<float>(x.real() * window[i]);
            frame[i][1] = static_cast<float>(x.imag() * window[i]);
        }
        fftwf_execute(analyse);
        for (int i = 0; i < n; ++i) {
            const int k = (i + n / 2) % n;
            const double p = double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
            sum[i] += 10.0 * std::log10(std::max(p, 1e-30));
        }
    }
    fftwf_destroy_plan(synth);
    fftwf_destroy_plan(analyse);
    fftwf_free(spectrum);
    fftwf_free(block);
    fftwf_free(frame);
    fftwf_free(out);
    std::vector<float> levels(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        levels[i] = static_cast<float>(sum[i] / scene.frames);
    return levels;
}

// How a detection compares with a scene's truth. A found band overlaps
// exactly one detected band; a detected band that overlaps no truth is false.
struct Score {
    int found = 0;
    int missed = 0;
    int split = 0;             // truth overlapped by more than one detected band
    int falseBands = 0;
    std::vector<double> edgeErrors;   // bins, both edges of every found band
    std::vector<double> relativeErrors; // edge error / true width
    int edgesOutside = 0;      // errors beyond 2 bins plus the band's roll-off
};

struct Truth {
    double lower;
    double upper;
    double allowance;  // the band's own roll-off, bins
};

inline std::vector<Truth> TruthOf(const Scene &scene)
{
    std::vector<Truth> truth;
    for (const Band &band : scene.bands)
        truth.push_back({band.lower(), band.upper(), band.rolloff * 0.5 * band.width});
    for (const Carrier &carrier : scene.carriers)
        truth.push_back({carrier.position, carrier.position, 0.0});
    return truth;
}

// lowers/uppers: the detected bands' edges in positions.
inline Score Compare(const std::vector<Truth> &truth, const std::vector<double> &lowers,
                     const std::vector<double> &uppers)
{
    Score score;
    std::vector<int> hits(lowers.size(), 0);
    for (const Truth &t : truth) {
        int overlapping = 0;
        std::size_t which = 0;
        for (std::size_t d = 0; d < lowers.size(); ++d) {
            if (uppers[d] >= t.lower - 0.5 && lowers[d] <= t.upper + 0.5) {
                ++overlapping;
                which = d;
                ++hits[d];
            }
        }
        if (overlapping == 0) {
            ++score.missed;
            continue;
        }
        if (overlapping > 1) {
            ++score.split;
            continue;
        }
        ++score.found;
        const double width = std::max(t.upper - t.lower, 1.0);
        for (double error : {std::abs(lowers[which] - t.lower), std::abs(uppers[which] - t.upper)}) {
            score.edgeErrors.push_back(error);
            score.relativeErrors.push_back(error / width);
            if (error > 2.0 + t.allowance)
                ++score.edgesOutside;
        }
    }
    for (int h : hits)
        if (h == 0)
            ++score.falseBands;
    return score;
}

} // namespace TarnBandScene
