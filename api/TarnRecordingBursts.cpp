#include "api/TarnRecordingBursts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "api/TarnRecordingInput.h"
#include "dsp/TarnBandDetector.h"
#include "dsp/TarnError.h"
#include "dsp/TarnFrameSource.h"
#include "dsp/TarnSpectrumEngine.h"
#include "dsp/TarnThreadPool.h"

namespace {

constexpr double kTimeFrameSeconds = 0.25e-3; // a quarter of the timing tolerance
constexpr std::int64_t kChunkFrames = std::int64_t(1) << 18; // time frames computed at once
constexpr std::int64_t kLevelFrames = 4096;                  // time frames turned into levels by one task
constexpr double kCopyLevel = 10.0;           // dB: a packet this much weaker within another is its copy
constexpr double kCoincidentLevel = 3.0;      // dB: ... as is one keyed with it
constexpr double kSpectrumShare = 0.3;        // of the progress, when the spectrum is computed

// A transmitter's band in bins of the time frames, and what it reports.
struct EnvelopeBand
{
    std::int64_t first = 0, last = 0; // inclusive
    double lower = 0.0, upper = 0.0, centre = 0.0, strongest = -INFINITY;
};

std::vector<EnvelopeBand> EnvelopeBands(const std::vector<TarnDetectedBand> &bands, double scale,
                                        std::int64_t count)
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

// Whether packet a is what a stronger packet b of another band puts beside
// it (an image, a sideband, a spur of the same transmitter): keyed at the
// same moments, or within b's time and far weaker.
bool CopyOf(const TarnPacket &a, const TarnPacket &b, double frameSeconds)
{
    const double length = static_cast<double>(b.end - b.first) * frameSeconds;
    const double tolerance = std::max({1e-3, 0.02 * length, 2.0 * frameSeconds}) / frameSeconds;
    const double weaker = (b.peakLevel - b.floorLevel) - (a.peakLevel - a.floorLevel);
    const double startsAt = static_cast<double>(a.first - b.first);
    const double endsAt = static_cast<double>(a.end - b.end);
    if (weaker > kCoincidentLevel && std::abs(startsAt) <= tolerance && std::abs(endsAt) <= tolerance)
        return true;
    return weaker >= kCopyLevel && startsAt >= -tolerance && endsAt <= tolerance;
}

} // namespace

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
    const double falseAlarmRate = TarnBandDetector::RequestedFalseAlarmRate(request.falseAlarmRate);
    TarnBandDetector detector(falseAlarmRate);
    const std::vector<TarnDetectedBand> bands = detector.Detect(
        levels, static_cast<int>(count), static_cast<int>(std::min<std::int64_t>(averaged, 1 << 30)), hold);
    if (bands.empty())
        return;

    // Their power in frames of 2^q samples over the samples the spectrum covers.
    timePower = request.timePower != 0 ? request.timePower : AutoTimePower(request.sampleRate, power);
    const int q = timePower;
    const double scale = std::ldexp(1.0, power - q);
    const std::int64_t timeCount = static_cast<std::int64_t>(static_cast<double>(count) / scale);
    const std::vector<EnvelopeBand> envelopes = EnvelopeBands(bands, scale, timeCount);
    const std::uint64_t samples = recording.frameCount < 0
                                      ? input.Available()
                                      : static_cast<std::uint64_t>(frames) << power;
    const std::int64_t timeFrames = static_cast<std::int64_t>(samples >> q);
    std::vector<std::vector<float>> series(envelopes.size(), std::vector<float>(static_cast<std::size_t>(timeFrames)));
    std::vector<TarnBinRange> ranges;
    for (const EnvelopeBand &envelope : envelopes)
        ranges.push_back({static_cast<std::size_t>(envelope.first), static_cast<std::size_t>(envelope.last)});
    TarnThreadPool &pool = TarnThreadPool::Instance();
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
        const TarnSpectrum powers = TarnSpectrumEngine::Compute(setup.engine, *chunkInput.Source());
        // Their levels, as the bins' levels are: a sum of zero magnitudes is
        // that many bins at the level of a zero magnitude.
        const double fullScaleDb = chunkInput.Format().FullScaleDb();
        const std::size_t blocks = static_cast<std::size_t>((chunk + kLevelFrames - 1) / kLevelFrames);
        pool.ParallelFor(blocks, pool.Participants(fields.threads), [&](std::size_t block, int) {
            const std::int64_t from = static_cast<std::int64_t>(block) * kLevelFrames;
            const std::int64_t to = std::min(chunk, from + kLevelFrames);
            for (std::size_t b = 0; b < envelopes.size(); ++b) {
                const double bins = static_cast<double>(envelopes[b].last - envelopes[b].first + 1);
                float *out = series[b].data() + first;
                for (std::int64_t r = from; r < to; ++r) {
                    const double power = powers.bandPowers[static_cast<std::size_t>(r) * envelopes.size() + b];
                    out[r] = static_cast<float>(power > 0.0 || std::isnan(power)
                                                    ? 10.0 * std::log10(power) - fullScaleDb
                                                    : TARN_ZERO_BIN_LEVEL + 10.0 * std::log10(bins));
                }
            }
        });
    }

    TarnPacketFinder::Options options;
    options.frameSeconds = std::ldexp(1.0, q) / request.sampleRate;
    options.gapSeconds = request.gapSeconds;
    std::vector<std::vector<TarnPacket>> packets(envelopes.size());
    for (std::size_t b = 0; b < envelopes.size(); ++b)
        packets[b] = TarnPacketFinder::Find(
            series[b], static_cast<double>(envelopes[b].last - envelopes[b].first + 1), options);

    for (std::size_t b = 0; b < envelopes.size(); ++b)
        for (const TarnPacket &packet : packets[b]) {
            bool copy = false;
            for (std::size_t o = 0; o < envelopes.size() && !copy; ++o)
                if (o != b)
                    for (const TarnPacket &other : packets[o])
                        if (CopyOf(packet, other, options.frameSeconds)) {
                            copy = true;
                            break;
                        }
            if (copy)
                continue;
            Burst burst;
            burst.packet = packet;
            burst.lower = envelopes[b].lower;
            burst.upper = envelopes[b].upper;
            burst.centre = envelopes[b].centre;
            bursts.push_back(std::move(burst));
        }
    std::stable_sort(bursts.begin(), bursts.end(), [](const Burst &a, const Burst &b) {
        return a.packet.first != b.packet.first ? a.packet.first < b.packet.first : a.lower < b.lower;
    });
}
