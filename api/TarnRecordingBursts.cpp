#include "api/TarnRecordingBursts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "api/TarnRecordingInput.h"
#include "dsp/detect/TarnBandDetector.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnFrameSource.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"
#include "dsp/spectrum/TarnThreadPool.h"

namespace {

constexpr double kTimeFrameSeconds = 0.25e-3; // a quarter of the timing tolerance
constexpr std::int64_t kChunkFrames = std::int64_t(1) << 18; // time frames computed at once
constexpr double kCopyLevel = 3.0;            // dB: a packet this much weaker, keyed with another, is its copy
constexpr double kPieceLevel = 10.0;          // dB: a neighbour this much weaker within a packet's time is part of it
constexpr double kNeighbourWidths = 4.0;      // pieces of one emitter lie this many widths apart at most (FSK tones)
constexpr double kPieceShare = 2.0;           // a hold's band this many times wider than a mean's band within it shows it whole
constexpr double kSplatterShare = 0.75;       // of a packet's pulse frames keyed with a neighbour's: its splatter
constexpr double kSpectrumShare = 0.3;        // of the progress, when the spectrum is computed
constexpr double kReceiverShare = 0.5;        // quiet bands rising this share of a packet's rise ...
constexpr double kReceiverLevel = 6.0;        // ... and to this many dB below it: the receiver's
constexpr double kAroundSeconds = 5e-3;       // at least this long either side of a packet is its surroundings

using EnvelopeBand = TarnRecordingBursts::Envelope;

} // namespace

std::vector<TarnRecordingBursts::Envelope> TarnRecordingBursts::Envelopes(const std::vector<TarnDetectedBand> &bands,
                                                                          double scale, std::int64_t count)
{
    std::vector<EnvelopeBand> envelopes;
    for (const TarnDetectedBand &band : bands) {
        // Twice the -20 dB width around its middle, at least two bins each side.
        const double middle = (band.lower20 + band.upper20) / 2.0 / scale;
        const double half = std::max((band.upper20 - band.lower20) / scale, 2.0);
        EnvelopeBand envelope;
        envelope.first = std::max<std::int64_t>(0, std::llround(middle - half));
        envelope.last = std::min<std::int64_t>(count - 1, std::llround(middle + half));
        envelope.lower = band.lower;
        envelope.upper = band.upper;
        envelope.centre = (band.lower20 + band.upper20) / 2.0;
        envelope.strongest = band.peakLevel;
        envelopes.push_back(envelope);
    }
    std::sort(envelopes.begin(), envelopes.end(),
              [](const EnvelopeBand &a, const EnvelopeBand &b) { return a.first < b.first; });
    // Pieces of one emitter, whose envelopes overlap widely, are followed as one.
    std::vector<EnvelopeBand> merged;
    for (const EnvelopeBand &envelope : envelopes) {
        // Overlapping by half the narrower one's width or more.
        const auto overlap = [&](const EnvelopeBand &a) {
            const std::int64_t shared = a.last - envelope.first + 1;
            return shared > 0 &&
                   2 * shared >= std::min(a.last - a.first + 1, envelope.last - envelope.first + 1);
        };
        if (!merged.empty() && overlap(merged.back())) {
            EnvelopeBand &into = merged.back();
            into.last = std::max(into.last, envelope.last);
            into.lower = std::min(into.lower, envelope.lower);
            into.upper = std::max(into.upper, envelope.upper);
            if (envelope.strongest > into.strongest) {
                into.strongest = envelope.strongest;
                into.centre = envelope.centre;
            }
            continue;
        }
        merged.push_back(envelope);
    }
    return merged;
}

namespace {

// The frames two packets' edges may differ by and be the same moment: the
// timing tolerance max(1 ms, 2 %) of a packet of `frames`, at least two frames.
double ToleranceFrames(std::int64_t frames, double frameSeconds)
{
    const double length = static_cast<double>(frames) * frameSeconds;
    return std::max({1e-3, 0.02 * length, 2.0 * frameSeconds}) / frameSeconds;
}

// How many dB packet a stands less far above its floor than packet b.
double Weaker(const TarnPacket &a, const TarnPacket &b)
{
    return (b.peakLevel - b.floorLevel) - (a.peakLevel - a.floorLevel);
}

// Whether packet a is what a stronger packet b of another band puts beside
// it (an image, a sideband, a spur of the same transmitter): it starts as one
// of b's pulses starts and ends as one ends, keyed with it.
bool CopyOf(const TarnPacket &a, const TarnPacket &b, double frameSeconds)
{
    const double tolerance = ToleranceFrames(a.end - a.first, frameSeconds);
    if (Weaker(a, b) < kCopyLevel)
        return false;
    bool starts = false, ends = false;
    for (const TarnPulse &pulse : b.pulses) {
        starts = starts || std::abs(static_cast<double>(a.first - pulse.first)) <= tolerance;
        ends = ends || std::abs(static_cast<double>(a.end - pulse.end)) <= tolerance;
    }
    return starts && ends;
}

// Whether packet a lies within the time of packet b, far weaker: a piece of
// b's transmitter in a neighbouring band (its skirt, a tone of it).
bool PieceWithin(const TarnPacket &a, const TarnPacket &b, double frameSeconds)
{
    const double tolerance = ToleranceFrames(b.end - b.first, frameSeconds);
    return Weaker(a, b) >= kPieceLevel && static_cast<double>(a.first - b.first) >= -tolerance &&
           static_cast<double>(a.end - b.end) <= tolerance;
}

// Whether two packets start and end together.
bool KeyedTogether(const TarnPacket &a, const TarnPacket &b, double frameSeconds)
{
    const double tolerance = ToleranceFrames(std::max(a.end - a.first, b.end - b.first), frameSeconds);
    return std::abs(static_cast<double>(a.first - b.first)) <= tolerance &&
           std::abs(static_cast<double>(a.end - b.end)) <= tolerance;
}

// Whether two bands lie at least the narrower one's width apart.
bool Apart(const EnvelopeBand &a, const EnvelopeBand &b)
{
    const double width = std::min(a.upper - a.lower, b.upper - b.lower);
    return std::max(a.lower, b.lower) - std::min(a.upper, b.upper) >= width;
}

// The most frames any of a band's packets may differ from another's edges
// by: the tolerance grows with a packet's length.
double MostTolerance(const std::vector<TarnPacket> &packets, double frameSeconds)
{
    double most = 0.0;
    for (const TarnPacket &packet : packets)
        most = std::max(most, ToleranceFrames(packet.end - packet.first, frameSeconds));
    return most;
}

// The packets of a band (each over its pulses, in time order; packetAt(k)
// gives the k-th of count) that may be packet a's copy, piece or partner:
// the range of those that start at most `within` frames after it starts and
// end at most `within` frames before it ends.
template <typename PacketAt>
std::pair<std::size_t, std::size_t> Around(const TarnPacket &a, std::size_t count, const PacketAt &packetAt,
                                           double within)
{
    std::size_t begin = 0;
    // The first to end late enough: the ends are in order.
    for (std::size_t size = count; size > 0;) {
        const std::size_t half = size / 2;
        if (static_cast<double>(a.end - packetAt(begin + half).end) > within) {
            begin += half + 1;
            size -= half + 1;
        } else {
            size = half;
        }
    }
    std::size_t end = begin;
    while (end < count && static_cast<double>(packetAt(end).first - a.first) <= within)
        ++end;
    return {begin, end};
}

// The first of a band's packets (in time order) to end after frame t.
std::vector<TarnPacket>::const_iterator FirstEndingAfter(const std::vector<TarnPacket> &packets, double t)
{
    return std::partition_point(packets.begin(), packets.end(),
                                [t](const TarnPacket &packet) { return static_cast<double>(packet.end) <= t; });
}

// Whether packet a is what the pulses of a neighbour's packets, at least as
// strong, spread around them (a clipping receiver's splatter, joined across
// their gaps): most of its pulses' frames are in pulses that start as one of
// theirs starts and end as one ends. A packet keyed with one of them is a
// piece of its transmitter instead.
// (otherTolerance: MostTolerance of others.)
bool SplatterOf(const TarnPacket &a, const std::vector<TarnPacket> &others, double otherTolerance,
                double frameSeconds)
{
    const double within = std::max(ToleranceFrames(a.end - a.first, frameSeconds), otherTolerance);
    const auto [from, to] =
        Around(a, others.size(), [&others](std::size_t k) -> const TarnPacket & { return others[k]; }, within);
    for (std::size_t k = from; k < to; ++k)
        if (KeyedTogether(a, others[k], frameSeconds))
            return false;
    std::int64_t keyed = 0, all = 0;
    for (const TarnPulse &pulse : a.pulses) {
        const std::int64_t length = pulse.end - pulse.first;
        const double tolerance = ToleranceFrames(length, frameSeconds);
        all += length;
        bool starts = false, ends = false;
        // Those of its packets (in time order) that reach within the tolerance of it.
        for (auto other = FirstEndingAfter(others, static_cast<double>(pulse.first) - tolerance);
             other != others.end() && static_cast<double>(other->first) <= static_cast<double>(pulse.end) + tolerance;
             ++other) {
            if (Weaker(a, *other) < 0.0)
                continue;
            for (const TarnPulse &theirs : other->pulses) {
                starts = starts || std::abs(static_cast<double>(pulse.first - theirs.first)) <= tolerance;
                ends = ends || std::abs(static_cast<double>(pulse.end - theirs.end)) <= tolerance;
            }
        }
        if (starts && ends)
            keyed += length;
    }
    return all > 0 && static_cast<double>(keyed) >= kSplatterShare * static_cast<double>(all);
}

// Whether two bands touch or overlap: a skirt lies beside its band.
bool Touching(const EnvelopeBand &a, const EnvelopeBand &b)
{
    return std::max(a.lower, b.lower) <= std::min(a.upper, b.upper);
}

// Whether two bands lie closer than a few times the wider one's width: parts
// of one emitter (FSK tones, a band the detector parted) can; two emitters
// keyed together at a distance are not joined.
bool Neighbours(const EnvelopeBand &a, const EnvelopeBand &b)
{
    const double width = std::max(a.upper - a.lower, b.upper - b.lower);
    const double apart = std::max(a.lower, b.lower) - std::min(a.upper, b.upper);
    return apart <= kNeighbourWidths * width;
}

// The frames of a mean of dB levels that spreads as the maximum of `frames`
// noise levels does: the maximum of F exponential powers is ln F plus a
// Gumbel variable (standard deviation pi / sqrt 6) times the mean, which in
// dB spreads by 10 / ln 10 * 1.2825 / (ln F + 0.5772); a mean of F' levels
// spreads by 5.57 / sqrt F'.
int HoldFrames(std::int64_t frames)
{
    const double spread = 10.0 / std::log(10.0) * 1.2825 / (std::log(static_cast<double>(frames)) + 0.5772);
    const double equivalent = std::pow(5.57 / spread, 2.0);
    return static_cast<int>(std::clamp(equivalent, 1.0, 1e9));
}

// How many dB a band's mean power over a packet's pulses stands above the
// median of its frames either side of the packet (as long as the packet, at
// least kAroundSeconds); NaN without frames to compare.
double Rise(const std::vector<float> &levels, const TarnPacket &packet, double frameSeconds)
{
    const std::int64_t frames = static_cast<std::int64_t>(levels.size());
    const std::int64_t around =
        std::max(packet.end - packet.first, static_cast<std::int64_t>(std::ceil(kAroundSeconds / frameSeconds)));
    std::vector<double> outside;
    for (std::int64_t t = std::max<std::int64_t>(0, packet.first - around); t < packet.first; ++t)
        if (std::isfinite(levels[static_cast<std::size_t>(t)]))
            outside.push_back(levels[static_cast<std::size_t>(t)]);
    for (std::int64_t t = packet.end; t < std::min(frames, packet.end + around); ++t)
        if (std::isfinite(levels[static_cast<std::size_t>(t)]))
            outside.push_back(levels[static_cast<std::size_t>(t)]);
    double power = 0.0;
    std::int64_t count = 0;
    for (const TarnPulse &pulse : packet.pulses)
        for (std::int64_t t = pulse.first; t < pulse.end; ++t)
            if (std::isfinite(levels[static_cast<std::size_t>(t)])) {
                power += std::pow(10.0, levels[static_cast<std::size_t>(t)] / 10.0);
                ++count;
            }
    if (outside.empty() || count == 0)
        return NAN;
    return 10.0 * std::log10(power / static_cast<double>(count)) - TarnPacketFinder::Median(outside);
}

} // namespace

void TarnRecordingBursts::LeaveOutReceivers(const std::vector<Envelope> &envelopes,
                                            const std::vector<std::vector<float>> &series,
                                            std::vector<std::vector<TarnPacket>> &packets, double frameSeconds,
                                            const TarnParallelChunks::ParallelFor &parallel)
{
    // A packet's rises, its own band's and the other bands' (measured as
    // first asked for), are the same in every round.
    struct Rises
    {
        double own = NAN;
        std::vector<double> other;  // empty until first measured
        std::vector<char> known;
    };
    std::vector<std::vector<Rises>> rises(packets.size());
    for (std::size_t b = 0; b < packets.size(); ++b)
        rises[b].resize(packets[b].size());
    // Again while some are left out: a band busy only with the receiver's
    // packets was quiet.
    for (bool leftOut = true; leftOut;) {
        std::vector<std::pair<std::size_t, std::size_t>> all;
        std::vector<std::vector<char>> receivers(packets.size());
        for (std::size_t b = 0; b < packets.size(); ++b) {
            receivers[b].assign(packets[b].size(), 0);
            for (std::size_t k = 0; k < packets[b].size(); ++k)
                all.emplace_back(b, k);
        }
        const auto judge = [&](std::size_t i) {
            const std::size_t b = all[i].first, k = all[i].second;
            const TarnPacket &packet = packets[b][k];
            Rises &rise = rises[b][k];
            if (rise.other.empty()) {
                rise.own = Rise(series[b], packet, frameSeconds);
                rise.other.assign(packets.size(), NAN);
                rise.known.assign(packets.size(), 0);
            }
            // A packet its own band does not rise with is no receiver's.
            const double own = rise.own;
            if (!(own > 0.0))
                return;
            // The bands quiet while it lasts, apart from its own: no packet
            // of theirs overlaps it (pieces and copies of a transmitter rise
            // with it), and they lie at least the narrower one's width away
            // (a band beside it may hold its skirt).
            std::vector<double> quietRises;
            for (std::size_t o = 0; o < packets.size(); ++o) {
                const auto next = FirstEndingAfter(packets[o], static_cast<double>(packet.first));
                const bool busy = next != packets[o].end() && next->first < packet.end;
                if (o == b || busy || !Apart(envelopes[b], envelopes[o]))
                    continue;
                if (rise.known[o] == 0) {
                    rise.known[o] = 1;
                    rise.other[o] = Rise(series[o], packet, frameSeconds);
                }
                if (std::isfinite(rise.other[o]))
                    quietRises.push_back(rise.other[o]);
            }
            const double quiet = TarnPacketFinder::Median(quietRises); // NaN for none
            receivers[b][k] = quiet >= std::max(own - kReceiverLevel, kReceiverShare * own) ? 1 : 0;
        };
        TarnParallelChunks::Each(parallel, all.size(), judge);
        leftOut = false;
        for (std::size_t b = 0; b < packets.size(); ++b) {
            std::vector<TarnPacket> kept;
            std::vector<Rises> keptRises;
            for (std::size_t k = 0; k < packets[b].size(); ++k)
                if (receivers[b][k] == 0) {
                    kept.push_back(std::move(packets[b][k]));
                    keptRises.push_back(std::move(rises[b][k]));
                }
            leftOut = leftOut || kept.size() < packets[b].size();
            packets[b] = std::move(kept);
            rises[b] = std::move(keptRises);
        }
    }
}

std::vector<TarnDetectedBand> TarnRecordingBursts::Transmitters(const float *levels, const float *hold, int count,
                                                                std::int64_t averaged, std::int64_t held,
                                                                double falseAlarmRate)
{
    TarnBandDetector detector(falseAlarmRate);
    std::vector<TarnDetectedBand> bands =
        detector.Detect(levels, count, static_cast<int>(std::min<std::int64_t>(averaged, 1 << 30)), hold);
    // Transmitters heard now and then, whose packets the mean averages away,
    // stand out of the hold: the band detector on it, with the statistics of
    // a maximum of that many frames.
    if (hold != nullptr && held > 1) {
        TarnBandDetector holdDetector(falseAlarmRate);
        for (const TarnDetectedBand &band : holdDetector.Detect(hold, count, HoldFrames(held))) {
            const bool known = std::any_of(bands.begin(), bands.end(), [&](const TarnDetectedBand &other) {
                return other.lower <= band.upper && band.lower <= other.upper;
            });
            if (!known) {
                bands.push_back(band);
                continue;
            }
            // Where the mean shows only a piece of such a transmitter (an FSK
            // packet's tone), its hold shows it whole; a line stays a line.
            for (TarnDetectedBand &other : bands) {
                const double width = other.upper - other.lower;
                const double middle = 0.5 * (other.lower + other.upper);
                if (band.lower <= middle && middle <= band.upper && width > TarnBandDetector::kSpurBins &&
                    band.upper - band.lower > kPieceShare * width) {
                    other.lower = std::min(other.lower, band.lower);
                    other.upper = std::max(other.upper, band.upper);
                }
            }
        }
    }
    return bands;
}

float TarnRecordingBursts::BandLevel(double power, double bins, double fullScaleDb)
{
    return static_cast<float>(power > 0.0 || std::isnan(power) ? 10.0 * std::log10(power) - fullScaleDb
                                                               : TARN_ZERO_BIN_LEVEL + 10.0 * std::log10(bins));
}

int TarnRecordingBursts::AutoTimePower(double sampleRate, int power)
{
    // The power of two nearest the frame's length, on a logarithmic scale.
    const double ideal = std::log2(std::max(sampleRate * kTimeFrameSeconds, 1.0));
    const int q = static_cast<int>(std::lround(ideal));
    return std::clamp(q, TARN_MIN_POWER, power);
}

TarnRecordingBursts::TarnRecordingBursts(const TarnFindBurstsRequest &request)
{
    const TarnSpectrumRequest &recording = *request.recording;
    const TarnRecordingFields fields = TarnRecordingFields::Of(recording);
    TarnRecordingInput input(fields);
    const int power = fields.power;
    const std::int64_t frames = input.Frames();

    std::function<bool(double)> report;
    if (fields.progress != nullptr) {
        const TarnProgressCallback callback = fields.progress;
        void *const userData = fields.progressUserData;
        report = [callback, userData](double fraction) { return callback(fraction, userData) != 0; };
    }

    // The transmitters: bands of the averaged spectrum, widths on its hold.
    TarnSpectrum spectrum;
    const float *levels = request.levels;
    const float *hold = request.maxHold;
    std::int64_t count = request.count;
    std::int64_t averaged = request.frames;
    double done = 0.0;
    if (levels == nullptr) {
        TarnRecordingSetup setup = input.Setup(false);
        setup.engine.hold = true;
        if (report)
            setup.engine.progress = [&](double f) { return report(f * kSpectrumShare); };
        spectrum = TarnSpectrumEngine::Compute(setup.engine, *input.Source());
        levels = spectrum.levels.get();
        hold = spectrum.maxHold.get();
        count = static_cast<std::int64_t>(spectrum.count);
        averaged = spectrum.averaged;
        done = kSpectrumShare;
    }
    if (averaged < 1)
        return; // only silence
    const std::vector<TarnDetectedBand> bands =
        Transmitters(levels, hold, static_cast<int>(count), averaged, averaged,
                     TarnBandDetector::RequestedFalseAlarmRate(request.falseAlarmRate));
    if (bands.empty())
        return;

    // Their power in frames of 2^q samples over the samples the spectrum covers.
    timePower = request.timePower != 0 ? request.timePower : AutoTimePower(request.sampleRate, power);
    const int q = timePower;
    const double scale = std::ldexp(1.0, power - q);
    const std::int64_t timeCount = static_cast<std::int64_t>(static_cast<double>(count) / scale);
    const std::vector<Envelope> envelopes = Envelopes(bands, scale, timeCount);
    const std::uint64_t samples = recording.frameCount < 0
                                      ? input.Available()
                                      : static_cast<std::uint64_t>(frames) << power;
    const std::int64_t timeFrames = static_cast<std::int64_t>(samples >> q);
    std::vector<std::vector<float>> series(envelopes.size(), std::vector<float>(static_cast<std::size_t>(timeFrames)));
    std::vector<TarnBinRange> ranges;
    std::vector<double> bins;
    for (const EnvelopeBand &envelope : envelopes) {
        ranges.push_back({static_cast<std::size_t>(envelope.first), static_cast<std::size_t>(envelope.last)});
        bins.push_back(static_cast<double>(envelope.last - envelope.first + 1));
    }
    double reported = done;
    for (std::int64_t first = 0; first < timeFrames; first += kChunkFrames) {
        const std::int64_t chunk = std::min(kChunkFrames, timeFrames - first);
        TarnRecordingFields part = fields;
        part.power = q;
        part.startSample = fields.startSample + (first << q);
        part.frameCount = chunk;
        part.hop = 0;
        part.progress = nullptr;
        TarnRecordingInput chunkInput(part);
        TarnRecordingSetup setup = chunkInput.Setup(false);
        setup.engine.bands = ranges;
        if (report)
            setup.engine.progress = [&](double f) {
                const double fraction = done + (1.0 - done) * (static_cast<double>(first) + f * static_cast<double>(chunk)) /
                                                   static_cast<double>(timeFrames);
                if (fraction <= reported && fraction < 1.0)
                    return false;
                reported = fraction;
                return report(fraction);
            };
        // Their levels as each frame's powers come, as the bins' levels are:
        // a sum of zero magnitudes is that many bins at the level of a zero
        // magnitude.
        const double fullScaleDb = chunkInput.Format().FullScaleDb();
        setup.engine.bandSink = [&](std::int64_t frame, std::size_t frames, const double *powers) {
            const std::size_t bands = envelopes.size();
            for (std::size_t b = 0; b < bands; ++b) {
                float *into = series[b].data() + (first + frame);
                for (std::size_t f = 0; f < frames; ++f)
                    into[f] = BandLevel(powers[f * bands + b], bins[b], fullScaleDb);
            }
        };
        TarnSpectrumEngine::Compute(setup.engine, *chunkInput.Source());
    }

    TarnPacketFinder::Options options;
    options.frameSeconds = std::ldexp(1.0, q) / request.sampleRate;
    options.gapSeconds = request.gapSeconds;
    std::vector<std::vector<TarnPacket>> packets(envelopes.size());
    TarnThreadPool &bandPool = TarnThreadPool::Instance();
    const int participants = bandPool.Participants(fields.threads);
    // Each band's frames on all threads too: the pool's caller takes part in
    // a loop, so one started inside another always finishes.
    options.parallel = [&bandPool, participants](std::size_t count, const std::function<void(std::size_t)> &body) {
        bandPool.ParallelFor(count, participants, [&body](std::size_t i, int) { body(i); });
    };
    bandPool.ParallelFor(envelopes.size(), participants, [&](std::size_t b, int) {
        packets[b] = TarnPacketFinder::Find(
            series[b], static_cast<double>(envelopes[b].last - envelopes[b].first + 1), options);
    });

    LeaveOutReceivers(envelopes, series, packets, options.frameSeconds, options.parallel);
    bursts = Join(envelopes, packets, options.frameSeconds);
}

std::vector<TarnRecordingBursts::Burst> TarnRecordingBursts::Join(const std::vector<Envelope> &envelopes,
                                                                  const std::vector<std::vector<TarnPacket>> &packets,
                                                                  double frameSeconds)
{
    std::vector<Burst> joined;
    // Every packet with its band; copies left out, pieces of one keyed
    // transmitter (FSK tones the detector parted, say) joined.
    struct Found
    {
        std::size_t band;
        const TarnPacket *packet;
        int group;
    };
    // Only packets close in time can be copies, pieces or partners: each
    // packet is compared with those of the other bands around its own time,
    // within its tolerance or the longest of theirs.
    std::vector<double> most;
    for (const std::vector<TarnPacket> &band : packets)
        most.push_back(MostTolerance(band, frameSeconds));
    std::vector<Found> all;
    std::vector<std::vector<std::size_t>> kept(envelopes.size()); // each band's in all
    for (std::size_t b = 0; b < envelopes.size(); ++b)
        for (const TarnPacket &packet : packets[b]) {
            const double tolerance = ToleranceFrames(packet.end - packet.first, frameSeconds);
            bool copy = false;
            for (std::size_t o = 0; o < envelopes.size() && !copy; ++o) {
                if (o == b)
                    continue;
                const bool near = Neighbours(envelopes[b], envelopes[o]);
                const bool touching = Touching(envelopes[b], envelopes[o]);
                const std::vector<TarnPacket> &others = packets[o];
                const auto [from, to] = Around(
                    packet, others.size(), [&others](std::size_t k) -> const TarnPacket & { return others[k]; },
                    std::max(tolerance, most[o]));
                for (std::size_t k = from; k < to && !copy; ++k) {
                    const TarnPacket &other = others[k];
                    copy = (CopyOf(packet, other, frameSeconds) && !(near && KeyedTogether(packet, other, frameSeconds))) ||
                           (touching && PieceWithin(packet, other, frameSeconds));
                }
            }
            for (std::size_t o = 0; o < envelopes.size() && !copy; ++o)
                copy = o != b && Neighbours(envelopes[b], envelopes[o]) &&
                       SplatterOf(packet, packets[o], most[o], frameSeconds);
            if (!copy) {
                kept[b].push_back(all.size());
                all.push_back({b, &packet, static_cast<int>(all.size())});
            }
        }
    const auto root = [&](int k) {
        while (all[static_cast<std::size_t>(k)].group != k)
            k = all[static_cast<std::size_t>(k)].group;
        return k;
    };
    // All holds the bands in order: a later packet of another band is one of
    // a later band.
    for (std::size_t a = 0; a < all.size(); ++a) {
        const std::size_t band = all[a].band;
        const TarnPacket &packet = *all[a].packet;
        const double tolerance = ToleranceFrames(packet.end - packet.first, frameSeconds);
        for (std::size_t o = band + 1; o < envelopes.size(); ++o) {
            if (!Neighbours(envelopes[band], envelopes[o]))
                continue;
            const std::vector<std::size_t> &theirs = kept[o];
            const auto [from, to] = Around(
                packet, theirs.size(), [&](std::size_t k) -> const TarnPacket & { return *all[theirs[k]].packet; },
                std::max(tolerance, most[o]));
            for (std::size_t k = from; k < to; ++k) {
                const std::size_t b = theirs[k];
                if (KeyedTogether(packet, *all[b].packet, frameSeconds)) {
                    const int ra = root(static_cast<int>(a)), rb = root(static_cast<int>(b));
                    all[static_cast<std::size_t>(std::max(ra, rb))].group = std::min(ra, rb);
                }
            }
        }
    }
    // Each group's later members, in order (a group's first is its root).
    std::vector<std::vector<std::size_t>> members(all.size());
    for (std::size_t m = 0; m < all.size(); ++m) {
        const std::size_t k = static_cast<std::size_t>(root(static_cast<int>(m)));
        if (k != m)
            members[k].push_back(m);
    }
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (root(static_cast<int>(k)) != static_cast<int>(k))
            continue;
        Burst burst;
        burst.packet = *all[k].packet;
        burst.lower = envelopes[all[k].band].lower;
        burst.upper = envelopes[all[k].band].upper;
        burst.centre = envelopes[all[k].band].centre;
        burst.bands.push_back(all[k].band);
        double strongest = burst.packet.peakLevel - burst.packet.floorLevel;
        for (std::size_t m : members[k]) {
            const TarnPacket &piece = *all[m].packet;
            const EnvelopeBand &band = envelopes[all[m].band];
            burst.bands.push_back(all[m].band);
            burst.lower = std::min(burst.lower, band.lower);
            burst.upper = std::max(burst.upper, band.upper);
            burst.packet.first = std::min(burst.packet.first, piece.first);
            burst.packet.end = std::max(burst.packet.end, piece.end);
            burst.packet.start = std::min(burst.packet.start, piece.start);
            burst.packet.stop = std::max(burst.packet.stop, piece.stop);
            if (piece.peakLevel - piece.floorLevel > strongest) {
                strongest = piece.peakLevel - piece.floorLevel;
                burst.packet.peakLevel = piece.peakLevel;
                burst.packet.meanLevel = piece.meanLevel;
                burst.packet.floorLevel = piece.floorLevel;
                burst.packet.pulses = piece.pulses;
                burst.centre = band.centre;
            }
        }
        joined.push_back(std::move(burst));
    }
    std::stable_sort(joined.begin(), joined.end(), [](const Burst &a, const Burst &b) {
        return a.packet.first != b.packet.first ? a.packet.first < b.packet.first : a.lower < b.lower;
    });
    return joined;
}
