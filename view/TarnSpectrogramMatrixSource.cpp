/*
 * Holds a copied matrix of levels, row after row, and answers a request by reducing the native
 * cells under each requested cell to one value. Counts and extents are set only after the copy has
 * succeeded, so an object is either complete or empty. Compute maps columns once and rows as it
 * goes, both through Cover, and changes no member, which lets several threads call it at once.
 */
#include "view/TarnSpectrogramMatrixSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rows between two looks at the cancellation flag.
constexpr int kRowsPerCancelCheck = 8;

bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

} // namespace

TarnSpectrogramMatrixSource::TarnSpectrogramMatrixSource(const float *levels, qint64 rows, qint64 bins,
                                                         double seconds, double hertz, Reduction how)
    : reduction(how)
{
    if (levels == nullptr || rows <= 0 || bins <= 0 || !positiveFinite(seconds) || !positiveFinite(hertz))
        return;
    // Tested by division because rows * bins could itself overflow; bins is at least 1 here.
    if (rows > std::numeric_limits<qint64>::max() / bins)
        return;
    const qint64 total = rows * bins;
    try {
        values.assign(levels, levels + total);
    } catch (const std::exception &) {
        // Out of memory (or beyond what a vector holds): an empty source.
        values.clear();
        return;
    }
    rowCount = rows;
    binCount = bins;
    duration = seconds;
    span = hertz;
}

void TarnSpectrogramMatrixSource::Cover(double from, double to, double total, qint64 count, qint64 &first,
                                        qint64 &end)
{
    // Turns seconds or Hz into fractional native indices: with 100 rows over 10 s, a cell from 0.5
    // to 1 s becomes 5 to 10 and covers [5, 10). An empty source has 0 / 0 here, and the resulting
    // NaN ends as an empty cover.
    const double scale = static_cast<double>(count) / total;
    const double a = from * scale;
    const double b = to * scale;
    // Native cells that the cell overlaps by more than rounding noise of the
    // step arithmetic; a cell narrower than a native one keeps the one under
    // its middle.
    const double slack = 1e-9 * std::max(std::fabs(a), std::fabs(b));
    double lo = std::floor(a + slack);
    double hi = std::ceil(b - slack);
    // A cell of no width, such as 5 to 5, lands here and gets [5, 6).
    if (!(hi > lo)) {
        lo = std::floor((a + b) * 0.5);
        hi = lo + 1.0;
    }
    // Bounds are limited before the cast, since converting a double beyond the range of qint64 is
    // undefined. With 100 native cells, 98 to 103 gives [98, 100), and a cell wholly past the end
    // gives the empty [100, 100).
    const double n = static_cast<double>(count);
    // Written so that NaN bounds give an empty cover.
    first = lo > 0.0 ? (lo < n ? static_cast<qint64>(lo) : count) : 0;
    end = hi > 0.0 ? (hi < n ? static_cast<qint64>(hi) : count) : 0;
    if (end < first)
        end = first;
}

bool TarnSpectrogramMatrixSource::Compute(const TarnSpectrogramRequest &request, float *levels,
                                          const std::atomic<bool> &cancelled) const
{
    if (request.rows <= 0 || request.columns <= 0 || levels == nullptr)
        return false;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double rowStep = (request.endTime - request.startTime) / request.rows;
    const double columnStep = (request.highFrequency - request.lowFrequency) / request.columns;
    // The column covers are the same for each row, so they are worked out once.
    std::vector<qint64> columnFirst(static_cast<size_t>(request.columns));
    std::vector<qint64> columnEnd(static_cast<size_t>(request.columns));
    for (int c = 0; c < request.columns; ++c) {
        const double f0 = request.lowFrequency + c * columnStep;
        Cover(f0, f0 + columnStep, span, binCount, columnFirst[static_cast<size_t>(c)],
              columnEnd[static_cast<size_t>(c)]);
    }
    for (int r = 0; r < request.rows; ++r) {
        // Relaxed order is enough because the flag guards no other data. Stopping here leaves the
        // remaining rows of the buffer unwritten.
        if (r % kRowsPerCancelCheck == 0 && cancelled.load(std::memory_order_relaxed))
            return false;
        float *out = levels + static_cast<qint64>(r) * request.columns;
        qint64 rowFirst = 0;
        qint64 rowEnd = 0;
        // An empty source keeps the empty row cover: its cells become NaN and the call still
        // succeeds.
        if (rowCount > 0) {
            const double t0 = request.startTime + r * rowStep;
            Cover(t0, t0 + rowStep, duration, rowCount, rowFirst, rowEnd);
        }
        for (int c = 0; c < request.columns; ++c) {
            const qint64 b0 = columnFirst[static_cast<size_t>(c)];
            const qint64 b1 = columnEnd[static_cast<size_t>(c)];
            double sum = 0.0;
            float highest = -std::numeric_limits<float>::infinity();
            qint64 n = 0;
            for (qint64 row = rowFirst; row < rowEnd; ++row) {
                const float *line = values.data() + row * binCount;
                for (qint64 b = b0; b < b1; ++b) {
                    const float v = line[b];
                    if (std::isnan(v))
                        continue;
                    sum += v;
                    highest = v > highest ? v : highest;
                    ++n;
                }
            }
            // Levels -80, NaN and -60 give n = 2, a mean of -70 and a maximum of -60; the mean is
            // taken over the dB numbers, not over power.
            if (n == 0)
                out[c] = nan;
            else
                out[c] = reduction == Reduction::Maximum ? highest : static_cast<float>(sum / static_cast<double>(n));
        }
    }
    return true;
}
