#pragma once

#include <vector>

#include "view/TarnSpectrogramSource.h"

// A spectrogram already in memory: rowCount rows of binCount dB levels each,
// covering duration seconds and span Hz. A cell that covers several rows or
// bins takes their mean, or their maximum, over the values that are not NaN.
class TarnSpectrogramMatrixSource : public TarnSpectrogramSource
{
public:
    enum class Reduction { Mean, Maximum };

    // Copies rowCount x binCount levels. Negative or zero counts, a missing
    // array, a duration or span that is not positive and finite, or more
    // values than fit into memory give an empty source (no rows, no bins).
    TarnSpectrogramMatrixSource(const float *levels, qint64 rowCount, qint64 binCount, double duration,
                                double span, Reduction reduction = Reduction::Mean);

    double Duration() const override { return duration; }
    qint64 RowCount() const override { return rowCount; }
    qint64 BinCount() const override { return binCount; }
    double Span() const override { return span; }
    bool Compute(const TarnSpectrogramRequest &request, float *levels,
                 const std::atomic<bool> &cancelled) const override;

private:
    // The native indices [first, end) that a cell [from, to) of a length
    // total long covers: at least the one its middle falls into.
    static void Cover(double from, double to, double total, qint64 count, qint64 &first, qint64 &end);

    std::vector<float> values;
    qint64 rowCount = 0;
    qint64 binCount = 0;
    double duration = 0.0;
    double span = 0.0;
    Reduction reduction;
};
