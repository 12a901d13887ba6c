#pragma once

// Emitters synthesised in time, sample by sample, for the scene tests: each
// adds its complex samples to a stretch [first, end) of a recording.
// Frequencies are in cycles per sample (-0.5 to 0.5), amplitudes are of the
// complex envelope; mt19937 and the distributions spelled out here make the
// samples the same everywhere.

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace TarnEmitterSynthesis {

constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<std::complex<double>>;

// mt19937's sequence is the same everywhere, the standard distributions are
// not: these are spelled out.
class Random
{
public:
    explicit Random(std::uint32_t seed) : m_engine(seed) {}
    double Uniform() { return (m_engine() + 0.5) / 4294967296.0; }  // in (0, 1)
    bool Bit() { return (m_engine() >> 31) != 0; }
    double Normal() { return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(2.0 * kPi * Uniform()); }
    // Circular complex Gaussian of unit power.
    std::complex<double> Gaussian() { return std::polar(std::sqrt(-std::log(Uniform())), 2.0 * kPi * Uniform()); }

private:
    std::mt19937 m_engine;
};

// Complex white Gaussian noise of the given power per sample.
inline void AddNoise(Samples &x, std::size_t first, std::size_t end, Random &random, double power)
{
    const double a = std::sqrt(power);
    for (std::size_t n = first; n < end; ++n)
        x[n] += a * random.Gaussian();
}

// A carrier whose phase takes a random step of `step` radians RMS per sample
// (a Lorentzian line: phase-noise skirts); 0: a clean tone.
inline void AddTone(Samples &x, std::size_t first, std::size_t end, Random &random, double cycles, double amplitude,
                    double step = 0.0)
{
    const double w = 2.0 * kPi * cycles;
    double phase = 2.0 * kPi * random.Uniform();
    for (std::size_t n = first; n < end; ++n) {
        x[n] += std::polar(amplitude, phase);
        phase = std::remainder(phase + w + (step > 0.0 ? step * random.Normal() : 0.0), 2.0 * kPi);
    }
}

// A carrier keyed on and off by random bits of bitSamples samples, with
// rectangular keying.
inline void AddOnOffKeyed(Samples &x, std::size_t first, std::size_t end, Random &random, double cycles,
                          double amplitude, int bitSamples)
{
    const double w = 2.0 * kPi * cycles;
    const double phase = 2.0 * kPi * random.Uniform();
    bool on = false;
    for (std::size_t n = first; n < end; ++n) {
        if ((n - first) % static_cast<std::size_t>(bitSamples) == 0)
            on = random.Bit();
        if (on)
            x[n] += std::polar(amplitude, phase + w * static_cast<double>(n));
    }
}

// Continuous-phase 2-FSK: random bits of bitSamples samples on the tones
// `deviation` cycles either side of centre.
inline void AddFrequencyShiftKeyed(Samples &x, std::size_t first, std::size_t end, Random &random, double centre,
                                   double deviation, double amplitude, int bitSamples)
{
    double phase = 2.0 * kPi * random.Uniform();
    double w = 0.0;
    for (std::size_t n = first; n < end; ++n) {
        if ((n - first) % static_cast<std::size_t>(bitSamples) == 0)
            w = 2.0 * kPi * (centre + (random.Bit() ? deviation : -deviation));
        x[n] += std::polar(amplitude, phase);
        phase = std::remainder(phase + w, 2.0 * kPi);
    }
}

// Gaussian FSK: random bits of bitSamples samples whose frequency steps of
// +-deviation pass a Gaussian filter of bandwidth-time product bt, so that
// the frequency glides from one bit to the next.
inline void AddGaussianFsk(Samples &x, std::size_t first, std::size_t end, Random &random, double centre,
                           double deviation, double amplitude, int bitSamples, double bt = 0.5)
{
    const std::size_t count = end - first;
    std::vector<double> bits(count);
    double bit = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
        if (n % static_cast<std::size_t>(bitSamples) == 0)
            bit = random.Bit() ? 1.0 : -1.0;
        bits[n] = bit;
    }
    // The filter's impulse response: sigma = sqrt(ln 2) / (2 pi BT) bits, cut at 2 bits each side.
    const double sigma = std::sqrt(std::log(2.0)) / (2.0 * kPi * bt) * bitSamples;
    const int half = 2 * bitSamples;
    std::vector<double> h(static_cast<std::size_t>(2 * half + 1));
    double sum = 0.0;
    for (int k = -half; k <= half; ++k)
        sum += h[static_cast<std::size_t>(k + half)] = std::exp(-0.5 * (k / sigma) * (k / sigma));
    double phase = 2.0 * kPi * random.Uniform();
    for (std::size_t n = 0; n < count; ++n) {
        double d = 0.0;
        for (int k = -half; k <= half; ++k) {
            const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(n) + k;
            // The first and last bits held beyond the packet's ends.
            const std::size_t at = m < 0 ? 0 : (m >= static_cast<std::ptrdiff_t>(count) ? count - 1 : static_cast<std::size_t>(m));
            d += h[static_cast<std::size_t>(k + half)] * bits[at];
        }
        x[first + n] += std::polar(amplitude, phase);
        phase = std::remainder(phase + 2.0 * kPi * (centre + deviation * d / sum), 2.0 * kPi);
    }
}

// A linear sweep from one frequency to another, repeated every period
// samples, its phase continuous.
inline void AddChirp(Samples &x, std::size_t first, std::size_t end, Random &random, double from, double to,
                     int period, double amplitude)
{
    double phase = 2.0 * kPi * random.Uniform();
    for (std::size_t n = first; n < end; ++n) {
        const double u = static_cast<double>((n - first) % static_cast<std::size_t>(period)) / period;
        x[n] += std::polar(amplitude, phase);
        phase = std::remainder(phase + 2.0 * kPi * (from + u * (to - from)), 2.0 * kPi);
    }
}

} // namespace TarnEmitterSynthesis
