#pragma once

#include <cstdint>
#include <vector>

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
    };

    // Throws TarnError for what the recording request or the band detector
    // refuses, and when the progress callback cancels.
    explicit TarnRecordingBursts(const TarnFindBurstsRequest &request);

    const std::vector<Burst> &Bursts() const { return bursts; }
    int TimePower() const { return timePower; }

    // The time frames' power for frames of `power` at `sampleRate`: at most
    // the nearest power of two to 0.25 ms, at most power, at least TARN_MIN_POWER.
    static int AutoTimePower(double sampleRate, int power);

private:
    std::vector<Burst> bursts;
    int timePower = 0;
};
