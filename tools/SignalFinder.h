#ifndef TARN_TOOLS_SIGNALFINDER_H
#define TARN_TOOLS_SIGNALFINDER_H

#include "tarnscope.h"

#include <QString>

#include <cstdint>
#include <vector>

class CommandLine;

// Which detector finds a recording's signals, and the frame size that suits
// it: the band detector (TarnFindBands, the default) on the levels as they
// are, or the smoothed one (SignalDetecting), which gives exactly what it
// always gave.
class SignalFinder
{
public:
    enum class Detector { Bands, Smoothed };

    // --power auto: the finest resolution that still averages this many
    // frames, and no finer than this power.
    static constexpr int kAutoMinFrames = 32;
    static constexpr int kAutoMaxPower = 20;
    // Spectra of fewer levels give the band detector no floor to stand on.
    static constexpr int kAutoMinLevels = 64;

    static void addOptions(CommandLine &line);
    // Throws a usage ToolError for an unknown --detector.
    static Detector read(const CommandLine &line);
    static QString name(Detector detector);

    // The power of --power auto for a file of `samples` samples: the largest
    // up to kAutoMaxPower whose whole frames number at least minFrames, with a
    // spectrum of at least kAutoMinLevels; failing that the smallest with a
    // spectrum that long and one whole frame (the most frames), then the
    // largest with one whole frame, and 2 when not even that fits.
    static int autoPower(int64_t samples, bool isComplex, int64_t minFrames);

    struct Found {
        std::vector<float> smoothed;            // the levels the detection ran on
        std::vector<TarnSignalRecord> records;  // in the detector's order
        std::vector<TarnBandOccupancy> occupancy;  // the band detector's, one per record; else empty
    };
    // threshold: the smoothed detector's threshold; for the band detector the
    // lowest level above the floor to report, when thresholdGiven.
    // Throws ToolError when the band detector refuses the spectrum.
    // maxHold, empty or one per level, gives the band detector the levels
    // its -20 dB widths are measured on.
    static Found find(Detector detector, const std::vector<float> &levels, double binWidth, double threshold,
                      bool thresholdGiven, int32_t frames, const std::vector<float> &maxHold = {});
};

#endif
