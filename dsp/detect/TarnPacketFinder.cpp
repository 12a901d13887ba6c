#include "dsp/detect/TarnPacketFinder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "dsp/detect/TarnParallelChunks.h"
#include "dsp/detect/TarnRankSelect.h"

namespace {

using ParallelFor = TarnParallelChunks::ParallelFor;

constexpr double kJump = 4.0;             // gap lengths of two groups differ by this factor
constexpr double kInsideShare = 2.0;     // pauses inside packets: at least twice those between
constexpr double kLongGap = 5e-3;         // one group of gaps this long separates packets
constexpr double kPulsesOverGaps = 4.0;   // ... as does one much shorter than the pulses
constexpr double kAlwaysOn = 0.95;        // a packet over this share of the frames is a carrier
constexpr double kFloorSigmas = 3.0;       // a gap falls this near the floor's mean
constexpr double kRefineShare = 10.0;      // pulses this far over the noise's power get edges between frames
constexpr double kGapSlack = 0.125;         // of the shortest gap, at most: a pause's measuring error
constexpr double kFloorQuantile = 0.10;
constexpr double kLevelQuantile = 0.99;
constexpr double kFloorQuantileSigmas = 1.2816; // the 10th percentile's distance below a normal mean
constexpr std::size_t kSelectAbove = 4096;        // more values are selected from by their bits

using Histogram = TarnRankSelect::Histogram;

// The position of rank q (0 to 1) among count values once sorted.
std::size_t Rank(std::size_t count, double q)
{
    return static_cast<std::size_t>(q * static_cast<double>(count - 1));
}

// The levels that are numbers (frames of silence are not), as the selection's values.
struct FiniteLevels
{
    const std::vector<float> &levels;
    bool operator()(std::size_t t, float &v) const
    {
        v = levels[t];
        return std::isfinite(v);
    }
};

// The frames whose mean lies at most at bound: of values, those that are numbers.
struct QuietFrames
{
    const std::vector<float> &values;
    const std::vector<float> &mean;
    double bound;
    bool Quiet(std::size_t t) const { return std::isfinite(mean[t]) && mean[t] <= bound; }
    bool operator()(std::size_t t, float &v) const
    {
        v = values[t];
        return std::isfinite(v) && Quiet(t);
    }
};

// psi'(x) for x > 0: the recurrence up to 6, then the asymptotic series.
double Trigamma(double x)
{
    double sum = 0.0;
    for (; x < 6.0; x += 1.0)
        sum += 1.0 / (x * x);
    const double x2 = x * x;
    return sum + 1.0 / x + 1.0 / (2.0 * x2) + 1.0 / (6.0 * x2 * x) - 1.0 / (30.0 * x2 * x2 * x);
}

// The robust standard deviation (1.4826 median absolute deviations) of the
// quiet frames' values, whose top digits top counts; 0 for fewer than 8.
// The deviations come from the values as each pass needs them.
double Spread(const QuietFrames &quiet, const Histogram &top, const ParallelFor &parallel)
{
    if (top.total < 8)
        return 0.0;
    const std::size_t n = quiet.values.size();
    const double centre = TarnRankSelect::Select<float>(n, quiet, top, {top.total / 2}, parallel)[0];
    const auto deviation = [&quiet, centre](std::size_t t, double &d) {
        float v;
        if (!quiet(t, v))
            return false;
        d = std::abs(static_cast<double>(v) - centre);
        return true;
    };
    const Histogram deviations = TarnRankSelect::Top<double>(n, deviation, parallel);
    return 1.4826 * TarnRankSelect::Select<double>(n, deviation, deviations, {deviations.total / 2}, parallel)[0];
}

// The buffers of a Find, kept for the next ones: fresh pages cost more
// than the work done on them. Each Find takes a set of its own (concurrent
// ones take different sets) and gives it back; sets beyond kKeepBytes in all
// are freed.
struct Scratch
{
    std::vector<double> power;
    std::vector<std::int64_t> counted;
    std::vector<float> smoothed;

    std::size_t Bytes() const
    {
        return power.capacity() * sizeof(double) + counted.capacity() * sizeof(std::int64_t) +
               smoothed.capacity() * sizeof(float);
    }
};

class ScratchLease
{
public:
    ScratchLease()
    {
        const std::lock_guard<std::mutex> guard(Kept().lock);
        std::vector<std::unique_ptr<Scratch>> &sets = Kept().sets;
        if (!sets.empty()) {
            scratch = std::move(sets.back());
            sets.pop_back();
            Kept().bytes -= scratch->Bytes();
        } else {
            scratch = std::make_unique<Scratch>();
        }
    }
    ~ScratchLease()
    {
        const std::lock_guard<std::mutex> guard(Kept().lock);
        if (Kept().bytes + scratch->Bytes() > kKeepBytes)
            return;
        Kept().bytes += scratch->Bytes();
        Kept().sets.push_back(std::move(scratch));
    }
    ScratchLease(const ScratchLease &) = delete;
    ScratchLease &operator=(const ScratchLease &) = delete;
    Scratch &operator*() { return *scratch; }

private:
    static constexpr std::size_t kKeepBytes = std::size_t(32) << 20;
    struct Sets
    {
        std::mutex lock;
        std::vector<std::unique_ptr<Scratch>> sets;
        std::size_t bytes = 0;
    };
    // Never destroyed: a Find may end on a thread after static destruction began.
    static Sets &Kept()
    {
        static Sets *const kept = new Sets;
        return *kept;
    }
    std::unique_ptr<Scratch> scratch;
};

// The mean power of `width` frames around each frame into scratch.smoothed,
// given whether any frame is silence: the frames' powers on parallel, their
// running sums in order (the silence's counts in the same pass), the means
// on parallel; done(c, first, last) follows each chunk of means.
void SmoothInto(const std::vector<float> &levels, int width, bool silence, const ParallelFor &parallel,
                Scratch &scratch, const std::function<void(std::size_t, std::size_t, std::size_t)> &done = {})
{
    const std::size_t n = levels.size();
    std::vector<double> &power = scratch.power;
    power.resize(n + 1);
    power[0] = 0.0;
    TarnParallelChunks::Run(parallel, n, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t t = from; t < to; ++t)
            power[t + 1] = std::isfinite(levels[t]) ? std::pow(10.0, levels[t] / 10.0) : 0.0;
    });
    // Without silence a window counts its frames.
    std::vector<std::int64_t> &counted = scratch.counted;
    if (silence) {
        counted.resize(n + 1);
        counted[0] = 0;
        for (std::size_t t = 0; t < n; ++t) {
            power[t + 1] = power[t] + power[t + 1];
            counted[t + 1] = counted[t] + (std::isfinite(levels[t]) ? 1 : 0);
        }
    } else {
        for (std::size_t t = 0; t < n; ++t)
            power[t + 1] = power[t] + power[t + 1];
    }
    std::vector<float> &out = scratch.smoothed;
    out.resize(n);
    const std::size_t before = static_cast<std::size_t>(width / 2);
    TarnParallelChunks::Run(parallel, n, [&](std::size_t c, std::size_t first, std::size_t last) {
        for (std::size_t t = first; t < last; ++t) {
            const std::size_t from = t >= before ? t - before : 0;
            const std::size_t to = std::min(n, from + static_cast<std::size_t>(width));
            const std::int64_t count = silence ? counted[to] - counted[from] : static_cast<std::int64_t>(to - from);
            out[t] = count == 0 || !std::isfinite(levels[t])
                         ? NAN
                         : static_cast<float>(10.0 * std::log10((power[to] - power[from]) / static_cast<double>(count)));
        }
        if (done)
            done(c, first, last);
    });
}

// The median of values, which it reorders; many by their bits.
double MedianInPlace(std::vector<double> &values)
{
    const std::size_t k = values.size() / 2;
    if (values.size() > kSelectAbove)
        return TarnRankSelect::Select(values, {k})[0];
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// Each pulse's start and stop between frames: a frame at its edge holds
// the share of the pulse's power it covers, over the noise's (the pulse's
// power from its inner frames). Pulses less than 10 dB above the noise
// keep their frames' edges.
void Refine(std::vector<TarnPulse> &pulses, const std::vector<float> &levels, double floorMean,
            const ParallelFor &parallel)
{
    const std::int64_t frames = static_cast<std::int64_t>(levels.size());
    const double noise = std::pow(10.0, floorMean / 10.0);
    const auto power = [&](std::int64_t t) {
        const float level = t >= 0 && t < frames ? levels[static_cast<std::size_t>(t)] : NAN;
        return std::isfinite(level) ? std::pow(10.0, level / 10.0) : noise;
    };
    // Each pulse's own power apart (the pulses' edges depend on those before).
    std::vector<double> owns(pulses.size());
    const auto ownOf = [&](std::size_t k) {
        const TarnPulse &pulse = pulses[k];
        double inner = 0.0;
        std::int64_t counted = 0;
        for (std::int64_t t = pulse.first + 1; t + 1 < pulse.end; ++t) {
            inner += power(t);
            ++counted;
        }
        owns[k] = counted > 0 ? inner / static_cast<double>(counted)
                              : std::max(power(pulse.first), power(pulse.end - 1));
    };
    TarnParallelChunks::Each(parallel, pulses.size(), ownOf);
    for (std::size_t k = 0; k < pulses.size(); ++k) {
        TarnPulse &pulse = pulses[k];
        pulse.start = static_cast<double>(pulse.first);
        pulse.stop = static_cast<double>(pulse.end);
        const double own = owns[k];
        if (own < kRefineShare * noise)
            continue;
        const auto share = [&](std::int64_t t) { return std::clamp((power(t) - noise) / (own - noise), 0.0, 1.0); };
        const double before = k > 0 ? pulses[k - 1].stop : -1.0;
        const double after = k + 1 < pulses.size() ? static_cast<double>(pulses[k + 1].first) : frames + 1.0;
        const double lead = pulse.first - 1 > before ? share(pulse.first - 1) : 0.0;
        const double trail = pulse.end < after ? share(pulse.end) : 0.0;
        pulse.start = std::max(before, pulse.first + 1.0 - share(pulse.first) - lead);
        pulse.stop = std::min(after, pulse.end - 1.0 + share(pulse.end - 1) + trail);
        if (pulse.stop < pulse.start)
            pulse.stop = pulse.start;
    }
}

} // namespace

double TarnPacketFinder::Median(std::vector<double> values)
{
    return values.empty() ? NAN : MedianInPlace(values);
}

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

// The mean power of `width` frames centred on each frame (of those that are
// not silence), in dB; NaN where every one is silence.
std::vector<float> TarnPacketFinder::Smoothed(const std::vector<float> &levels, int width)
{
    if (width <= 1)
        return levels;
    const bool silence = !std::all_of(levels.begin(), levels.end(), [](float level) { return std::isfinite(level); });
    Scratch scratch;
    SmoothInto(levels, width, silence, {}, scratch);
    return std::move(scratch.smoothed);
}

int TarnPacketFinder::SmoothWidth(const Options &options)
{
    return std::max(1, static_cast<int>(std::lround(options.smoothSeconds / options.frameSeconds)));
}

double TarnPacketFinder::NoiseBound(const std::vector<float> &levels, double bins, const Options &options)
{
    const FiniteLevels finite{levels};
    const Histogram top = TarnRankSelect::Top<float>(levels.size(), finite, options.parallel);
    if (top.total < 4)
        return NAN;
    const double floorMean =
        TarnRankSelect::Select<float>(levels.size(), finite, top, {Rank(top.total, kFloorQuantile)}, options.parallel)[0] +
        kFloorQuantileSigmas * NoiseSigma(bins);
    return floorMean + options.sigmas * NoiseSigma(bins * SmoothWidth(options));
}

std::vector<TarnPacket> TarnPacketFinder::Find(const std::vector<float> &levels, double bins,
                                               const Options &options, double *usedGap)
{
    // The levels from the frames: a mean over several would lift the floor's
    // frames beside a packet that fills most of a short recording.
    const ParallelFor &parallel = options.parallel;
    const std::size_t n = levels.size();
    const FiniteLevels finite{levels};
    const Histogram top = TarnRankSelect::Top<float>(n, finite, parallel);
    if (top.total < 4)
        return {};
    const std::vector<double> quantiles = TarnRankSelect::Select<float>(
        n, finite, top, {Rank(top.total, kFloorQuantile), Rank(top.total, kLevelQuantile)}, parallel);
    const double floorQuantile = quantiles[0];
    const double level = quantiles[1];
    const double floorMean = floorQuantile + kFloorQuantileSigmas * NoiseSigma(bins);
    const double middle = (floorQuantile + level) / 2.0;
    // Detection on the mean of as few frames as the band's level needs to
    // stand out of their noise twice over at the halfway threshold (at most
    // about a millisecond): a strong band keeps its pauses of a millisecond,
    // a weak one's frames flicker; edges on the frames themselves.
    const int widest = SmoothWidth(options);
    int width = 1;
    while (width < widest && middle - floorMean < 2.0 * options.sigmas * NoiseSigma(bins * width))
        width = std::min(widest, 2 * width);
    const double provisional = std::max(middle, floorMean + options.sigmas * NoiseSigma(bins * width));
    if (level < provisional)
        return {};
    // The noise as the band's quiet frames (those below that first
    // threshold) spread, where they spread more than the model says: a
    // signal that is always on, or interference, is no Gamma variable.
    // Unsmoothed, the mean's frames are the frames; smoothed, both sets of
    // quiet frames are counted as the means come.
    ScratchLease scratch;
    double frameSpread = 0.0, meanSpread = 0.0;
    if (width == 1) {
        const QuietFrames quiet{levels, levels, provisional};
        frameSpread = Spread(quiet, TarnRankSelect::Top<float>(n, quiet, parallel), parallel);
        meanSpread = frameSpread;
    } else {
        const std::vector<float> &mean = (*scratch).smoothed;
        const QuietFrames frames{levels, mean, provisional}, means{mean, mean, provisional};
        Histogram frameTop, meanTop;
        std::mutex lock;
        SmoothInto(levels, width, top.total < n, parallel, *scratch, [&](std::size_t, std::size_t from, std::size_t to) {
            std::size_t *counts = TarnRankSelect::Counts(2 * TarnRankSelect::kBuckets);
            float v;
            for (std::size_t t = from; t < to; ++t) {
                if (frames(t, v))
                    ++counts[TarnRankSelect::TopDigit(v)];
                if (means(t, v))
                    ++counts[TarnRankSelect::kBuckets + TarnRankSelect::TopDigit(v)];
            }
            TarnRankSelect::Add(frameTop, counts, lock);
            TarnRankSelect::Add(meanTop, counts + TarnRankSelect::kBuckets, lock);
        });
        const auto spreadOf = [&](std::size_t k) {
            (k == 0 ? frameSpread : meanSpread) = Spread(k == 0 ? frames : means, k == 0 ? frameTop : meanTop, parallel);
        };
        TarnParallelChunks::Each(parallel, 2, spreadOf);
    }
    const std::vector<float> &smoothed = width > 1 ? (*scratch).smoothed : levels;
    const double frameSigma = std::max(NoiseSigma(bins), frameSpread);
    const double sigma = std::max(NoiseSigma(bins * width), meanSpread);
    const double threshold = std::max(middle, floorMean + options.sigmas * sigma);
    if (level < threshold)
        return {};
    // Between two pulses the band falls to the floor, not just below the
    // threshold as a weak packet's mean flickers.
    const double floorBound = std::min(threshold, floorMean + kFloorSigmas * sigma);

    const std::int64_t frames = static_cast<std::int64_t>(levels.size());
    const auto above = [](const std::vector<float> &series, std::int64_t t, double bound) {
        return series[static_cast<std::size_t>(t)] > bound;
    };
    std::vector<TarnPulse> pulses;
    for (std::int64_t t = 0; t < frames;) {
        if (!above(smoothed, t, threshold)) {
            ++t;
            continue;
        }
        TarnPulse pulse;
        pulse.first = t;
        while (t < frames && above(smoothed, t, threshold))
            ++t;
        pulse.end = t;
        // Its ends where the mean falls to the floor (a weak packet's mean
        // flickers about the threshold), then where the frames themselves
        // reach the threshold, at most half the mean's width inside the run.
        const std::int64_t reach = width / 2;
        const std::int64_t runFirst = pulse.first, runLast = pulse.end - 1;
        const std::int64_t before = pulses.empty() ? 0 : pulses.back().end;
        std::int64_t first = runFirst, last = runLast;
        while (first > before && above(smoothed, first - 1, floorBound))
            --first;
        while (last + 1 < frames && above(smoothed, last + 1, floorBound) && !above(smoothed, last + 1, threshold))
            ++last;
        while (first < runFirst + reach && first < last && !above(levels, first, threshold))
            ++first;
        while (last > runLast - reach && last > first && !above(levels, last, threshold))
            --last;
        pulse.first = first;
        pulse.end = last + 1;
        t = std::max(t, pulse.end);
        if (!pulses.empty()) {
            // The mean falls to the floor in it, and most of its frames lie
            // below the threshold (a packet's splatter may stand out of a
            // gap; a weak packet's flicker leaves most frames above).
            // (The median of the gap's frames lies at most at the
            // threshold when more than half of them, rounded down, do.)
            bool falls = false;
            std::size_t known = 0, below = 0;
            for (std::int64_t g = pulses.back().end; g < pulse.first; ++g) {
                falls = falls || !above(smoothed, g, floorBound);
                const float value = levels[static_cast<std::size_t>(g)];
                if (std::isfinite(value)) {
                    ++known;
                    below += value <= threshold ? 1 : 0;
                }
            }
            if (falls && known > 0)
                falls = below > known / 2;
            if (!falls) {
                pulses.back().end = pulse.end;
                continue;
            }
        }
        pulses.push_back(pulse);
    }
    if (pulses.empty())
        return {};

    Refine(pulses, levels, floorMean, parallel);

    // A pause measured to within half a frame of the gap (at most an eighth of
    // the shortest gap) is as long: edges between frames are good to that.
    const double seconds = options.frameSeconds;
    const double slack = std::min(0.5 * seconds, kGapSlack * options.minGapSeconds);
    const double minGap = options.minGapSeconds - slack;
    double gap = options.gapSeconds - slack;
    if (options.gapSeconds <= 0.0) {
        std::vector<double> gaps, lengths;
        for (std::size_t k = 0; k < pulses.size(); ++k) {
            lengths.push_back((pulses[k].stop - pulses[k].start) * seconds);
            if (k > 0)
                gaps.push_back((pulses[k].start - pulses[k - 1].stop) * seconds);
        }
        gap = DefaultGap(gaps, lengths, minGap);
    }
    gap = std::max(gap, minGap);
    if (usedGap != nullptr)
        *usedGap = gap;

    std::vector<TarnPacket> packets;
    for (const TarnPulse &pulse : pulses) {
        if (packets.empty() || (pulse.start - packets.back().stop) * seconds >= gap) {
            TarnPacket packet;
            packet.first = pulse.first;
            packet.start = pulse.start;
            packets.push_back(packet);
        }
        packets.back().end = pulse.end;
        packets.back().stop = pulse.stop;
        packets.back().pulses.push_back(pulse);
    }

    // Each packet's levels apart, then those kept in order.
    std::vector<char> keep(packets.size(), 0);
    const auto measure = [&](std::size_t k) {
        TarnPacket &packet = packets[k];
        if ((packet.stop - packet.start) * seconds < options.minPacketSeconds)
            return;
        double peak = -INFINITY, power = 0.0;
        std::int64_t count = 0;
        for (const TarnPulse &pulse : packet.pulses)
            for (std::int64_t t = pulse.first; t < pulse.end; ++t) {
                const double value = levels[static_cast<std::size_t>(t)];
                peak = std::max(peak, value);
                power += std::pow(10.0, (value - threshold) / 10.0);
                ++count;
            }
        // Its strongest frame stands out of the floor's noise by itself, as a
        // chance rise of the mean of a steady signal's band does not.
        if (peak < floorMean + options.sigmas * frameSigma)
            return;
        packet.peakLevel = peak;
        packet.meanLevel = threshold + 10.0 * std::log10(power / static_cast<double>(count));
        packet.floorLevel = floorMean;
        keep[k] = 1;
    };
    TarnParallelChunks::Each(parallel, packets.size(), measure);
    std::vector<TarnPacket> kept;
    for (std::size_t k = 0; k < packets.size(); ++k)
        if (keep[k] != 0)
            kept.push_back(std::move(packets[k]));
    if (kept.size() == 1 &&
        static_cast<double>(kept[0].end - kept[0].first) >= kAlwaysOn * static_cast<double>(top.total))
        return {};
    return kept;
}
