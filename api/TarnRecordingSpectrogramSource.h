#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "view/TarnSpectrogramSource.h"

// A spectrogram view's rows computed from a recording on demand: each block
// the view asks for is a TarnCalcSpectrogram of the frames its time range
// covers, at most one row per frame, its bins then taken into the block's
// columns (mean or maximum, as the rows). Columns count upwards in frequency
// (real recordings' descending bins are turned round).
class TarnRecordingSpectrogramSource : public TarnSpectrogramSource
{
public:
    // Checks the request and the recording's layout, computing nothing;
    // throws TarnError as TarnCalcSpectrogram reports. The request's file name
    // and datatype are copied; samples in memory must outlive the source.
    TarnRecordingSpectrogramSource(const TarnSpectrogramRowsRequest &recording, double sampleRate);

    double Duration() const override { return duration; }
    qint64 RowCount() const override { return frames; }
    qint64 BinCount() const override { return bins; }
    double Span() const override { return span; }
    bool Compute(const TarnSpectrogramRequest &request, float *levels,
                 const std::atomic<bool> &cancelled) const override;

private:
    TarnSpectrogramRowsRequest Request() const;

    TarnSpectrogramRowsRequest recording;
    std::string fileName, datatype;
    double sampleRate = 0.0;
    double duration = 0.0, span = 0.0;
    qint64 frames = 0, bins = 0, hop = 0;
    bool isComplex = false;
};
