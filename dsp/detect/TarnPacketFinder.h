#pragma once

#include <cstdint>
#include <vector>

#include "dsp/detect/TarnParallelChunks.h"

// One pulse of a packet: a run of frames above the packet threshold.
struct TarnPulse
{
    std::int64_t first = 0; // first frame
    std::int64_t end = 0;   // the frame after its last
    // Where its power begins and ends, in frames (first - 1 <= start <=
    // first + 1, end - 1 <= stop <= end + 1): from the share of the pulse's
    // power its edge frames hold.
    double start = 0.0;
    double stop = 0.0;
};

// One packet of a band: pulses closer than the gap, in frames of the band's
// power series. Levels are dB of the band's power.
struct TarnPacket
{
    std::int64_t first = 0;
    std::int64_t end = 0;      // the frame after its last
    double start = 0.0;        // its first pulse's start and last pulse's stop, in frames
    double stop = 0.0;
    double peakLevel = 0.0;    // highest frame
    double meanLevel = 0.0;    // mean power of its pulses' frames
    double floorLevel = 0.0;   // the band's noise level
    std::vector<TarnPulse> pulses;
};

// Cuts the power of one band over time into packets. The series holds the
// band's summed bin powers of consecutive frames in dB (NaN: a frame of
// silence, which is neither signal nor floor). The method:
//  1. levels: the floor is the 10th percentile of the frames, the packet
//     level their 99th; the threshold lies halfway between them in dB, and
//     at least `sigmas` standard deviations of the mean power of about a
//     millisecond of noise frames above the floor's mean (a sum of `bins`
//     windowed bins is about a Gamma variable of bins / 2 degrees, at least
//     1), so noise alone gives nothing;
//  2. pulses: runs of that mean above the threshold, their edges where the
//     frames themselves reach it;
//  3. the gap: pulses closer than it belong to one packet. Unless given, it
//     comes from the gaps between pulses (those of at least the shortest
//     gap): where their sorted lengths first jump by 4x or more, the jump
//     separates the gaps inside packets (at least twice as many) from those
//     between them (which may form groups of their own), and the gap is the
//     geometric mean across it; gaps of one group all separate packets if they are long (a median of 5 ms and more) or much shorter
//     than the pulses (FSK packets, whose energy does not pause), else they
//     lie inside one packet (the pulses of one OOK message). A pause measured
//     to within half a frame of a gap (at most an eighth of minGapSeconds)
//     counts as that long;
//  4. packets shorter than the shortest packet are left out, and so is one
//     packet covering nearly every frame: a carrier that is always on is a
//     signal, not a burst.
class TarnPacketFinder
{
public:
    struct Options
    {
        double frameSeconds = 0.0;      // seconds per frame, > 0
        double gapSeconds = 0.0;        // 0: from the series' own gaps
        double minGapSeconds = 1e-3;    // pauses shorter by more than half a frame never split a packet
        double minPacketSeconds = 1e-3; // shorter packets are noise or clicks
        double sigmas = 5.0;
        double smoothSeconds = 1e-3;    // detection on the mean power of this long
        // Runs the work over frames and packets in parallel when given; the
        // results are the same without.
        TarnParallelChunks::ParallelFor parallel;
    };

    // usedGap, if not NULL, receives the gap in seconds that separated the
    // packets (left as it was when there are none).
    static std::vector<TarnPacket> Find(const std::vector<float> &levels, double bins, const Options &options,
                                        double *usedGap = nullptr);

    // The most frames of the mean that detection runs on (step 2): about
    // smoothSeconds; a band strong enough runs on fewer.
    static int SmoothWidth(const Options &options);
    // The level that mean must pass before a frame can be part of a packet,
    // whatever the packets' own level: the floor's mean (from the 10th
    // percentile of the frames) plus `sigmas` of the mean's noise. NaN for
    // fewer than 4 frames that are not silence.
    static double NoiseBound(const std::vector<float> &levels, double bins, const Options &options);

    // The gap in seconds from the gaps between pulses and the pulses'
    // lengths (step 3); minGap when nothing says otherwise.
    static double DefaultGap(std::vector<double> gaps, std::vector<double> pulses, double minGap);

    // The mean power of `width` frames around each frame, in dB (silence
    // left out; NaN where a frame is silence).
    static std::vector<float> Smoothed(const std::vector<float> &levels, int width);

    // Standard deviation in dB of a sum of `bins` noise bins of one frame.
    static double NoiseSigma(double bins);

    // The median of values (the upper middle one of an even count); NaN for none.
    static double Median(std::vector<double> values);
};
