#ifndef TARN_TOOLS_SPECTRUMANALYSIS_H
#define TARN_TOOLS_SPECTRUMANALYSIS_H

#include "tarnscope.h"
#include "tools/AnalyzeCommand.h"
#include "tools/SignalRow.h"
#include "tools/SpectrumAxis.h"

#include <vector>

// A recording's averaged spectrum (CalcFFT) and the signals detected in it
// (SignalDetecting), computed the same way for every command that shows them.
class SpectrumAnalysis
{
public:
    // Throws ToolError when the spectrum cannot be computed.
    static SpectrumAnalysis compute(const AnalyzeCommand::Input &input);

    SpectrumAxis axis;
    std::vector<float> levels;              // CalcFFT's values, in its position order
    std::vector<float> smoothed;            // the smoothed levels the detection ran on
    std::vector<TarnSignalRecord> records;  // as SignalDetecting wrote them, by ascending radio frequency
    std::vector<SignalRow> rows;            // rows[i] is records[i] in radio frequencies

private:
    explicit SpectrumAnalysis(const SpectrumAxis &axis) : axis(axis) {}
};

#endif
