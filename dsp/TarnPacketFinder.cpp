#include "dsp/TarnPacketFinder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kJump = 4.0;             // gap lengths of two groups differ by this factor
constexpr double kInsideShare = 2.0;     // pauses inside packets: at least twice those between
constexpr double kLongGap = 5e-3;         // one group of gaps this long separates packets
constexpr double kPulsesOverGaps = 4.0;   // ... as does one much shorter than the pulses
constexpr double kAlwaysOn = 0.95;        // a packet over this share of the frames is a carrier
constexpr double kFloorQuantile = 0.10;
constexpr double kLevelQuantile = 0.99;
constexpr double kFloorQuantileSigmas = 1.2816; // the 10th percentile's distance below a normal mean

double Quantile(std::vector<float> &values, double q)
{
    const std::size_t k = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

double Median(std::vector<double> values)
{
    const std::size_t k = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// psi'(x) for x > 0: the recurrence up to 6, then the asymptotic series.
double Trigamma(double x)
{
    double sum = 0.0;
    for (; x < 6.0; x += 1.0)
        sum += 1.0 / (x * x);
    const double x2 = x * x;
    return sum + 1.0 / x + 1.0 / (2.0 * x2) + 1.0 / (6.0 * x2 * x) - 1.0 / (30.0 * x2 * x2 * x);
}

} // namespace

double TarnPacketFinder::NoiseSigma(double bins)
{
    const double degrees = std::max(1.0, bins / 2.0);
    return 10.0 / std::log(10.0) * std::sqrt(Trigamma(degrees));
}

double TarnPacketFinder::DefaultGap(std::vector<double> gaps, std::vector<double> pulses, double minGap)
{
    gaps.erase(std::remove_if(gaps.begin(), gaps.end(), [&](double g) { return g < minGap; }), gaps.end());
    if (gaps.size() < 2)
        return minGap;
    std::sort(gaps.begin(), gaps.end());
    // The first jump: gaps between packets may fall into groups of their own.
    // The pauses inside packets outnumber those between them; two groups of
    // as many gaps are both between packets.
    for (std::size_t k = 0; k + 1 < gaps.size(); ++k)
        if (gaps[k + 1] >= kJump * gaps[k])
            return k + 1 >= kInsideShare * (gaps.size() - k - 1) ? std::sqrt(gaps[k] * gaps[k + 1]) : minGap;
    const double medianGap = Median(gaps);
    if (medianGap >= kLongGap || (!pulses.empty() && Median(pulses) >= kPulsesOverGaps * medianGap))
        return minGap;
    // One packet's pulses: no gap among them separates packets.
    return std::nextafter(gaps.back(), INFINITY);
}

std::vector<TarnPacket> TarnPacketFinder::Find(const std::vector<float> &levels, double bins,
                                               const Options &options)
{
    std::vector<float> finite;
    finite.reserve(levels.size());
    for (float level : levels)
        if (std::isfinite(level))
            finite.push_back(level);
    if (finite.size() < 4)
        return {};
    const double floorQuantile = Quantile(finite, kFloorQuantile);
    const double level = Quantile(finite, kLevelQuantile);
    const double sigma = NoiseSigma(bins);
    const double floorMean = floorQuantile + kFloorQuantileSigmas * sigma;
    const double threshold = std::max((floorQuantile + level) / 2.0, floorMean + options.sigmas * sigma);
    if (level < threshold)
        return {};

    std::vector<TarnPulse> pulses;
    const std::int64_t frames = static_cast<std::int64_t>(levels.size());
    for (std::int64_t t = 0; t < frames;) {
        if (!(levels[static_cast<std::size_t>(t)] > threshold)) {
            ++t;
            continue;
        }
        TarnPulse pulse;
        pulse.first = t;
        while (t < frames && levels[static_cast<std::size_t>(t)] > threshold)
            ++t;
        pulse.end = t;
        pulses.push_back(pulse);
    }
    if (pulses.empty())
        return {};

    const double seconds = options.frameSeconds;
    double gap = options.gapSeconds;
    if (gap <= 0.0) {
        std::vector<double> gaps, lengths;
        for (std::size_t k = 0; k < pulses.size(); ++k) {
            lengths.push_back(static_cast<double>(pulses[k].end - pulses[k].first) * seconds);
            if (k > 0)
                gaps.push_back(static_cast<double>(pulses[k].first - pulses[k - 1].end) * seconds);
        }
        gap = DefaultGap(gaps, lengths, options.minGapSeconds);
    }
    gap = std::max(gap, options.minGapSeconds);

    std::vector<TarnPacket> packets;
    for (const TarnPulse &pulse : pulses) {
        if (packets.empty() || static_cast<double>(pulse.first - packets.back().end) * seconds >= gap) {
            TarnPacket packet;
            packet.first = pulse.first;
            packets.push_back(packet);
        }
        packets.back().end = pulse.end;
        packets.back().pulses.push_back(pulse);
    }

    std::vector<TarnPacket> kept;
    for (TarnPacket &packet : packets) {
        if (static_cast<double>(packet.end - packet.first) * seconds < options.minPacketSeconds)
            continue;
        double peak = -INFINITY, power = 0.0;
        std::int64_t count = 0;
        for (const TarnPulse &pulse : packet.pulses)
            for (std::int64_t t = pulse.first; t < pulse.end; ++t) {
                const double value = levels[static_cast<std::size_t>(t)];
                peak = std::max(peak, value);
                power += std::pow(10.0, (value - threshold) / 10.0);
                ++count;
            }
        packet.peakLevel = peak;
        packet.meanLevel = threshold + 10.0 * std::log10(power / static_cast<double>(count));
        packet.floorLevel = floorMean;
        kept.push_back(std::move(packet));
    }
    if (kept.size() == 1 &&
        static_cast<double>(kept[0].end - kept[0].first) >= kAlwaysOn * static_cast<double>(finite.size()))
        return {};
    return kept;
}
