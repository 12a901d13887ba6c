#include "dsp/spectrum/TarnSpectrumEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "dsp/core/TarnError.h"
#include "dsp/core/TarnFrameKernels.h"
#include "dsp/input/TarnFrameSource.h"
#include "dsp/spectrum/TarnThreadPool.h"
#include "tarnscope.h"

namespace {

// Frames a source reads directly are read about so many bytes at a time, by
// the task that then computes them, while they are in its caches. Each read
// starts cold in the page cache: reads of 16 KiB cost half as much again as
// reads of 64 KiB.
constexpr std::size_t kDirectBytes = std::size_t(1) << 16;
// Band powers keep no levels of a batch in the caches, only a frame's
// transform: read directly, their reads are larger (a read of 256 KiB costs
// a sixth less per byte than one of 64 KiB) and their batches longer, so
// that small frames still come in groups that large.
constexpr std::size_t kBandDirectBytes = std::size_t(1) << 18;
constexpr std::size_t kBandBatches = 4;
// At most so many progress calls per second.
constexpr double kProgressInterval = 0.2;

struct FftwFree
{
    void operator()(void *p) const { fftwf_free(p); }
};

// One thread's transform buffers, reused across the frames of a call.
struct Slot
{
    std::unique_ptr<fftwf_complex, FftwFree> in;
    std::unique_ptr<fftwf_complex, FftwFree> out;
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> raw; // a group of frames read directly
    std::vector<double> powers;    // a frame's band powers for the sink
};

// A frame's level from its decibels, rounded to float.
inline float Level(float db, double fullScaleDb, double zeroLevel)
{
    return static_cast<float>(TarnFrameKernels::Level(db, fullScaleDb, zeroLevel));
}

// The sum of re^2 + im^2 over count interleaved bins, in double: four
// partial sums (bins 4i, 4i + 1, ...), added pairwise at the end.
double BinPower(const float *bins, std::size_t count)
{
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t l = 0; l < 4; ++l) {
            const double re = bins[2 * (i + l)], im = bins[2 * (i + l) + 1];
            sum[l] += re * re + im * im;
        }
    for (; i < count; ++i) {
        const double re = bins[2 * i], im = bins[2 * i + 1];
        sum[i % 4] += re * re + im * im;
    }
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

// A band power at most this times its bins may hold no magnitude that
// rounds to a float other than 0 (the smallest is 2^-149): its frame may
// be a gap, which its other bins tell.
constexpr double kTinyBinPower = 0x1p-280;

void MaximumLevels(const float *db, float *maximum, std::size_t count, double fullScaleDb, double zeroLevel)
{
    for (std::size_t p = 0; p < count; ++p) {
        const float level = Level(db[p], fullScaleDb, zeroLevel);
        maximum[p] = level > maximum[p] ? level : maximum[p];
    }
}

// Progress of a whole computation, over all its passes: rising, at most so
// many calls a second, 1 once at the very end.
class Progress
{
public:
    explicit Progress(const std::function<bool(double)> &callback) : callback(callback) {}

    void Report(double fraction, bool always)
    {
        if (!callback)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!always && (fraction <= last || fraction >= 1.0 ||
                        std::chrono::duration<double>(now - lastReport).count() < kProgressInterval))
            return;
        lastReport = now;
        last = fraction;
        if (callback(fraction))
            throw TarnError(TARN_ERROR_CANCELLED, "cancelled by the progress callback");
    }

    // The last fraction reported (0 before any).
    double Last() const { return std::max(last, 0.0); }

private:
    const std::function<bool(double)> &callback;
    std::chrono::steady_clock::time_point lastReport{};
    double last = -1.0;
};

// The frames one pass of a computation takes, [first, first + frames) of the
// setup's, and the share of the progress it covers. The first pass takes
// every frame and counts each row's gaps; a pass again over rows that held
// gaps (but not only gaps) accumulates their means anew, divided by the
// frames that are not gaps, without holds.
struct Pass
{
    std::int64_t first = 0;
    std::int64_t frames = 0;
    bool again = false;
    double progressFrom = 0.0;
    double progressTo = 1.0;
};

// The calling thread's transform buffers, kept for its next computation of
// the same size (up to kKeptSize samples), and its first batch of levels (up
// to kKeptLevels values): short calls then neither allocate them nor touch
// fresh pages.
constexpr std::size_t kKeptSize = std::size_t(1) << 16;
constexpr std::size_t kKeptLevels = std::size_t(1) << 16;
struct KeptSlot
{
    std::size_t n = 0;
    Slot slot;
    std::unique_ptr<float[]> levels;
    std::size_t levelValues = 0;
};
thread_local KeptSlot kept;

class Computation
{
public:
    // The pass adds into spectrum (allocated and set to its start values);
    // gaps holds each row's gap frames (one entry without rows), counted by
    // the first pass and taken out of the divisors by the others.
    Computation(const TarnSpectrumSetup &setup, TarnFrameSource &source, Progress &progress, const Pass &pass,
                TarnSpectrum &spectrum, std::vector<std::int64_t> &gaps)
        : setup(setup), source(source), pool(TarnThreadPool::Instance()), progress(progress), pass(pass),
          gaps(gaps), result(&spectrum), hold(setup.hold && !pass.again),
          zeroLevel(setup.gaps ? static_cast<double>(TARN_ZERO_BIN_LEVEL) : 0.0),
          n(std::size_t(1) << setup.power), h(n / 2), bins(setup.format.IsComplex() ? n : h),
          frameBytes(n * static_cast<std::size_t>(setup.channels) * setup.format.SampleBytes()),
          strideBytes(setup.strideBytes != 0 ? setup.strideBytes : frameBytes),
          banded(!setup.bands.empty()), participants(pool.Participants(setup.threads)),
          batch(std::min<std::size_t>(
              TarnSpectrumEngine::BatchFrames(n, participants) * (banded && source.ReadsDirect() ? kBandBatches : 1),
              static_cast<std::size_t>(std::max<std::int64_t>(pass.frames, 1)))),
          batches(static_cast<std::int64_t>((static_cast<std::uint64_t>(pass.frames) + batch - 1) / batch)),
          pipelined(batch > 1 && batches > 1), direct(source.ReadsDirect()),
          twoBuffers(direct ? batches > 1 : pipelined),
          group(std::max<std::size_t>(
              1, std::min((banded ? kBandDirectBytes : kDirectBytes) / frameBytes,
                          batch / (4 * static_cast<std::size_t>(participants))))),
          slots(static_cast<std::size_t>(participants)),
          scale(1.0 / static_cast<double>(h)), fullScaleDb(setup.format.FullScaleDb())
    {
        // Bin ranges for the accumulation: four per thread, but whole AVX2
        // blocks of at least a KiB each, whose frames a batch keeps together.
        const std::size_t wanted = std::max<std::size_t>(1, std::min(4 * static_cast<std::size_t>(participants), bins / 256));
        range = std::min(bins, ((bins + wanted - 1) / wanted + 7) / 8 * 8);
        ranges = banded ? 0 : (bins + range - 1) / range;
        rangeBatches.reset(new std::atomic<std::int64_t>[ranges]());
        for (std::size_t band = 0; band < setup.bands.size(); ++band)
            AddPieces(band, setup.bands[band]);
    }

    ~Computation()
    {
        if (n <= kKeptSize && !slots.empty() && slots[0].in) {
            kept.slot = std::move(slots[0]);
            kept.n = n;
        }
        if (levels[0] && firstLevelValues <= kKeptLevels) {
            kept.levels = std::move(levels[0]);
            kept.levelValues = firstLevelValues;
        }
    }

    Computation(const Computation &) = delete;
    Computation &operator=(const Computation &) = delete;

    void Run()
    {
        // Every buffer is allocated here, on the calling thread, so that
        // the pool's threads never grow memory arenas of their own.
        if (batches > 0) {
            if (!direct)
                source.Reserve(batch, pipelined ? 2 : 1);
            if (banded) {
                // Frames write their powers straight into the result.
            } else if (kept.levels && kept.levelValues >= batch * bins) {
                levels[0] = std::move(kept.levels);
                firstLevelValues = kept.levelValues;
                kept.levelValues = 0;
            } else {
                Reserve(levels[0], batch);
                firstLevelValues = batch * bins;
            }
            if (twoBuffers && !banded)
                Reserve(levels[1], batch);
            if (setup.gaps && !banded)
                for (int b = 0; b < (twoBuffers ? 2 : 1); ++b)
                    gap[b].reset(new std::uint8_t[batch]);
            const std::size_t used = std::min<std::size_t>(slots.size(), std::max<std::size_t>(batch, 1));
            for (std::size_t s = 0; s < used; ++s) {
                if (s == 0 && kept.n == n) {
                    // Taken, not shared: a computation started from a
                    // progress callback allocates its own.
                    slots[0] = std::move(kept.slot);
                    kept.n = 0;
                    Scratch(slots[0]);
                } else {
                    Allocate(slots[s]);
                }
            }
            threads = static_cast<int>(used);
        }
        // Windows of batches, each one parallel loop without a barrier between
        // its batches; progress between the windows.
        const std::int64_t window = std::max<std::int64_t>(
            1, static_cast<std::int64_t>((static_cast<std::size_t>(participants) << 24) / (batch * n)));
        if (direct) {
            for (std::int64_t b = 0; b < batches + 1; b += window) {
                const std::int64_t end = std::min(batches + 1, b + window);
                DirectWindow(b, end);
                Report(Done(end - 2), false);
            }
        } else if (pipelined) {
            // Stage s reads batch s, computes batch s - 1 and accumulates
            // batch s - 2; windows of stages as above.
            for (std::int64_t s = 0; s < batches + 2; s += window) {
                const std::int64_t end = std::min(batches + 2, s + window);
                ReadWindow(s, end);
                Report(Done(end - 3), false);
            }
        } else {
            for (std::int64_t b = 0; b < batches; ++b) {
                Step(b, -1, -1);
                Step(-1, b, -1);
                Step(-1, -1, b);
                Report(Done(b), false);
            }
        }
        if (banded)
            result->averaged -= bandGaps.load(std::memory_order_relaxed);
    }

private:
    double Done(std::int64_t accumulatedBatch) const
    {
        if (accumulatedBatch < 0 || pass.frames <= 0)
            return 0.0;
        const double done = static_cast<double>(std::min<std::int64_t>(
            pass.frames, (accumulatedBatch + 1) * static_cast<std::int64_t>(batch)));
        return done / static_cast<double>(pass.frames);
    }

    // The pass's fraction done, as a fraction of the whole computation.
    void Report(double fraction, bool always)
    {
        progress.Report(pass.progressFrom + (pass.progressTo - pass.progressFrom) * fraction, always);
    }

    int Buffer(std::int64_t b) const { return twoBuffers ? static_cast<int>(b % 2) : 0; }

    std::size_t FramesIn(std::int64_t b) const
    {
        return static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(batch), pass.frames - b * static_cast<std::int64_t>(batch)));
    }

    // The first frame of batch b, counted in the setup's frames (the source's).
    std::int64_t FirstOf(std::int64_t b) const { return pass.first + b * static_cast<std::int64_t>(batch); }

    // One parallel loop over reading batch readBatch, the levels of
    // levelBatch and the accumulation of accumulateBatch (each -1: none).
    void Step(std::int64_t readBatch, std::int64_t levelBatch, std::int64_t accumulateBatch)
    {
        const bool reading = readBatch >= 0 && readBatch < batches;
        const std::size_t reads = reading ? source.Parts(FramesIn(readBatch)) : 0;
        const std::size_t frames = levelBatch >= 0 && levelBatch < batches ? FramesIn(levelBatch) : 0;
        const std::size_t sums = accumulateBatch >= 0 && accumulateBatch < batches ? ranges : 0;
        // Accumulations and reads first: the many short frame tasks then
        // even out the loop's end.
        pool.ParallelFor(sums + reads + frames, threads, [&](std::size_t task, int slot) {
            if (task < sums) {
                Accumulate(accumulateBatch, task);
            } else if (task < sums + reads) {
                source.Read(FirstOf(readBatch), FramesIn(readBatch), Buffer(readBatch), task - sums);
            } else {
                const std::size_t f = task - sums - reads;
                FrameLevels(raw[Buffer(levelBatch)] + f * strideBytes, levelBatch, f, slots[slot]);
            }
        });
        if (reading)
            raw[Buffer(readBatch)] = source.Frames(FirstOf(readBatch), FramesIn(readBatch), Buffer(readBatch));
    }

    // The tasks that compute `frames` frames of a batch: groups when direct,
    // frames otherwise; and those of the batches of b's buffers before b,
    // counted since the start (all of them full).
    std::size_t TasksFor(std::size_t frames) const { return direct ? (frames + group - 1) / group : frames; }
    std::size_t EarlierTasks(std::int64_t b) const { return static_cast<std::size_t>(b / 2) * TasksFor(batch); }
    std::size_t EarlierReads(std::int64_t b) const { return static_cast<std::size_t>(b / 2) * source.Parts(batch); }

    // Waits until ready() or the loop has failed; returns ready().
    template <typename Ready>
    bool Await(Ready ready) const
    {
        for (int i = 0; !ready(); ++i) {
            if (aborted.load(std::memory_order_relaxed))
                return false;
            if (i < 4096)
                TarnThreadPool::Relax();
            else
                std::this_thread::yield();
        }
        return true;
    }

    // Until the batches before b that used its levels buffer are accumulated
    // in every range (b's own accumulations cannot have been counted yet).
    bool AwaitLevelsBuffer(std::int64_t b) const
    {
        return b < 2 || Await([&] {
                   return summed[Buffer(b)].load(std::memory_order_acquire) >= static_cast<std::size_t>(b / 2) * ranges;
               });
    }

    // One parallel loop over stages [from, to), tasksOf(stage) tasks each, in
    // turn: body(stage, index, slot) runs a stage's task `index`. A failed
    // task ends the others' waits.
    template <typename TasksOf, typename Body>
    void RunStages(std::int64_t from, std::int64_t to, TasksOf tasksOf, Body body)
    {
        std::vector<std::size_t> taskStart; // tasks before each stage's, from `from` on
        std::size_t tasks = 0;
        for (std::int64_t stage = from; stage < to; ++stage) {
            taskStart.push_back(tasks);
            tasks += tasksOf(stage);
        }
        taskStart.push_back(tasks);
        pool.ParallelFor(tasks, threads, [&](std::size_t task, int slot) {
            const std::size_t at = static_cast<std::size_t>(
                std::upper_bound(taskStart.begin(), taskStart.end(), task) - taskStart.begin() - 1);
            try {
                body(from + static_cast<std::int64_t>(at), task - taskStart[at], slot);
            } catch (...) {
                aborted.store(true, std::memory_order_relaxed);
                throw;
            }
        });
    }

    // One parallel loop over the frames of batches [from, to), read group by
    // group by the tasks that compute them, each batch's with the
    // accumulation of the batch before. A task waits only for tasks handed
    // out before it: a batch's accumulation for its frames and for the
    // batch before's accumulation of the same range, and a batch's frames
    // for the accumulation of the batch that used their buffer last.
    void DirectWindow(std::int64_t from, std::int64_t to)
    {
        const auto groupsIn = [this](std::int64_t b) { return b < batches ? TasksFor(FramesIn(b)) : 0; };
        const auto sumsIn = [this](std::int64_t b) { return b >= 1 ? ranges : 0; };
        RunStages(from, to, [&](std::int64_t b) { return groupsIn(b) + sumsIn(b); },
                  [&](std::int64_t b, std::size_t index, int slot) {
                      // The batch before's accumulation amid the batch's
                      // frames: its frames are done by then, and it is done
                      // before the next batch's frames, which reuse its levels
                      // buffer, start.
                      const std::size_t half = groupsIn(b) / 2;
                      if (index < half)
                          DirectGroup(b, index, slots[slot]);
                      else if (index < half + sumsIn(b))
                          DirectSum(b - 1, index - half);
                      else
                          DirectGroup(b, index - sumsIn(b), slots[slot]);
                  });
    }

    void DirectGroup(std::int64_t b, std::size_t index, Slot &own)
    {
        if (!AwaitLevelsBuffer(b))
            return;
        const std::size_t frames = FramesIn(b);
        const std::size_t first = index * group;
        const std::size_t count = std::min(group, frames - first);
        const std::uint8_t *bytes =
            source.ReadDirect(FirstOf(b) + static_cast<std::int64_t>(first), count, own.raw.data());
        if (banded)
            FramePowers(bytes, FirstOf(b) + static_cast<std::int64_t>(first), count, own);
        else
            for (std::size_t f = 0; f < count; ++f)
                FrameLevels(bytes + f * strideBytes, b, first + f, own);
        computed[Buffer(b)].fetch_add(1, std::memory_order_release);
    }

    void DirectSum(std::int64_t b, std::size_t r)
    {
        // Every task of batch b, and range r of the batch before.
        const std::size_t tasks = EarlierTasks(b) + TasksFor(FramesIn(b));
        if (!Await([&] { return computed[Buffer(b)].load(std::memory_order_acquire) >= tasks; }) ||
            !Await([&] { return rangeBatches[r].load(std::memory_order_acquire) == b; }))
            return;
        Accumulate(b, r);
        rangeBatches[r].store(b + 1, std::memory_order_release);
        summed[Buffer(b)].fetch_add(1, std::memory_order_release);
    }

    // One parallel loop over stages [from, to) of a source read in batches:
    // stage s reads batch s in parts, hands batch s - 1 over (Frames, batch
    // after batch), computes its frames and accumulates batch s - 2. As in
    // DirectWindow, a task waits only for tasks handed out before it: a read
    // for the frames of the batch that used its buffer last, a hand-over for
    // its batch's reads and the hand-over before, frames for their hand-over
    // and for the accumulation of the batch that used their levels buffer
    // last, an accumulation for its frames and the batch before's.
    void ReadWindow(std::int64_t from, std::int64_t to)
    {
        const auto valid = [this](std::int64_t b) { return b >= 0 && b < batches; };
        const auto readsIn = [&](std::int64_t s) { return valid(s) ? source.Parts(FramesIn(s)) : 0; };
        // The hand-over of batch s - 1 and its frames.
        const auto handedIn = [&](std::int64_t s) { return valid(s - 1) ? 1 + FramesIn(s - 1) : 0; };
        RunStages(from, to, [&](std::int64_t s) { return readsIn(s) + handedIn(s) + (valid(s - 2) ? ranges : 0); },
                  [&](std::int64_t s, std::size_t index, int slot) {
                      const std::size_t reads = readsIn(s), handed = handedIn(s);
                      if (index < reads)
                          ReadPart(s, index);
                      else if (index == reads && handed > 0)
                          HandOver(s - 1);
                      else if (index < reads + handed)
                          ReadFrame(s - 1, index - reads - 1, slots[slot]);
                      else
                          DirectSum(s - 2, index - reads - handed);
                  });
    }

    // After the batch before's reads, as a stream must be read, and after
    // the frames of the batch that used the buffer last.
    void ReadPart(std::int64_t b, std::size_t part)
    {
        if (b >= 1 && !Await([&] {
                return read[Buffer(b - 1)].load(std::memory_order_acquire) >= EarlierReads(b - 1) + source.Parts(batch);
            }))
            return;
        if (b >= 2 &&
            !Await([&] { return computed[Buffer(b)].load(std::memory_order_acquire) >= EarlierTasks(b); }))
            return;
        source.Read(FirstOf(b), FramesIn(b), Buffer(b), part);
        read[Buffer(b)].fetch_add(1, std::memory_order_release);
    }

    void HandOver(std::int64_t b)
    {
        const std::size_t reads = EarlierReads(b) + source.Parts(FramesIn(b));
        if (!Await([&] { return read[Buffer(b)].load(std::memory_order_acquire) >= reads; }) ||
            !Await([&] { return handedOver.load(std::memory_order_acquire) == b; }))
            return;
        raw[Buffer(b)] = source.Frames(FirstOf(b), FramesIn(b), Buffer(b));
        handedOver.store(b + 1, std::memory_order_release);
    }

    void ReadFrame(std::int64_t b, std::size_t f, Slot &own)
    {
        if (!Await([&] { return handedOver.load(std::memory_order_acquire) > b; }) || !AwaitLevelsBuffer(b))
            return;
        FrameLevels(raw[Buffer(b)] + f * strideBytes, b, f, own);
        computed[Buffer(b)].fetch_add(1, std::memory_order_release);
    }

    // Every value is written before it is read: no zeros first.
    void Reserve(std::unique_ptr<float[]> &batchLevels, std::size_t frames) const
    {
        batchLevels.reset(new float[frames * bins]);
    }

    void Allocate(Slot &slot) const
    {
        const std::size_t bytes = sizeof(fftwf_complex) * n;
        slot.in.reset(static_cast<fftwf_complex *>(fftwf_malloc(bytes)));
        slot.out.reset(static_cast<fftwf_complex *>(fftwf_malloc(bytes)));
        if (!slot.in || !slot.out)
            throw std::bad_alloc();
        Scratch(slot);
    }

    void Scratch(Slot &slot) const
    {
        if (setup.channels > 1)
            slot.scratch.resize(n * setup.format.SampleBytes());
        if (direct)
            slot.raw.resize(source.DirectRoom(group));
        if (setup.bandSink)
            slot.powers.resize((direct ? group : 1) * setup.bands.size());
    }

    // The decibels of frame f of batch b, whose bytes are at frame, and
    // with gaps whether it is one; or its band powers.
    void FrameLevels(const std::uint8_t *frame, std::int64_t b, std::size_t f, Slot &slot)
    {
        if (banded) {
            FramePowers(frame, FirstOf(b) + static_cast<std::int64_t>(f), 1, slot);
            return;
        }
        float *batchLevels = levels[Buffer(b)].get();
        float *in = reinterpret_cast<float *>(slot.in.get());
        setup.format.WindowFrame(frame, setup.channels, setup.channel, setup.window, in, n, slot.scratch.data());
        if (setup.gaps) {
            // Windowed to zeros, it transforms to zeros: a gap, whose
            // decibels are never read.
            gap[Buffer(b)][f] = TarnFrameKernels::AllZero(in, 2 * n);
            if (gap[Buffer(b)][f])
                return;
        }
        fftwf_execute_dft(setup.plan, slot.in.get(), slot.out.get());
        const float *out = reinterpret_cast<const float *>(slot.out.get());
        // Result order: descending bins for real input, negative frequencies
        // first for I/Q input; range by range, each in its own piece.
        for (std::size_t r = 0; r < ranges; ++r) {
            const std::size_t first = r * range;
            const std::size_t end = std::min(bins, first + range);
            float *db = batchLevels + Piece(r, f);
            if (!setup.format.IsComplex()) {
                TarnFrameKernels::MagnitudeDecibelsReversed(out + 2 * (h - end), db, end - first, scale);
                continue;
            }
            if (first < h)
                TarnFrameKernels::MagnitudeDecibels(out + 2 * (h + first), db, std::min(end, h) - first, scale);
            if (end > h) {
                const std::size_t from = std::max(first, h);
                TarnFrameKernels::MagnitudeDecibels(out + 2 * (from - h), db + (from - first), end - from, scale);
            }
        }
        // Magnitudes that all come out 0 (samples too small for a float) make a gap too.
        if (setup.gaps) {
            bool none = true;
            for (std::size_t r = 0; r < ranges && none; ++r)
                none = TarnFrameKernels::AllNoLevel(batchLevels + Piece(r, f), std::min(range, bins - r * range));
            gap[Buffer(b)][f] = none;
        }
    }

    // A band's positions [first, last] as pieces of contiguous transform
    // bins: one for real input (descending), one or two for I/Q input
    // (negative frequencies first).
    void AddPieces(std::size_t band, const TarnBinRange &positions)
    {
        if (positions.first > positions.last || positions.last >= bins)
            throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a band beyond the spectrum's positions");
        const std::size_t first = positions.first, end = positions.last + 1;
        if (!setup.format.IsComplex()) {
            pieces.push_back({band, h - end, end - first});
            return;
        }
        if (first < h)
            pieces.push_back({band, h + first, std::min(end, h) - first});
        if (end > h) {
            const std::size_t from = std::max(first, h);
            pieces.push_back({band, from - h, end - from});
        }
    }

    // The band powers of `count` frames from frame `frame` (of the setup's)
    // on, whose bytes are at bytes, into the result or to the sink in one call.
    void FramePowers(const std::uint8_t *bytes, std::int64_t frame, std::size_t count, Slot &slot)
    {
        const std::size_t bands = setup.bands.size();
        double *powers = setup.bandSink ? slot.powers.data()
                                        : result->bandPowers.get() + static_cast<std::size_t>(frame) * bands;
        for (std::size_t f = 0; f < count; ++f)
            BandPowers(bytes + f * strideBytes, powers + f * bands, slot);
        if (setup.bandSink)
            setup.bandSink(frame, count, powers);
    }

    // The band powers of the frame whose bytes are at bytes: NaN for a gap,
    // which is a frame windowed to zeros or one whose every magnitude rounds
    // to a float 0.
    void BandPowers(const std::uint8_t *bytes, double *powers, Slot &slot)
    {
        const std::size_t count = setup.bands.size();
        float *in = reinterpret_cast<float *>(slot.in.get());
        setup.format.WindowFrame(bytes, setup.channels, setup.channel, setup.window, in, n, slot.scratch.data());
        if (setup.gaps && TarnFrameKernels::AllZero(in, 2 * n)) {
            MarkGap(powers, count);
            return;
        }
        fftwf_execute_dft(setup.plan, slot.in.get(), slot.out.get());
        const float *out = reinterpret_cast<const float *>(slot.out.get());
        std::fill_n(powers, count, 0.0);
        for (const BandPiece &piece : pieces)
            powers[piece.band] += BinPower(out + 2 * piece.bin, piece.count);
        const double square = scale * scale;
        bool tiny = true;
        for (std::size_t band = 0; band < count; ++band) {
            powers[band] *= square;
            const TarnBinRange &positions = setup.bands[band];
            tiny = tiny && !(powers[band] > kTinyBinPower * static_cast<double>(positions.last - positions.first + 1));
        }
        if (setup.gaps && tiny && NoMagnitude(out))
            MarkGap(powers, count);
    }

    // Whether every bin's magnitude, as Magnitudes rounds it, is 0.
    bool NoMagnitude(const float *out) const
    {
        for (std::size_t j = 0; j < n; ++j) {
            const double re = out[2 * j], im = out[2 * j + 1];
            if (static_cast<float>(std::sqrt(re * re + im * im) * scale) != 0.0f)
                return false;
        }
        return true;
    }

    void MarkGap(double *powers, std::size_t count)
    {
        std::fill_n(powers, count, std::numeric_limits<double>::quiet_NaN());
        bandGaps.fetch_add(1, std::memory_order_relaxed);
    }

    // Where frame f's decibels of bin range r lie in a batch's levels. The
    // batch keeps every range's frames together, so that accumulating a range
    // reads one contiguous block.
    std::size_t Piece(std::size_t r, std::size_t f) const
    {
        return r * range * batch + f * std::min(range, bins - r * range);
    }

    // Whether frame f of batch b is left out: a gap. Range 0 counts the
    // first pass's gaps into row `row`'s; every range sees the batches in
    // order.
    bool LeftOut(std::int64_t b, std::size_t f, std::size_t r, std::int64_t row) const
    {
        if (!setup.gaps || !gap[Buffer(b)][f])
            return false;
        if (r == 0 && !pass.again)
            ++gaps[static_cast<std::size_t>(row)];
        return true;
    }

    // The divisor of a row of `frames` frames: all of them, or on a pass
    // again those that are not gaps.
    double Divisor(std::int64_t row, std::int64_t frames) const
    {
        return static_cast<double>(pass.again ? frames - gaps[static_cast<std::size_t>(row)] : frames);
    }

    void Accumulate(std::int64_t b, std::size_t r) const
    {
        const float *batchLevels = levels[Buffer(b)].get();
        const std::size_t frames = FramesIn(b);
        const std::size_t first = r * range;
        const std::size_t count = std::min(range, bins - first);
        if (setup.rows > 0) {
            AccumulateRows(batchLevels, b, frames, r, first, count);
            return;
        }
        const double divisor = Divisor(0, setup.frames);
        float *sum = result->levels.get() + first;
        for (std::size_t f = 0; f < frames; ++f) {
            if (LeftOut(b, f, r, 0))
                continue;
            const float *db = batchLevels + Piece(r, f);
            if (hold)
                TarnFrameKernels::AccumulateDecibelsHold(db, sum, result->maxHold.get() + first,
                                                         result->minHold.get() + first, count, divisor, fullScaleDb,
                                                         zeroLevel);
            else
                TarnFrameKernels::AccumulateDecibels(db, sum, count, divisor, fullScaleDb, zeroLevel);
        }
    }

    // Bins [first, first + count) of the batch's frames into their rows.
    void AccumulateRows(const float *batchLevels, std::int64_t b, std::size_t frames, std::size_t r,
                        std::size_t first, std::size_t count) const
    {
        const std::int64_t frame0 = FirstOf(b);
        std::int64_t row = TarnSpectrumEngine::RowOf(frame0, setup.frames, setup.rows);
        std::int64_t rowEnd = TarnSpectrumEngine::RowStart(row + 1, setup.frames, setup.rows);
        for (std::size_t f = 0; f < frames; ++f) {
            const std::int64_t frame = frame0 + static_cast<std::int64_t>(f);
            while (frame >= rowEnd) {
                ++row;
                rowEnd = TarnSpectrumEngine::RowStart(row + 1, setup.frames, setup.rows);
            }
            if (LeftOut(b, f, r, row))
                continue;
            const float *db = batchLevels + Piece(r, f);
            float *into = result->levels.get() + static_cast<std::size_t>(row) * bins + first;
            if (setup.rowMaximum) {
                MaximumLevels(db, into, count, fullScaleDb, zeroLevel);
            } else {
                const double divisor =
                    Divisor(row, rowEnd - TarnSpectrumEngine::RowStart(row, setup.frames, setup.rows));
                TarnFrameKernels::AccumulateDecibels(db, into, count, divisor, fullScaleDb, zeroLevel);
            }
        }
    }

    const TarnSpectrumSetup &setup;
    TarnFrameSource &source;
    TarnThreadPool &pool;
    Progress &progress;
    const Pass pass;
    std::vector<std::int64_t> &gaps;
    TarnSpectrum *const result;
    const bool hold;        // the holds on this pass
    const double zeroLevel; // the level of a zero magnitude
    const std::size_t n, h, bins, frameBytes, strideBytes;
    const bool banded; // band powers instead of levels
    const int participants;
    const std::size_t batch;
    const std::int64_t batches;
    const bool pipelined;
    const bool direct;     // frames read by the tasks that compute them
    const bool twoBuffers; // levels in two buffers, used by turns
    const std::size_t group; // frames per task when direct; at least four tasks per thread
    std::vector<Slot> slots;
    int threads = 1; // the slots allocated, each a thread of the loops
    const double scale; // 1/h: a power of two, so multiplying rounds as dividing
    const double fullScaleDb;
    std::size_t range = 0, ranges = 0; // no ranges when banded
    // With bands: contiguous transform bins of a band, added into its power.
    struct BandPiece
    {
        std::size_t band, bin, count;
    };
    std::vector<BandPiece> pieces;
    std::atomic<std::int64_t> bandGaps{0};
    // Windowed loops: the tasks computed into (groups when direct, frames
    // otherwise) and the range accumulations done from each levels buffer,
    // the batches accumulated in each range, the read parts done into each
    // batch buffer and the batches handed over, all since the start; and
    // whether a task of the loop failed.
    std::atomic<std::size_t> computed[2] = {};
    std::atomic<std::size_t> read[2] = {};
    std::atomic<std::int64_t> handedOver{0};
    std::atomic<std::size_t> summed[2] = {};
    std::unique_ptr<std::atomic<std::int64_t>[]> rangeBatches;
    std::atomic<bool> aborted{false};
    const std::uint8_t *raw[2] = {nullptr, nullptr};
    std::size_t firstLevelValues = 0; // room in levels[0]
    std::unique_ptr<float[]> levels[2]; // a batch's decibels, frame by frame in result order
    std::unique_ptr<std::uint8_t[]> gap[2]; // with gaps: whether each frame of a batch is one
};

// The result's arrays at their start values: sums of 0 (rows of maxima at
// -infinity), holds at -/+infinity, or 0 when there are no frames.
TarnSpectrum Start(const TarnSpectrumSetup &setup, std::size_t bins)
{
    TarnSpectrum spectrum;
    spectrum.count = bins;
    spectrum.rows = setup.rows;
    spectrum.averaged = setup.frames;
    if (!setup.bands.empty()) {
        if (setup.bandSink)
            return spectrum;
        // Every value is written by its frame.
        spectrum.bandPowers.reset(new double[static_cast<std::size_t>(setup.frames) * setup.bands.size()]);
        return spectrum;
    }
    if (setup.rows > 0) {
        const std::size_t values = static_cast<std::size_t>(setup.rows) * bins;
        spectrum.levels.reset(new float[values]);
        std::fill_n(spectrum.levels.get(), values, setup.rowMaximum ? -std::numeric_limits<float>::infinity() : 0.0f);
    } else {
        spectrum.levels.reset(new float[bins]());
    }
    if (setup.hold) {
        spectrum.maxHold.reset(new float[bins]);
        spectrum.minHold.reset(new float[bins]);
        const bool none = setup.frames <= 0;
        std::fill_n(spectrum.maxHold.get(), bins, none ? 0.0f : -std::numeric_limits<float>::infinity());
        std::fill_n(spectrum.minHold.get(), bins, none ? 0.0f : std::numeric_limits<float>::infinity());
    }
    return spectrum;
}

// After the first pass with gaps: rows of only gaps become NaN (the spectrum
// TARN_ZERO_BIN_LEVEL), and the means of rows that held some are computed
// again, run of rows by run of rows, divided by their frames that are not.
void LeaveOutGaps(const TarnSpectrumSetup &setup, TarnFrameSource &source, Progress &progress,
                  TarnSpectrum &spectrum, std::vector<std::int64_t> &gaps)
{
    const std::int64_t rows = std::max<std::int64_t>(setup.rows, 1);
    const auto rowStart = [&](std::int64_t row) {
        return setup.rows > 0 ? TarnSpectrumEngine::RowStart(row, setup.frames, setup.rows) : row * setup.frames;
    };
    const std::size_t bins = spectrum.count;
    std::vector<bool> again(static_cast<std::size_t>(rows));
    std::int64_t left = 0, againFrames = 0;
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::int64_t frames = rowStart(row + 1) - rowStart(row);
        const std::int64_t gapFrames = gaps[static_cast<std::size_t>(row)];
        left += gapFrames;
        float *levels = spectrum.levels.get() + static_cast<std::size_t>(row) * bins;
        if (gapFrames == 0) {
            continue;
        } else if (gapFrames == frames && setup.rows > 0) {
            std::fill_n(levels, bins, std::numeric_limits<float>::quiet_NaN());
        } else if (gapFrames == frames) {
            for (float *values : {levels, spectrum.maxHold.get(), spectrum.minHold.get()})
                if (values != nullptr)
                    std::fill_n(values, bins, TARN_ZERO_BIN_LEVEL);
        } else if (!setup.rowMaximum) {
            std::fill_n(levels, bins, 0.0f);
            again[static_cast<std::size_t>(row)] = true;
            againFrames += frames;
        }
    }
    spectrum.averaged = setup.frames - left;
    // The passes again take the rest of the progress, in proportion to
    // their frames.
    const double from = std::max(progress.Last(), static_cast<double>(setup.frames) /
                                                      static_cast<double>(setup.frames + againFrames));
    std::int64_t done = 0;
    for (std::int64_t row = 0; row < rows;) {
        if (!again[static_cast<std::size_t>(row)]) {
            ++row;
            continue;
        }
        std::int64_t end = row;
        while (end < rows && again[static_cast<std::size_t>(end)])
            ++end;
        Pass pass;
        pass.first = rowStart(row);
        pass.frames = rowStart(end) - pass.first;
        pass.again = true;
        pass.progressFrom = from + (1.0 - from) * static_cast<double>(done) / static_cast<double>(againFrames);
        done += pass.frames;
        pass.progressTo = from + (1.0 - from) * static_cast<double>(done) / static_cast<double>(againFrames);
        Computation(setup, source, progress, pass, spectrum, gaps).Run();
        row = end;
    }
}

} // namespace

std::size_t TarnSpectrumEngine::BatchFrames(std::size_t n, int participants)
{
    // About 2^16 samples per batch and thread, so that a batch's samples and
    // levels, twice over, stay within the threads' second-level caches; at
    // least four frames per thread, so that large frames still share out
    // evenly; and never more than 2^23 samples (a single frame when one is
    // that large).
    const std::size_t threads = static_cast<std::size_t>(std::max(participants, 1));
    const std::size_t wanted = std::max<std::size_t>((threads << 16) / n, 4 * threads);
    return std::max<std::size_t>(1, std::min(wanted, (std::size_t(1) << 23) / n));
}

std::int64_t TarnSpectrumEngine::RowStart(std::int64_t row, std::int64_t frames, std::int64_t rows)
{
    using Wide = unsigned __int128;
    return static_cast<std::int64_t>(static_cast<Wide>(row) * static_cast<Wide>(frames) / static_cast<Wide>(rows));
}

std::int64_t TarnSpectrumEngine::RowOf(std::int64_t frame, std::int64_t frames, std::int64_t rows)
{
    // The last row whose start is at or before frame: r * frames < (frame + 1) * rows.
    using Wide = unsigned __int128;
    return static_cast<std::int64_t>((static_cast<Wide>(frame + 1) * static_cast<Wide>(rows) - 1) /
                                     static_cast<Wide>(frames));
}

TarnSpectrum TarnSpectrumEngine::Compute(const TarnSpectrumSetup &setup, TarnFrameSource &source)
{
    if (setup.frames < 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a negative frame count");
    if (setup.rows < 0 || (setup.rows > 0 && setup.rows > setup.frames))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "fewer frames than spectrogram rows");
    if (!setup.bands.empty() && (setup.rows > 0 || setup.hold))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "band powers are per frame: no rows and no holds");
    if (setup.bandSink && setup.bands.empty())
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a band sink without bands");
    const std::size_t n = std::size_t(1) << setup.power;
    TarnSpectrum spectrum = Start(setup, setup.format.IsComplex() ? n : n / 2);
    Progress progress(setup.progress);
    progress.Report(0.0, true);
    std::vector<std::int64_t> gaps(setup.gaps ? static_cast<std::size_t>(std::max<std::int64_t>(setup.rows, 1)) : 0);
    Pass pass;
    pass.frames = setup.frames;
    Computation(setup, source, progress, pass, spectrum, gaps).Run();
    if (setup.gaps && setup.bands.empty())
        LeaveOutGaps(setup, source, progress, spectrum, gaps);
    progress.Report(1.0, true);
    return spectrum;
}
