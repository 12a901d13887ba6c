#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"

class TarnFrameSource;

// Positions [first, last] of a spectrum, in its result order.
struct TarnBinRange
{
    std::size_t first = 0;
    std::size_t last = 0;
};

// What to compute: frames of N = 2^power samples of one channel.
struct TarnSpectrumSetup
{
    TarnSampleFormat format;
    int channels = 1;
    int channel = 0;
    int power = 12;
    const double *window = nullptr; // N values
    fftwf_plan plan = nullptr;      // of size N, see TarnSetupCache::Plan
    std::int64_t frames = 0;
    int threads = 0;                // at most this many (0: the whole pool)
    bool hold = false;
    // Bytes from one frame's start to the next (0: a frame's length); less
    // than a frame overlaps them. The source hands frames over at this stride.
    std::size_t strideBytes = 0;
    // Rows of a spectrogram (0: one averaged spectrum). Row r takes frames
    // [r * frames / rows, (r + 1) * frames / rows), their mean as the
    // averaged spectrum takes it, or with rowMaximum their maximum level.
    std::int64_t rows = 0;
    bool rowMaximum = false;
    // Frames whose magnitudes are all zero (zero samples: silence, padding)
    // are gaps, left out of everything: the mean divides by the frames that
    // are not gaps, which gives the bits of those frames alone; the holds and
    // the rows' maxima skip them. A zero magnitude of any other frame has the
    // level TARN_ZERO_BIN_LEVEL instead of 0. A row of only gaps is NaN; a
    // spectrum of only gaps is TARN_ZERO_BIN_LEVEL throughout, holds too.
    // A mean's divisor is known once its gaps are counted: the rows that held
    // some (but not only gaps) are summed again, in a second pass over their
    // frames.
    bool gaps = false;
    // Band powers instead of levels (no rows, no holds): for every frame and
    // every range, the sum over its bins of |X|^2 / (N/2)^2 in double, straight
    // from the transform (no decibels or powers of ten per bin). Its
    // 10 * log10, less fullScaleDb, is the level of the sum of the bins'
    // 10^(level / 10). A gap's powers are NaN; `averaged` counts the rest.
    std::vector<TarnBinRange> bands;
    // With bands, if set: the powers of a run of frames (count x bands.size()
    // values from frame `first` on, as bandPowers would hold them) are handed
    // to bandSink(first, count, powers) on the thread that computed them,
    // while they are in its caches, runs in no order and several at once;
    // every frame in exactly one run. The result then holds no bandPowers.
    std::function<void(std::int64_t, std::size_t, const double *)> bandSink;
    // Called with the fraction done, rising, at most a few times per second,
    // first with 0 and last with 1; returning true cancels the computation
    // (TarnError, TARN_ERROR_CANCELLED).
    std::function<bool(double)> progress;
};

struct TarnSpectrum
{
    std::size_t count = 0; // N/2 (real) or N (complex)
    std::int64_t rows = 0; // spectrogram rows; 0 for one spectrum
    std::int64_t averaged = 0; // the frames, less the gaps
    std::unique_ptr<float[]> levels; // count values, or rows x count
    std::unique_ptr<float[]> maxHold; // with hold only
    std::unique_ptr<float[]> minHold;
    std::unique_ptr<double[]> bandPowers; // with bands and no sink: frames x bands, frame by frame (no levels)
};

// The averaged dB spectrum on the process's thread pool. Frames are taken
// batch by batch (a fixed number in flight), each windowed, transformed and
// turned into magnitudes and their logarithms in parallel (read by the task
// that computes them where the source allows, else a batch ahead); then every
// bin range adds the batch's levels in frame order, so each bin sees exactly the
// additions of the sequential loop, and the result is the same bits for any
// number of threads: the level of a frame is
//   magnitude != 0 ? 20 * log10f(|X| / (N/2)) - fullScaleDb : 0
// (TARN_ZERO_BIN_LEVEL instead of 0 with gaps) and the mean accumulates
// sum = float(sum + level / frames) per frame.
class TarnSpectrumEngine
{
public:
    static TarnSpectrum Compute(const TarnSpectrumSetup &setup, TarnFrameSource &source);

    // Frames per batch for N samples per frame on up to `participants`
    // threads: enough for every thread, a bounded number of samples.
    static std::size_t BatchFrames(std::size_t n, int participants);

    // The spectrogram row that frame `frame` of `frames` falls into, and the
    // first frame of row `row`, for `rows` rows.
    static std::int64_t RowOf(std::int64_t frame, std::int64_t frames, std::int64_t rows);
    static std::int64_t RowStart(std::int64_t row, std::int64_t frames, std::int64_t rows);
};
