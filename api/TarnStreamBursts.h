#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "api/TarnRecordingBursts.h"
#include "dsp/detect/TarnPacketFinder.h"
#include "dsp/input/TarnSampleFormat.h"

class TarnRunningSpectrum;
struct fftwf_plan_s;

// The packets of a stream as they end. The transmitters of its running
// spectrum (its mean and hold, found as a recording's) are refound every
// half second of the stream and followed as tracks: each band's level over
// time frames of 2^timePower samples, of the last seconds. A track is
// scanned for activity, its mean of about a millisecond above the floor's
// noise; once that has been quiet for a while, or has gone on for a quarter
// of a second, the packet finder cuts the stretch around it (padded with
// floor on either side) into packets, and those whose band has stayed at
// its floor for longer than the gap since (at least kMinQuietSeconds) are
// joined across the tracks as a recording's are and kept, once each, for
// Take. A transmitter found late is followed back over the samples of the
// last seconds that are kept (a bounded number of bytes). Memory is bounded:
// the tracks' histories, those bytes and TARN_MAX_STREAM_EVENTS packets.
//
// Push is for one thread at a time (the stream's pushes are serialised);
// Take may run on another at once.
class TarnStreamBursts
{
public:
    struct Event
    {
        TarnPacket packet;     // in time frames since the stream's first sample
        double lower = 0.0;    // positions of the running spectrum
        double upper = 0.0;
        double centre = 0.0;
    };

    struct Taken
    {
        std::vector<Event> events;
        std::uint64_t lost = 0;    // since the last Take
        std::uint64_t samples = 0; // samples followed
    };

    // timePower 0: AutoTimePower; gapSeconds 0: each band's own pauses.
    // Throws TarnError for a time power out of range or a spectrum of fewer
    // levels than the band detector needs.
    TarnStreamBursts(const TarnRunningSpectrum &spectrum, const TarnSampleFormat &format, int channels, int channel,
                     int power, double sampleRate, int timePower, double gapSeconds, int threads);
    ~TarnStreamBursts();

    TarnStreamBursts(const TarnStreamBursts &) = delete;
    TarnStreamBursts &operator=(const TarnStreamBursts &) = delete;

    // The most bytes to push at once, so that the transmitters are refound
    // in the spectrum of the samples so far.
    std::size_t PieceBytes() const { return static_cast<std::size_t>(lookFrames) * frameBytes; }
    // Takes the bytes the running spectrum has just taken.
    void Push(const std::uint8_t *bytes, std::size_t count);
    // The packets ended since the last call.
    Taken Take();

    int TimePower() const { return timePower; }

private:
    struct Track
    {
        TarnRecordingBursts::Envelope envelope; // its bins in time frames, what it reports
        std::vector<float> levels;              // the band's level per time frame from `origin` on
        std::int64_t origin = 0;
        std::int64_t reportedEnd = 0;           // the end of its last packet given
        std::int64_t scanned = 0;               // activity has been looked for up to here
        std::int64_t activeFirst = -1;          // the activity since reportedEnd, -1: none
        std::int64_t activeLast = -1;
        std::int64_t nextCut = 0;               // the next cut of activity that goes on
        std::int64_t seen = 0;                  // the time frame when a refound band last matched it
        double bound = 0.0;                     // dB: activity; NaN until its floor is known
    };

    // Computes the band levels of `count` whole time frames at bytes for tracks[from ..].
    std::vector<std::vector<float>> Levels(const std::uint8_t *bytes, std::int64_t count, std::size_t from) const;
    // The same over every piece kept.
    std::vector<std::vector<float>> KeptLevels(std::size_t from) const;
    // Takes a look's whole time frames.
    void TakeFrames(std::vector<std::uint8_t> &&piece);
    void Refind();
    void Look();
    // The packets of a track that have ended by now, in time frames since the stream's start.
    std::vector<TarnPacket> Ended(Track &track);
    void Trim();

    const TarnRunningSpectrum &spectrum;
    const TarnSampleFormat format;
    const int channels, channel, power, timePower, threads;
    const double gapSeconds, frameSeconds;
    const std::size_t frameBytes;            // one time frame of every channel
    const std::int64_t lookFrames, refindFrames, historyFrames, keptFrames;
    std::shared_ptr<const double> window;
    std::shared_ptr<fftwf_plan_s> plan;

    std::vector<std::uint8_t> pending;       // bytes taken since the last look's frames
    std::deque<std::vector<std::uint8_t>> kept; // the last time frames' bytes, as taken
    std::int64_t keptCount = 0;              // time frames in kept
    std::int64_t frames = 0;                 // time frames taken
    std::int64_t nextLook = 0, nextRefind = 0;
    std::vector<Track> tracks;

    mutable std::mutex mutex;                // guards what follows
    std::deque<Event> events;
    std::uint64_t lost = 0;
    std::uint64_t samples = 0;
};
