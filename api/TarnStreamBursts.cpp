/*
 * Finds packets in a stream of samples and queues them as events. Push gathers bytes up to the
 * next look; TakeFrames turns them into levels for the tracks, one track per transmitter band, and
 * keeps the samples for a while. Refind renews the tracks and their noise bounds from the running
 * spectrum, and follows new tracks back over the kept samples. Look collects the packets that have
 * ended, joins them across tracks and queues the bursts. Only the event queue, the lost count and
 * the sample count are guarded by the mutex; the tracks and kept samples are used without it, so
 * pushes must not overlap.
 */
#include "api/TarnStreamBursts.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "dsp/detect/TarnBandDetector.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnMemoryFrames.h"
#include "dsp/spectrum/TarnRunningSpectrum.h"
#include "dsp/spectrum/TarnSetupCache.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"
#include "dsp/spectrum/TarnWindows.h"
#include "tarnscope.h"

namespace {

constexpr double kLookSeconds = 0.05;     // how often the tracks are scanned
constexpr double kRefindSeconds = 0.5;    // how often the transmitters are refound
constexpr double kHistorySeconds = 10.0;  // of every track's levels: its floor, the longest packet
constexpr double kKeptSeconds = 2.0;      // of samples, for a transmitter found late
// An upper limit in bytes that overrides kKeptSeconds at high rates. At 8 bytes a sample and 50
// million samples a second, 2 s would be 800 MB; the limit keeps 8388608 samples, about 0.17 s.
constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
constexpr double kMinQuietSeconds = 0.02; // a packet has ended after at least this at the floor
constexpr double kFlushSeconds = 0.25;    // activity this long is cut before it has ended
constexpr double kPadSeconds = 0.01;      // of floor each side of the stretch cut, at least its length
constexpr double kMinFloorSeconds = 0.05; // of a track's levels before its floor is known

std::int64_t FramesOf(double seconds, double frameSeconds)
{
    // Never less than one frame: 0.05 s at 0.2 s a frame rounds to 0 and is raised to 1. A look
    // distance of 0 would have Push wait for zero bytes and loop for ever.
    return std::max<std::int64_t>(1, std::llround(seconds / frameSeconds));
}

// Whether two envelopes overlap by half the narrower one's width or more.
bool Overlap(const TarnRecordingBursts::Envelope &a, const TarnRecordingBursts::Envelope &b)
{
    // Both ends are inclusive, hence the + 1. Bins 10..19 and 15..40 share 5 of the narrower 10
    // and overlap; 10..19 and 16..40 share 4 and do not.
    const std::int64_t shared = std::min(a.last, b.last) - std::max(a.first, b.first) + 1;
    return shared > 0 && 2 * shared >= std::min(a.last - a.first + 1, b.last - b.first + 1);
}

// Moves a packet from positions within a stretch to frames of the stream. The whole-frame and the
// fractional edges must move together, in the packet and in its pulses.
void Shift(TarnPacket &packet, std::int64_t by)
{
    packet.first += by;
    packet.end += by;
    packet.start += static_cast<double>(by);
    packet.stop += static_cast<double>(by);
    for (TarnPulse &pulse : packet.pulses) {
        pulse.first += by;
        pulse.end += by;
        pulse.start += static_cast<double>(by);
        pulse.stop += static_cast<double>(by);
    }
}

} // namespace

// A timePower of 0 has one chosen from the rate. Time is then counted in frames of 2^timePower
// samples: with timePower 10 at 1024000 samples a second a frame lasts 1 ms, a look comes every 50
// frames, a refind every 500, and the history is 10000 frames.
TarnStreamBursts::TarnStreamBursts(const TarnRunningSpectrum &spectrum, const TarnSampleFormat &format, int channels,
                                   int channel, int power, double sampleRate, int timePower, double gapSeconds,
                                   int threads)
    : spectrum(spectrum), format(format), channels(channels), channel(channel), power(power),
      timePower(timePower != 0 ? timePower : TarnRecordingBursts::AutoTimePower(sampleRate, power)),
      threads(threads), gapSeconds(gapSeconds),
      frameSeconds(std::ldexp(1.0, this->timePower) / sampleRate),
      frameBytes((std::size_t(1) << this->timePower) * static_cast<std::size_t>(channels) * format.SampleBytes()),
      lookFrames(FramesOf(kLookSeconds, frameSeconds)), refindFrames(FramesOf(kRefindSeconds, frameSeconds)),
      historyFrames(FramesOf(kHistorySeconds, frameSeconds)),
      keptFrames(std::min<std::int64_t>(FramesOf(kKeptSeconds, frameSeconds),
                                        static_cast<std::int64_t>(std::max<std::size_t>(1, kKeptBytes / frameBytes))))
{
    // The parameter hides the member, and only the member holds the chosen power. The upper limit
    // keeps the scale in Refind at 1 or more, so a time bin is never narrower than a bin of the
    // running spectrum.
    if (this->timePower < TARN_MIN_POWER || this->timePower > power)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a time power of " + std::to_string(this->timePower) + " (" +
                                                         std::to_string(TARN_MIN_POWER) + " to the power " +
                                                         std::to_string(power) + ")");
    if (static_cast<int>(spectrum.Count()) < TarnBandDetector::kMinCount)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "events need a spectrum of at least " +
                                                         std::to_string(TarnBandDetector::kMinCount) +
                                                         " levels, but power " + std::to_string(power) + " gives " +
                                                         std::to_string(spectrum.Count()));
    if (!std::isfinite(gapSeconds) || gapSeconds < 0.0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the gap must be finite and not negative");
    window = TarnSetupCache::Window(TarnWindowType::BlackmanHarris, 1 << this->timePower);
    plan = TarnSetupCache::Plan(1 << this->timePower);
    // The first look waits for a full look distance. With nextRefind at 0 that first piece also
    // triggers a refind, as there are no tracks before it.
    nextLook = lookFrames;
    nextRefind = 0;
}

TarnStreamBursts::~TarnStreamBursts() = default;

// Computes the levels of count frames for the tracks from index from onwards, in a single engine
// run with one band per track. Element [b][r] belongs to track from + b and frame r of the bytes.
// The result is empty when there is no such track or no frame.
std::vector<std::vector<float>> TarnStreamBursts::Levels(const std::uint8_t *bytes, std::int64_t count,
                                                         std::size_t from) const
{
    std::vector<std::vector<float>> levels;
    if (from >= tracks.size() || count <= 0)
        return levels;
    TarnSpectrumSetup setup;
    setup.format = format;
    setup.channels = channels;
    setup.channel = channel;
    setup.power = timePower;
    setup.window = window.get();
    setup.plan = plan.get();
    setup.frames = count;
    setup.threads = threads;
    setup.gaps = true;
    // The bands are added in track order, which is what lets callers match results to tracks by
    // index.
    for (std::size_t t = from; t < tracks.size(); ++t)
        setup.bands.push_back({static_cast<std::size_t>(tracks[t].envelope.first),
                               static_cast<std::size_t>(tracks[t].envelope.last)});
    TarnMemoryFrames source(bytes, frameBytes);
    const TarnSpectrum powers = TarnSpectrumEngine::Compute(setup, source);
    const double fullScaleDb = format.FullScaleDb();
    const std::size_t bands = setup.bands.size();
    levels.resize(bands);
    for (std::size_t b = 0; b < bands; ++b) {
        // The band's edges are inclusive, so a band from 4 to 7 has 4 bins.
        const double bins = static_cast<double>(setup.bands[b].last - setup.bands[b].first + 1);
        levels[b].resize(static_cast<std::size_t>(count));
        // The band powers lie frame after frame, with the bands side by side in each: with 3
        // bands, band 1 of frame 2 is at 2 * 3 + 1 = 7.
        for (std::int64_t r = 0; r < count; ++r)
            levels[b][static_cast<std::size_t>(r)] = TarnRecordingBursts::BandLevel(
                powers.bandPowers[static_cast<std::size_t>(r) * bands + b], bins, fullScaleDb);
    }
    return levels;
}

std::vector<std::vector<float>> TarnStreamBursts::KeptLevels(std::size_t from) const
{
    // The comparison guards the unsigned subtraction, which would wrap round if from lay beyond
    // the tracks.
    std::vector<std::vector<float>> levels(tracks.size() > from ? tracks.size() - from : 0);
    for (const std::vector<std::uint8_t> &piece : kept) {
        // The pieces are computed one at a time and appended oldest first, so the first level of
        // each row belongs to frame frames - keptCount.
        const std::vector<std::vector<float>> part =
            Levels(piece.data(), static_cast<std::int64_t>(piece.size() / frameBytes), from);
        for (std::size_t t = 0; t < part.size(); ++t)
            levels[t].insert(levels[t].end(), part[t].begin(), part[t].end());
    }
    return levels;
}

void TarnStreamBursts::Push(const std::uint8_t *bytes, std::size_t count)
{
    // Gathered up to the next look, then computed at once: one transform
    // call per look however small the pushes are.
    while (count > 0) {
        // The bytes of a whole piece up to the next look. With 50 frames of 4096 bytes that is
        // 204800: a push of 300000 bytes fills one piece and leaves 95200 pending.
        const std::size_t wanted = static_cast<std::size_t>(nextLook - frames) * frameBytes;
        const std::size_t now = std::min(count, wanted - pending.size());
        pending.insert(pending.end(), bytes, bytes + now);
        bytes += now;
        count -= now;
        if (pending.size() == wanted) {
            std::vector<std::uint8_t> piece;
            // Swapping leaves pending empty for the next piece and lets TakeFrames keep the bytes
            // without copying them.
            piece.swap(pending);
            TakeFrames(std::move(piece));
        }
    }
}

void TarnStreamBursts::TakeFrames(std::vector<std::uint8_t> &&piece)
{
    const std::int64_t count = static_cast<std::int64_t>(piece.size() / frameBytes);
    // The tracks already followed get this piece's levels here, before Refind can add tracks. New
    // tracks get them through KeptLevels instead, so the piece must be in kept and counted before
    // Refind runs.
    const std::vector<std::vector<float>> levels = Levels(piece.data(), count, 0);
    for (std::size_t t = 0; t < levels.size(); ++t)
        tracks[t].levels.insert(tracks[t].levels.end(), levels[t].begin(), levels[t].end());
    kept.push_back(std::move(piece));
    keptCount += count;
    frames += count;
    {
        // Take reads the count under the same lock, so it may be called from another thread while
        // samples are pushed.
        const std::lock_guard<std::mutex> lock(mutex);
        samples = static_cast<std::uint64_t>(frames) << timePower;
    }
    // Refinding comes before looking, so a track found now has its kept past searched in this same
    // call.
    if (frames >= nextRefind) {
        Refind();
        // Soon again while nothing is followed.
        nextRefind = frames + (tracks.empty() ? lookFrames : refindFrames);
    }
    if (frames >= nextLook) {
        Look();
        nextLook = frames + lookFrames;
    }
    Trim();
}

void TarnStreamBursts::Refind()
{
    const TarnRunningSpectrum::Reading reading = spectrum.Read();
    // Nothing has been averaged yet, so the tracks stay as they are and the next try comes with
    // the schedule in TakeFrames.
    if (reading.averaged < 1)
        return;
    const int count = static_cast<int>(reading.count);
    // Levels the detector refuses (a sample that is not finite, in the
    // window or ever in the hold) leave the transmitters as they were.
    const int averaged = static_cast<int>(std::min<std::int64_t>(reading.averaged, 1 << 30));
    if (!TarnBandDetector::Refusal(reading.levels.get(), count, averaged).empty())
        return;
    // A refused hold is only left out: the transmitters are then sought in the averaged levels
    // alone.
    const float *hold = TarnBandDetector::Refusal(reading.maxHold.get(), count, 1).empty() ? reading.maxHold.get()
                                                                                            : nullptr;
    const std::vector<TarnDetectedBand> bands = TarnRecordingBursts::Transmitters(
        reading.levels.get(), hold, count, reading.averaged, reading.frames, TarnBandDetector::kDefaultFalseAlarmRate);
    // Converts bins of the running spectrum to the coarser bins of the time frames. With power 14
    // and timePower 10 the scale is 16, and 16384 levels become 1024 time bins.
    const double scale = std::ldexp(1.0, power - timePower);
    const std::int64_t timeCount = static_cast<std::int64_t>(static_cast<double>(count) / scale);
    // Separates the tracks that existed before this pass from those it adds. Both the matching and
    // the backward levels depend on new tracks being appended behind this index.
    const std::size_t known = tracks.size();
    for (const TarnRecordingBursts::Envelope &envelope : TarnRecordingBursts::Envelopes(bands, scale, timeCount)) {
        const auto match = std::find_if(tracks.begin(), tracks.begin() + static_cast<std::ptrdiff_t>(known),
                                        [&](const Track &track) { return Overlap(track.envelope, envelope); });
        if (match != tracks.begin() + static_cast<std::ptrdiff_t>(known)) {
            // The band as refound, in the bins it has been followed in.
            const std::int64_t first = match->envelope.first, last = match->envelope.last;
            // The stored levels were summed over the old bins. Taking over new edges would mix two
            // bandwidths in one history and spoil its noise bound, so only the other fields are
            // renewed.
            match->envelope = envelope;
            match->envelope.first = first;
            match->envelope.last = last;
            match->seen = frames;
            continue;
        }
        // An envelope that overlaps a track added in this same pass is dropped, so one transmitter
        // is not followed twice.
        if (std::any_of(tracks.begin() + static_cast<std::ptrdiff_t>(known), tracks.end(),
                        [&](const Track &track) { return Overlap(track.envelope, envelope); }))
            continue;
        Track track;
        track.envelope = envelope;
        track.seen = frames;
        tracks.push_back(std::move(track));
    }
    // The new ones followed back over the samples kept.
    std::vector<std::vector<float>> levels = KeptLevels(known);
    for (std::size_t t = known; t < tracks.size(); ++t) {
        Track &track = tracks[t];
        // Sets up the rule the indexing relies on: levels[i] is frame origin + i, and the levels
        // end at frames. With scanned at the origin, the next look covers the whole kept past.
        track.origin = frames - keptCount;
        track.scanned = track.origin;
        if (!levels.empty())
            track.levels = std::move(levels[t - known]);
    }
    // Bands not refound for a history's length are forgotten.
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [&](const Track &track) { return frames - track.seen > historyFrames; }),
                 tracks.end());
    TarnPacketFinder::Options options;
    options.frameSeconds = frameSeconds;
    // The bound is renewed for old and new tracks alike, from all the levels held. Until a track
    // has kMinFloorSeconds of levels, 50 frames of 1 ms, it is NaN, which makes Ended skip the
    // track.
    for (Track &track : tracks)
        track.bound = static_cast<std::int64_t>(track.levels.size()) < FramesOf(kMinFloorSeconds, frameSeconds)
                          ? NAN
                          : TarnPacketFinder::NoiseBound(
                                track.levels, static_cast<double>(track.envelope.last - track.envelope.first + 1),
                                options);
}

// Returns the track's packets that are over and not yet given. It marks activity in the new
// frames, waits until that goes quiet or has lasted long enough, then has the packet finder cut
// the stretch around it. The activity, scan position and reported end carry over from look to
// look.
std::vector<TarnPacket> TarnStreamBursts::Ended(Track &track)
{
    TarnPacketFinder::Options options;
    options.frameSeconds = frameSeconds;
    options.gapSeconds = gapSeconds;
    if (std::isnan(track.bound))
        return {};
    // Activity in the frames not yet looked at (and the mean's reach before
    // them): the mean above the floor's noise.
    const int width = TarnPacketFinder::SmoothWidth(options);
    // Starts a smoothing width early so the mean at the first new frame has its neighbours. With
    // scanned 1000, reportedEnd 900 and width 5 it starts at 995, but never before the oldest
    // level held.
    const std::int64_t from = std::max(track.origin, std::max(track.scanned, track.reportedEnd) - width);
    const std::vector<float> slice(track.levels.begin() + (from - track.origin), track.levels.end());
    const std::vector<float> smoothed = TarnPacketFinder::Smoothed(slice, width);
    // Frames before reportedEnd serve the mean only; counting them would open activity again on a
    // packet already given.
    for (std::int64_t t = std::max<std::int64_t>(0, track.reportedEnd - from);
         t < static_cast<std::int64_t>(smoothed.size()); ++t)
        if (smoothed[static_cast<std::size_t>(t)] > track.bound) {
            if (track.activeFirst < 0)
                track.activeFirst = from + t;
            track.activeLast = std::max(track.activeLast, from + t);
        }
    track.scanned = frames;
    // Activity older than the history is a signal's.
    if (track.activeFirst >= 0 && track.activeFirst < track.origin)
        track.activeFirst = track.origin;
    if (track.activeFirst < 0)
        return {};
    const std::int64_t first = track.activeFirst, last = track.activeLast;
    // With 1 ms frames, 1000 frames taken and activity last seen at frame 969, 30 frames have been
    // quiet, which is more than the 20 ms needed.
    const bool quiet = static_cast<double>(frames - 1 - last) * frameSeconds >= kMinQuietSeconds;
    // Activity that goes on is cut only once it spans kFlushSeconds, and then no more often than
    // that, so a steady signal does not run the packet finder at each look.
    if (!quiet && (static_cast<double>(last - first) * frameSeconds < kFlushSeconds || frames < track.nextCut))
        return {};
    track.nextCut = frames + FramesOf(kFlushSeconds, frameSeconds);

    // The stretch with floor either side, cut into packets.
    const std::int64_t pad = std::max(last - first + 1, FramesOf(kPadSeconds, frameSeconds));
    // The padding is at least as long as the activity, giving the finder enough floor to judge by.
    // Activity in frames 100 to 139 with a 10 frame minimum is padded by 40, so the stretch is 60
    // up to, not including, 180, clipped to what is held.
    const std::int64_t begin = std::max(track.origin, first - pad);
    const std::int64_t end = std::min(frames, last + 1 + pad);
    const std::vector<float> stretch(track.levels.begin() + (begin - track.origin),
                                     track.levels.begin() + (end - track.origin));
    // Passed by address, so Find can change it; the test for ended packets below uses the value as
    // it stands afterwards.
    double gap = std::max(gapSeconds, options.minGapSeconds);
    std::vector<TarnPacket> found = TarnPacketFinder::Find(
        stretch, static_cast<double>(track.envelope.last - track.envelope.first + 1), options, &gap);
    std::vector<TarnPacket> ended;
    for (TarnPacket &packet : found) {
        // Shifted first, because reportedEnd, begin and frames all count from the start of the
        // stream.
        Shift(packet, begin);
        // Given already, or cut by the history's start.
        if (packet.first < track.reportedEnd || (packet.first == begin && begin == track.origin && begin > 0))
            continue;
        // A packet followed by too little floor may still gain pulses, so it waits. With a 5 ms
        // gap the 20 ms minimum decides: at frame 1000 of 1 ms, a packet ending at 960 is given
        // and one ending at 985 is held back.
        if (static_cast<double>(frames - packet.end) * frameSeconds > std::max(gap, kMinQuietSeconds))
            ended.push_back(std::move(packet));
    }
    // Later looks start from here, which is what keeps a packet from being given twice.
    if (!ended.empty())
        track.reportedEnd = ended.back().end;
    if (quiet || !ended.empty()) {
        // What goes on after the packets given is looked for again; a quiet
        // stretch without a packet was noise.
        track.activeFirst = track.activeLast = -1;
        // The activity was just forgotten although the signal goes on, so the scan is set back to
        // find the rest again. If nothing had ended, the activity is kept and grows until the next
        // cut.
        if (!quiet)
            track.scanned = track.reportedEnd;
    }
    return ended;
}

// Asks each track for its ended packets and queues them as joined bursts.
void TarnStreamBursts::Look()
{
    // packets[t] and envelopes[t] must describe the same track, as Join gets them as parallel
    // lists. Tracks without packets keep their empty place.
    std::vector<std::vector<TarnPacket>> packets(tracks.size());
    std::vector<TarnRecordingBursts::Envelope> envelopes;
    bool any = false;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        packets[t] = Ended(tracks[t]);
        envelopes.push_back(tracks[t].envelope);
        any = any || !packets[t].empty();
    }
    if (!any)
        return;
    // Joining is done before the lock is taken, so Take is held up only while the events are
    // stored.
    const std::vector<TarnRecordingBursts::Burst> bursts = TarnRecordingBursts::Join(envelopes, packets, frameSeconds);
    const std::lock_guard<std::mutex> lock(mutex);
    for (const TarnRecordingBursts::Burst &burst : bursts) {
        // A full queue gives up its oldest event for the new one and counts it, so the reader
        // learns from lost how many it missed.
        if (events.size() >= TARN_MAX_STREAM_EVENTS) {
            events.pop_front();
            ++lost;
        }
        events.push_back({burst.packet, burst.lower, burst.upper, burst.centre});
    }
}

void TarnStreamBursts::Trim()
{
    // Amortised: the front goes once a quarter more has gathered.
    for (Track &track : tracks) {
        const std::int64_t size = static_cast<std::int64_t>(track.levels.size());
        // With a history of 10000 frames nothing is erased until 12500 are exceeded, then it is
        // cut back to 10000. The origin moves by the same amount, which keeps levels[i] at frame
        // origin + i.
        if (size > historyFrames + historyFrames / 4) {
            const std::int64_t drop = size - historyFrames;
            track.levels.erase(track.levels.begin(), track.levels.begin() + drop);
            track.origin += drop;
        }
    }
    // A piece goes only if the rest still holds keptFrames: with 2000 to keep and pieces of 50,
    // the front one is dropped at 2050. Whole pieces are dropped, so keptCount stays the exact sum
    // of their frames.
    while (!kept.empty() && keptCount - static_cast<std::int64_t>(kept.front().size() / frameBytes) >= keptFrames) {
        keptCount -= static_cast<std::int64_t>(kept.front().size() / frameBytes);
        kept.pop_front();
    }
}

// Empties the queue and resets the lost count under a single lock, so no event is given twice or
// missed in between. The sample count is a running total and is not reset; it covers the frames
// processed, not bytes still pending.
TarnStreamBursts::Taken TarnStreamBursts::Take()
{
    Taken taken;
    const std::lock_guard<std::mutex> lock(mutex);
    taken.events.assign(events.begin(), events.end());
    events.clear();
    taken.lost = lost;
    lost = 0;
    taken.samples = samples;
    return taken;
}
