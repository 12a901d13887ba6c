#ifndef TARN_TOOLS_BURSTANALYSIS_H
#define TARN_TOOLS_BURSTANALYSIS_H

#include "tools/AnalyzeCommand.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class SpectrumAnalysis;
class SpectrumAxis;
struct TarnPacketRecord;

// "analyze --bursts": the packets of the recording's transmitters
// (TarnFindBursts with the recording), in seconds from the start of the
// recording and radio frequencies.
class BurstAnalysis
{
public:
    struct Pulse {
        double start = 0.0;  // seconds from the start of the recording
        double width = 0.0;  // seconds
    };

    struct Burst {
        double start = 0.0;       // seconds from the start of the recording
        double end = 0.0;
        int64_t sampleStart = 0;  // SigMF sample index of its first sample
        int64_t sampleCount = 0;
        double lower = 0.0;       // Hz: its transmitter's band
        double upper = 0.0;
        double centre = 0.0;      // Hz: the transmitter's frequency
        double peak = 0.0;        // dB above the band's floor, its strongest frame
        double mean = 0.0;        // dB above the floor while on
        std::vector<Pulse> pulses; // with --pulses

        // Its band, centre and levels from the library's record, in radio
        // frequencies of axis; the caller sets its times and pulses.
        static Burst ofRecord(const TarnPacketRecord &record, const SpectrumAxis &axis);

        static QString tableHeader();
        QString tableLine() const;
        static QString csvHeader();
        QString csvLine() const;  // its pulses are in the JSON only
        QJsonObject toJson() const;
    };

    // spectrum: the input's averaged spectrum with its hold. gap: seconds
    // (0: from the recording's own pauses). Throws ToolError (cancelled when
    // progress asks to stop).
    static BurstAnalysis compute(const AnalyzeCommand::Input &input, const SpectrumAnalysis &spectrum, double gap,
                                 bool pulses, const std::function<bool(double)> &progress = {}, int threads = 0);

    double frameSeconds = 0.0;   // the time frames' length
    std::vector<Burst> bursts;   // by start, then by lower edge
};

#endif
