#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"

struct fftwf_plan_s;

// The spectrum of a stream whose samples arrive piece by piece: the mean of
// the dB levels of its last frames (a fixed number: the last S seconds), and
// the per-bin maximum and minimum over every frame since it began. Frames of
// N = 2^power samples follow each other without overlap; a push may end
// inside a sample or a frame, whose bytes wait for the next. Each frame's
// levels are those of a spectrogram row of that frame alone; frames that are
// gaps (all zero) are left out, as TarnCalcSpectrum leaves them out, and the
// mean is that of the remaining frames of the window, accumulated in frame
// order as TarnCalcSpectrum accumulates: for float datatypes its bits for
// the same frames. Memory is the window's levels and one frame's bytes.
//
// Push and Read may run on different threads at once; pushes are taken one
// at a time, in the order they get in.
class TarnRunningSpectrum
{
public:
    struct Reading
    {
        std::size_t count = 0;       // N (complex) or N/2 (real), in CalcFFT's order
        std::int64_t averaged = 0;   // frames in the mean, gaps left out
        std::int64_t frames = 0;     // whole frames pushed since the start
        std::uint64_t samples = 0;   // whole samples (of every channel) pushed since the start
        std::unique_ptr<float[]> levels, maxHold, minHold;
    };

    // windowFrames: the frames the mean covers, at least 1. Throws TarnError
    // for a power out of range for the format, a channel outside the
    // channels, or a window of more than maxWindowBytes of levels.
    TarnRunningSpectrum(const TarnSampleFormat &format, int channels, int channel, int power,
                        std::int64_t windowFrames, int threads);
    ~TarnRunningSpectrum();

    TarnRunningSpectrum(const TarnRunningSpectrum &) = delete;
    TarnRunningSpectrum &operator=(const TarnRunningSpectrum &) = delete;

    // Takes bytes of samples; computes the frames they complete.
    void Push(const std::uint8_t *bytes, std::size_t count);
    // The mean and holds as they stand. Before any frame, or when every frame
    // of the window is a gap, the mean (and before any frame, the holds) is
    // TARN_ZERO_BIN_LEVEL throughout.
    Reading Read() const;

    std::size_t Count() const { return bins; }

    // The most bytes of levels a window may take.
    static constexpr std::uint64_t maxWindowBytes = std::uint64_t(1) << 30;

private:
    // Computes `frames` whole frames at bytes and takes their levels in.
    void TakeFrames(const std::uint8_t *bytes, std::int64_t frames);

    const TarnSampleFormat format;
    const int channels, channel, power, threads;
    const std::size_t bins, frameBytes, sampleBytes;
    const std::int64_t windowFrames;
    std::shared_ptr<const double> window;
    std::shared_ptr<fftwf_plan_s> plan;

    std::mutex pushing;              // one push at a time
    std::vector<std::uint8_t> partial; // the bytes after the last whole frame; under pushing

    mutable std::mutex mutex;        // guards what follows
    std::vector<float> ring;         // windowFrames rows of levels, the oldest at `next` once full
    std::vector<std::uint8_t> gap;   // per row
    std::int64_t next = 0, filled = 0;
    std::vector<float> maxHold, minHold;
    bool held = false;               // a frame other than a gap was taken
    std::int64_t frames = 0;
    std::uint64_t bytesTaken = 0;
};
