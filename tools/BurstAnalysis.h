#ifndef TARN_TOOLS_BURSTANALYSIS_H
#define TARN_TOOLS_BURSTANALYSIS_H

#include "tools/AnalyzeCommand.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// "analyze --bursts": the recording's spectrogram of mean levels
// (TarnCalcSpectrogram) over the frames analysed, and the bursts in it
// (TarnFindBursts), in seconds from the start of the recording and radio
// frequencies.
class BurstAnalysis
{
public:
    // Each row of the default row count averages at least this many frames,
    // so that the detector has the statistics it has for a whole spectrum,
    // and there are no more rows than this.
    static constexpr int64_t kMinRowFrames = 32;
    static constexpr int kMaxDefaultRows = 1024;
    // --power auto with --bursts: the frames that give this many such rows.
    static constexpr int64_t kAutoRows = 16;

    // The default row count for this many frames.
    static int defaultRows(int64_t frames);

    struct Burst {
        double start = 0.0;       // seconds from the start of the recording
        double end = 0.0;
        int64_t sampleStart = 0;  // SigMF sample index of its first frame
        int64_t sampleCount = 0;  // samples of its frames
        double lower = 0.0;       // Hz
        double upper = 0.0;       // Hz
        double level = 0.0;       // dB above the noise floor, the highest of its rows

        static QString tableHeader();
        QString tableLine() const;
        QJsonObject toJson() const;
    };

    // rows: 1 .. input.frames. Throws ToolError (cancelled when progress asks to stop).
    static BurstAnalysis compute(const AnalyzeCommand::Input &input, int rows,
                                 const std::function<bool(double)> &progress = {}, int threads = 0);

    int rows = 0;
    int64_t rowFrames = 0;       // frames of the shortest row
    std::vector<Burst> bursts;   // by start, then by lower edge
};

#endif
