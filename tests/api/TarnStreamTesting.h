/*
 * Builds reproducible recordings and gathers two kinds of result from them: a one-shot spectrum
 * over chosen frames, and the current spectrum of an open stream. Recording encodes the samples,
 * and FramesOf reads frames of 2^power complex samples from such bytes. OpenRequest fills what a
 * stream needs to open, and Read fetches its result into vectors, so tests can compare without
 * handling the library's buffers.
 */
#pragma once

// What the stream tests share: a recording in memory, its pushes, and what
// TarnCalcSpectrum gives for the same frames.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"
#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"

namespace TarnStreamTesting {

// A tone in noise of `samples` complex values, with the frames listed all zero.
inline std::vector<std::uint8_t> Recording(const std::string &datatype, std::size_t samples, int power,
                                           const std::vector<std::size_t> &zeroFrames, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    // Real and imaginary parts alternate, so complex sample i sits at values 2i and 2i + 1.
    std::vector<double> values(2 * samples);
    for (std::size_t i = 0; i < samples; ++i) {
        values[2 * i] = 0.3 * std::cos(0.37 * static_cast<double>(i)) + noise(random);
        values[2 * i + 1] = 0.3 * std::sin(0.37 * static_cast<double>(i)) + noise(random);
    }
    // At power 10, zero frame 3 covers values 6144 to 8191. A listed frame must lie wholly inside
    // the recording, or the fill runs past the vector.
    const std::size_t n = std::size_t(1) << power;
    for (const std::size_t frame : zeroFrames)
        std::fill(values.begin() + static_cast<std::ptrdiff_t>(2 * frame * n),
                  values.begin() + static_cast<std::ptrdiff_t>(2 * (frame + 1) * n), 0.0);
    return TarnSpectrumTesting::Encode(values, TarnSampleFormat::Parse(datatype));
}

// TarnCalcSpectrum of frames [first, first + count) of bytes, with holds.
inline TarnSpectrumTesting::Outcome FramesOf(const std::vector<std::uint8_t> &bytes, const std::string &datatype,
                                             int power, std::int64_t first, std::int64_t count)
{
    static thread_local std::string name;
    name = datatype;
    TarnSpectrumRequest request = TarnSpectrumTesting::Request(datatype, power, count);
    request.samples = bytes.data();
    request.sampleBytes = bytes.size();
    // Frames become samples: frame 3 at power 10 starts at sample 3072.
    request.startSample = first << power;
    request.flags = TARN_SPECTRUM_HOLD;
    return TarnSpectrumTesting::Compute(request);
}

inline TarnStreamOpenRequest OpenRequest(const char *datatype, int power, double rate, double seconds,
                                         TarnStream **stream)
{
    TarnStreamOpenRequest request{};
    request.size = sizeof request;
    request.datatype = datatype;
    request.power = power;
    request.sampleRate = rate;
    request.centre = 434e6;
    request.seconds = seconds;
    request.stream = stream;
    return request;
}

// The spectrum as vectors, its arrays released.
struct Reading
{
    TarnStatus status;
    TarnStreamSpectrumResult result;
    std::vector<float> levels, maxHold, minHold;
};

inline Reading Read(TarnStream *stream)
{
    Reading reading;
    // Zeroed first, so arrays the call leaves unset stay null and are not copied.
    reading.result = TarnStreamSpectrumResult{};
    reading.result.size = sizeof reading.result;
    reading.status = TarnStreamSpectrum(stream, &reading.result);
    const auto take = [&reading](float *values, std::vector<float> &into) {
        if (values != nullptr)
            into.assign(values, values + reading.result.count);
        // The pointers in result are stale from here on; read the vectors.
        freeBuffer(values);
    };
    take(reading.result.levels, reading.levels);
    take(reading.result.maxHold, reading.maxHold);
    take(reading.result.minHold, reading.minHold);
    return reading;
}

} // namespace TarnStreamTesting
