#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/detect/TarnBandDetector.h"
#include "dsp/detect/TarnPacketFinder.h"
#include "tarnscope.h"

// The packets of a recording: its transmitters found in the averaged
// spectrum, each followed in time over short frames and cut into packets.
class TarnRecordingBursts
{
public:
    struct Burst
    {
        TarnPacket packet;          // in time frames
        double lower = 0.0;         // positions of the recording's spectrum
        double upper = 0.0;
        double centre = 0.0;
        std::vector<std::size_t> bands; // the envelopes joined into it, its own first
    };

    // A transmitter's band in bins of the time frames, and what it reports.
    struct Envelope
    {
        std::int64_t first = 0, last = 0; // inclusive
        double lower = 0.0, upper = 0.0, centre = 0.0, strongest = -INFINITY;
    };

    // Throws TarnError for what the recording request or the band detector
    // refuses, and when the progress callback cancels.
    explicit TarnRecordingBursts(const TarnFindBurstsRequest &request);

    const std::vector<Burst> &Bursts() const { return bursts; }
    int TimePower() const { return timePower; }

    // The time frames' power for frames of `power` at `sampleRate`: at most
    // the nearest power of two to 0.25 ms, at most power, at least TARN_MIN_POWER.
    static int AutoTimePower(double sampleRate, int power);

    // The transmitters of an averaged spectrum of `averaged` frames: its
    // bands (widths on the hold, if any), and those only the hold, the
    // maximum of `held` frames, shows.
    static std::vector<TarnDetectedBand> Transmitters(const float *levels, const float *hold, int count,
                                                      std::int64_t averaged, std::int64_t held,
                                                      double falseAlarmRate);
    // Their envelopes in the bins of time frames `scale` times shorter, of
    // `count` bins; pieces of one emitter followed as one.
    static std::vector<Envelope> Envelopes(const std::vector<TarnDetectedBand> &bands, double scale,
                                           std::int64_t count);
    // The dB level of a band's summed power of `bins` bins, as its bins' levels are.
    static float BandLevel(double power, double bins, double fullScaleDb);
    // Leaves out the packets that are the receiver's, not a transmitter's: the
    // bands quiet while one lasts (no packet of theirs overlaps it, at least
    // the narrower one's width away from its band) rise with
    // it (their median rise, of the mean power in its pulses over the frames
    // either side), by at least half as many dB as its own band and to within
    // 6 dB of it: a click over the whole span, a step of the receiver's gain.
    // Each envelope's packets in `packets`, its levels in `series`; the
    // packets are judged through parallel when given.
    static void LeaveOutReceivers(const std::vector<Envelope> &envelopes, const std::vector<std::vector<float>> &series,
                                  std::vector<std::vector<TarnPacket>> &packets, double frameSeconds,
                                  const TarnParallelChunks::ParallelFor &parallel = {});
    // The bursts of every envelope's packets (in the same frames; each
    // envelope's in time order, each packet over its pulses): copies left
    // out, pieces of one keyed transmitter joined; by start, then lower edge.
    static std::vector<Burst> Join(const std::vector<Envelope> &envelopes,
                                   const std::vector<std::vector<TarnPacket>> &packets, double frameSeconds);

private:
    std::vector<Burst> bursts;
    int timePower = 0;
};
