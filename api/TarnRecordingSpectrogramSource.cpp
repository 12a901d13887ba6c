/*
 * Serves spectrogram blocks from a recording: a block's time range becomes a range of frames,
 * TarnCalcSpectrogram computes rows for it, and a matrix source resamples those rows into the
 * block's cells. The constructor checks the request and settles frame count, hop, bins and span,
 * which Compute then only reads. Compute works on a fresh copy of the stored request, and the
 * levels it gets are freed before it returns.
 */
#include "api/TarnRecordingSpectrogramSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "api/TarnRecordingLayout.h"
#include "dsp/core/TarnError.h"
#include "view/TarnSpectrogramMatrixSource.h"

namespace {

// Progress callback that passes on the view's cancel flag. Relaxed order is enough because no
// other data is read on the strength of the flag.
int32_t Cancelled(double, void *userData)
{
    return static_cast<const std::atomic<bool> *>(userData)->load(std::memory_order_relaxed) ? 1 : 0;
}

// Deleter that gives levels from TarnCalcSpectrogram back through freeBuffer; unique_ptr doesn't
// call it for null.
struct Released
{
    void operator()(float *p) const { freeBuffer(p); }
};

} // namespace

TarnRecordingSpectrogramSource::TarnRecordingSpectrogramSource(const TarnSpectrogramRowsRequest &request,
                                                               double rate)
    : recording(request), fileName(request.fileName ? request.fileName : ""),
      datatype(request.datatype ? request.datatype : ""), sampleRate(rate)
{
    // Written as a negation so that NaN is refused too.
    if (!(rate > 0.0) || !std::isfinite(rate))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a sample rate that is not positive and finite");
    // The stored copy drops the caller's callback, since Compute installs its own; the layout
    // check below still gets the original request.
    recording.size = sizeof recording;
    recording.progress = nullptr;
    recording.progressUserData = nullptr;
    if ((request.flags & ~std::uint32_t(TARN_SPECTROGRAM_MAXIMUM | TARN_SPECTROGRAM_MEASURED_PLANS)) != 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "unknown flags in the request");
    // The recording's checks without computing anything.
    const TarnRecordingLayout layout = TarnRecordingLayout::Of(request);
    frames = layout.frames;
    if (frames <= 0)
        throw TarnError(TARN_ERROR_SHORT_INPUT, "the request covers no frames");
    hop = layout.hop;
    isComplex = layout.isComplex;
    // The shift relies on the layout check above having accepted power. With power 10 a complex
    // recording has 1024 bins and a real one 512.
    bins = isComplex ? (qint64(1) << request.power) : (qint64(1) << (request.power - 1));
    span = isComplex ? sampleRate : sampleRate / 2.0;
    // Counted in hops, not frame lengths: 100 frames with a hop of 512 at 51200 samples a second
    // last 1 s.
    duration = static_cast<double>(frames) * static_cast<double>(hop) / sampleRate;
    recording.frameCount = frames;
}

// The name pointers are set anew here to this object's own strings, so the returned request is
// usable only while the object lives.
TarnSpectrogramRowsRequest TarnRecordingSpectrogramSource::Request() const
{
    TarnSpectrogramRowsRequest request = recording;
    request.fileName = fileName.empty() ? nullptr : fileName.c_str();
    request.datatype = datatype.c_str();
    return request;
}

bool TarnRecordingSpectrogramSource::Compute(const TarnSpectrogramRequest &block, float *levels,
                                            const std::atomic<bool> &cancelled) const
{
    if (block.rows <= 0 || block.columns <= 0 || frames <= 0 || !(block.endTime > block.startTime))
        return false;
    // The frames whose starts fall into the block's time range, one at least.
    const double framesPerSecond = sampleRate / static_cast<double>(hop);
    // Rounded outwards to whole frames: at 100 frames a second, 0.125 to 0.251 s gives frames 12
    // to 26, so first is 12 and count 14.
    const double from = std::max(0.0, std::floor(block.startTime * framesPerSecond));
    const double to = std::min(static_cast<double>(frames), std::ceil(block.endTime * framesPerSecond));
    // A block wholly before or after the recording is filled with NaN and counts as computed, not
    // as failed.
    if (!(from < static_cast<double>(frames)) || !(to > from)) {
        std::fill_n(levels, static_cast<std::size_t>(block.rows) * block.columns,
                    std::numeric_limits<float>::quiet_NaN());
        return true;
    }
    const std::int64_t first = static_cast<std::int64_t>(from);
    const std::int64_t count = static_cast<std::int64_t>(to) - first;
    // Capped at count because TarnCalcSpectrogram refuses more rows than frames.
    const std::int64_t rows = std::min<std::int64_t>(count, block.rows);

    TarnSpectrogramRowsRequest request = Request();
    request.startSample = recording.startSample + first * hop;
    request.frameCount = count;
    request.rowCount = static_cast<int32_t>(rows);
    request.progress = Cancelled;
    request.progressUserData = const_cast<std::atomic<bool> *>(&cancelled);
    TarnSpectrogramRowsResult result;
    std::memset(&result, 0, sizeof result);
    result.size = sizeof result;
    const TarnStatus status = TarnCalcSpectrogram(&request, &result);
    // Takes the levels before the status is looked at, so the early return below frees them too.
    const std::unique_ptr<float, Released> owned(result.levels);
    // The flag is read again so that a cancel arriving after the last progress call still discards
    // the block.
    if (status.code != TARN_OK || cancelled.load())
        return false;
    if (!isComplex)
        for (std::int64_t r = 0; r < rows; ++r)
            std::reverse(result.levels + r * bins, result.levels + (r + 1) * bins);

    // The computed rows cover [first, first + count) frames; the block's cells
    // are taken from them as from any matrix.
    const double start = static_cast<double>(first) / framesPerSecond;
    // The matrix's time starts at 0 with frame first, so the block is shifted by start: in the
    // example above, 0.125 s becomes 0.005 s within a length of 0.14 s.
    const double length = static_cast<double>(count) / framesPerSecond;
    const TarnSpectrogramMatrixSource matrix(result.levels, rows, bins, length, span,
                                             (recording.flags & TARN_SPECTROGRAM_MAXIMUM) != 0
                                                 ? TarnSpectrogramMatrixSource::Reduction::Maximum
                                                 : TarnSpectrogramMatrixSource::Reduction::Mean);
    TarnSpectrogramRequest shifted = block;
    shifted.startTime -= start;
    shifted.endTime -= start;
    return matrix.Compute(shifted, levels, cancelled);
}
