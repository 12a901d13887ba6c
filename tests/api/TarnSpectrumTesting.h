/*
 * Runs TarnCalcSpectrum for tests and turns its result into values that own their memory. A
 * request from Request goes to Compute, which copies the returned arrays into an Outcome and frees
 * them, so callers have nothing to release; SameBits then compares such arrays exactly. Encode and
 * WriteBytes go the other way, turning chosen sample values into the bytes of a datatype and then
 * into a file.
 */
#pragma once

// Requests of TarnCalcSpectrum and their outcomes as plain values, and
// recordings written in any datatype.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"
#include "tarnscope.h"

namespace TarnSpectrumTesting {

// The request points at a string kept per thread, so it outlives this call, but the next call on
// the same thread changes the datatype of earlier requests too.
inline TarnSpectrumRequest Request(const std::string &datatype, int power, std::int64_t frames)
{
    static thread_local std::string name;
    name = datatype;
    TarnSpectrumRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.datatype = name.c_str();
    request.power = power;
    request.frameCount = frames;
    return request;
}

struct Outcome
{
    TarnStatus status;
    std::int32_t count = 0;
    std::int64_t frames = 0;
    std::vector<float> levels, maxHold, minHold;
    bool arraysNull = true;

    bool Ok() const { return status.code == TARN_OK; }
};

inline Outcome Compute(const TarnSpectrumRequest &request)
{
    TarnSpectrumResult result;
    std::memset(&result, 0x5a, sizeof result); // stale pointers, to see them cleared
    result.size = sizeof result;
    Outcome outcome;
    outcome.status = TarnCalcSpectrum(&request, &result);
    outcome.count = result.count;
    outcome.frames = result.framesAveraged;
    // Taken before the buffers are freed, and on failure too: pointers the call left at the 0x5a
    // fill make this false.
    outcome.arraysNull = result.levels == nullptr && result.maxHold == nullptr && result.minHold == nullptr;
    const auto take = [&result](float *values, std::vector<float> &to) {
        if (values != nullptr && result.count > 0)
            to.assign(values, values + result.count);
        // Freed even when nothing was copied, since a count of zero need not mean a null pointer.
        freeBuffer(values);
    };
    if (outcome.Ok()) {
        take(result.levels, outcome.levels);
        take(result.maxHold, outcome.maxHold);
        take(result.minHold, outcome.minHold);
    }
    return outcome;
}

inline bool SameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    // Comparing bytes tells 0.0 from -0.0 and lets equal NaN patterns match, unlike ==. The empty
    // check keeps a possibly null data() away from memcmp.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// values (interleaved I/Q for complex types), in [-1, 1), stored in format:
// integers scaled to their full scale and rounded, unsigned ones offset by
// their midpoint.
inline std::vector<std::uint8_t> Encode(const std::vector<double> &values, const TarnSampleFormat &format)
{
    const std::size_t size = format.ValueBytes();
    std::vector<std::uint8_t> bytes(values.size() * size);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t bits = 0;
        const double scaled = values[i] * format.FullScale();
        const double top = format.FullScale() - 1.0;
        // With a full scale of 128, 1.0 scales to 128 and is held at 127, while -1.0 stays -128;
        // the unsigned offset then gives 255 and 0.
        const double rounded = std::fmax(-format.FullScale(), std::fmin(top, std::nearbyint(scaled)));
        switch (format.Encoding()) {
        case TarnValueEncoding::F64: std::memcpy(&bits, &values[i], 8); break;
        case TarnValueEncoding::F32: {
            const float f = static_cast<float>(values[i]);
            std::uint32_t b32;
            std::memcpy(&b32, &f, 4);
            bits = b32;
            break;
        }
        case TarnValueEncoding::I32:
        case TarnValueEncoding::I16:
        // Goes through a signed integer because converting a negative double straight to unsigned
        // is undefined; -1 becomes all ones, whose low bytes are its two's complement form.
        case TarnValueEncoding::I8: bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded)); break;
        case TarnValueEncoding::U32:
        case TarnValueEncoding::U16:
        case TarnValueEncoding::U8: bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded + format.FullScale())); break;
        }
        for (std::size_t k = 0; k < size; ++k)
            bytes[i * size + (format.BigEndian() ? size - 1 - k : k)] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    return bytes;
}

inline bool WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so the file is closed even after a short write; it also reports buffered
    // data that failed to reach the disk.
    return std::fclose(file) == 0 && written;
}

} // namespace TarnSpectrumTesting
