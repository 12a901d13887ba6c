#pragma once

#include <QtGlobal>

#include <atomic>

// One block of a spectrogram at a chosen resolution: rows cells in equal
// steps over [startTime, endTime) seconds from the start of the recording,
// columns cells in equal steps over [lowFrequency, highFrequency) Hz counted
// from the first bin's frequency. Row 0 is the earliest, column 0 the lowest.
struct TarnSpectrogramRequest
{
    double startTime = 0.0;
    double endTime = 0.0;
    int rows = 0;
    double lowFrequency = 0.0;
    double highFrequency = 0.0;
    int columns = 0;
};

// Where a spectrogram view gets its levels from: a recording's rows of dB
// levels, in any resolution the view asks for. The view calls Compute() on
// worker threads of its own, several at once, and makes the answers reach the
// GUI thread itself; a source therefore only has to be thread-safe.
class TarnSpectrogramSource
{
public:
    virtual ~TarnSpectrogramSource();

    // The recording's length in seconds; its rows cover [0, Duration()).
    virtual double Duration() const = 0;
    // The finest resolution there is: native rows over the duration and
    // native bins over [0, Span()) Hz. The view asks for no finer cells than
    // these (within a factor of two).
    virtual qint64 RowCount() const = 0;
    virtual qint64 BinCount() const = 0;
    virtual double Span() const = 0;

    // Fills request.rows x request.columns levels in dB, row by row (NaN for a
    // cell without data). Returns false when it failed or saw cancelled set,
    // which it should check now and then: the view sets it when the block is
    // no longer wanted or the view goes away.
    virtual bool Compute(const TarnSpectrogramRequest &request, float *levels,
                         const std::atomic<bool> &cancelled) const = 0;
};
