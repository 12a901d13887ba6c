/*
 * Turns a byte stream of samples into a running mean of its latest frames and per-bin extremes
 * over the whole stream. Push cuts the bytes into frames and keeps the remainder, TakeFrames has
 * the engine compute one row per frame and copies the rows into a ring, and Read builds the mean
 * from that ring on request. Push holds its own lock throughout and takes the second one, shared
 * with Read, only while results are stored.
 */
#include "dsp/spectrum/TarnRunningSpectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dsp/core/TarnError.h"
#include "dsp/core/TarnFrameKernels.h"
#include "dsp/input/TarnMemoryFrames.h"
#include "dsp/spectrum/TarnSetupCache.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"
#include "dsp/spectrum/TarnWindows.h"
#include "tarnscope.h"

namespace {

// Frames computed in one engine call at most, so that a large push is
// taken in pieces of bounded levels.
constexpr std::int64_t kFramesPerCall = 4096;

} // namespace

TarnRunningSpectrum::TarnRunningSpectrum(const TarnSampleFormat &format, int channels, int channel, int power,
                                         std::int64_t windowFrames, int threads)
    : format(format), channels(channels), channel(channel), power(power), threads(threads),
      bins(format.IsComplex() ? std::size_t(1) << power : std::size_t(1) << (power - 1)),
      frameBytes((std::size_t(1) << power) * static_cast<std::size_t>(channels) * format.SampleBytes()),
      sampleBytes(static_cast<std::size_t>(channels) * format.SampleBytes()), windowFrames(windowFrames)
{
    // Tested before the cast below, which would turn a negative count into a huge one; zero would
    // also break the modulo steps on the ring.
    if (windowFrames < 1)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a running mean of no frames");
    // Dividing the limit avoids a product that could overflow. With 1024 bins a row takes 4096
    // bytes, so at most 262144 frames pass.
    if (static_cast<std::uint64_t>(windowFrames) > maxWindowBytes / (bins * sizeof(float)))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT,
                        "a running mean of " + std::to_string(windowFrames) + " frames of " + std::to_string(bins) +
                            " levels takes more than the " + std::to_string(maxWindowBytes >> 20) + " MiB allowed");
    // The members keep the window and plan alive, as TakeFrames hands the engine bare pointers and
    // the cache does not retain the largest sizes.
    window = TarnSetupCache::Window(TarnWindowType::BlackmanHarris, 1 << power);
    plan = TarnSetupCache::Plan(1 << power);
    ring.resize(static_cast<std::size_t>(windowFrames) * bins);
    gap.resize(static_cast<std::size_t>(windowFrames));
    // Infinities let the first frame with data replace both holds in every bin.
    maxHold.assign(bins, -std::numeric_limits<float>::infinity());
    minHold.assign(bins, std::numeric_limits<float>::infinity());
}

TarnRunningSpectrum::~TarnRunningSpectrum() = default;

void TarnRunningSpectrum::Push(const std::uint8_t *bytes, std::size_t count)
{
    // Held for the whole push, so that frames enter the ring in stream order and no other push
    // touches partial.
    const std::lock_guard<std::mutex> lock(pushing);
    // The frame begun by the pushes before is completed first.
    if (!partial.empty()) {
        // With 4096-byte frames, 4000 bytes waiting and 200 arriving, 96 complete the frame and
        // 104 go on below.
        const std::size_t wanted = std::min(count, frameBytes - partial.size());
        partial.insert(partial.end(), bytes, bytes + wanted);
        bytes += wanted;
        count -= wanted;
        if (partial.size() < frameBytes)
            return;
        TakeFrames(partial.data(), 1);
        partial.clear();
    }
    // 10000 whole frames are taken as 4096, 4096 and 1808.
    for (std::int64_t whole = static_cast<std::int64_t>(count / frameBytes); whole > 0;) {
        const std::int64_t now = std::min(whole, kFramesPerCall);
        TakeFrames(bytes, now);
        bytes += static_cast<std::size_t>(now) * frameBytes;
        count -= static_cast<std::size_t>(now) * frameBytes;
        whole -= now;
    }
    // Less than one frame is left here, possibly nothing, so partial stays shorter than a frame
    // between pushes.
    partial.assign(bytes, bytes + count);
}

void TarnRunningSpectrum::TakeFrames(const std::uint8_t *bytes, std::int64_t count)
{
    // Every frame a row of its own: its levels as the mean of one frame.
    TarnSpectrumSetup setup;
    setup.format = format;
    setup.channels = channels;
    setup.channel = channel;
    setup.power = power;
    setup.window = window.get();
    setup.plan = plan.get();
    setup.frames = count;
    // As many rows as frames makes each row's divisor 1.
    setup.rows = count;
    setup.threads = threads;
    setup.gaps = true;
    TarnMemoryFrames source(bytes, frameBytes);
    // Computed before the lock, so Read does not wait for transforms and a throw leaves the window
    // and holds unchanged.
    const TarnSpectrum rows = TarnSpectrumEngine::Compute(setup, source);

    // Only the last windowFrames rows can stay in the window.
    const std::int64_t first = std::max<std::int64_t>(0, count - windowFrames);
    const std::lock_guard<std::mutex> lock(mutex);
    for (std::int64_t r = 0; r < count; ++r) {
        const float *row = rows.levels.get() + static_cast<std::size_t>(r) * bins;
        // A row of only gaps has no data: every level NaN.
        const bool isGap = std::all_of(row, row + bins, [](float level) { return std::isnan(level); });
        held = held || !isGap;
        if (!isGap)
            for (std::size_t p = 0; p < bins; ++p) {
                if (row[p] > maxHold[p])
                    maxHold[p] = row[p];
                if (row[p] < minHold[p])
                    minHold[p] = row[p];
            }
        // Rows too old for the window have still updated the holds above.
        if (r < first)
            continue;
        std::memcpy(ring.data() + static_cast<std::size_t>(next) * bins, row, bins * sizeof(float));
        // A gap occupies a slot too, so it pushes older frames out of the window.
        gap[static_cast<std::size_t>(next)] = isGap ? 1 : 0;
        next = (next + 1) % windowFrames;
        filled = std::min(filled + 1, windowFrames);
    }
    frames += count;
    bytesTaken += static_cast<std::uint64_t>(count) * frameBytes;
}

TarnRunningSpectrum::Reading TarnRunningSpectrum::Read() const
{
    Reading reading;
    reading.count = bins;
    reading.levels.reset(new float[bins]());
    reading.maxHold.reset(new float[bins]);
    reading.minHold.reset(new float[bins]);
    const std::lock_guard<std::mutex> lock(mutex);
    reading.frames = frames;
    reading.samples = bytesTaken / sampleBytes;
    // With a window of 3 and five frames taken, next is 2 and the rows are read as 2, 0, 1.
    const std::int64_t oldest = filled < windowFrames ? 0 : next;
    // Counted in a pass of its own because each accumulation below needs the final divisor.
    for (std::int64_t i = 0; i < filled; ++i)
        reading.averaged += gap[static_cast<std::size_t>((oldest + i) % windowFrames)] ? 0 : 1;
    // In frame order, divided by the frames that are not gaps.
    for (std::int64_t i = 0; i < filled && reading.averaged > 0; ++i) {
        const std::size_t row = static_cast<std::size_t>((oldest + i) % windowFrames);
        if (!gap[row])
            TarnFrameKernels::AccumulateDecibels(ring.data() + row * bins, reading.levels.get(), bins,
                                                 static_cast<double>(reading.averaged), 0.0);
    }
    if (reading.averaged == 0)
        std::fill_n(reading.levels.get(), bins, TARN_ZERO_BIN_LEVEL);
    for (std::size_t p = 0; p < bins; ++p) {
        // Until a frame with data arrives the holds are still infinite, so held replaces them.
        // Later, a window of only gaps resets the mean but not the holds.
        reading.maxHold[p] = held ? maxHold[p] : TARN_ZERO_BIN_LEVEL;
        reading.minHold[p] = held ? minHold[p] : TARN_ZERO_BIN_LEVEL;
    }
    return reading;
}
