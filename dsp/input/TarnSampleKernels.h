#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/input/TarnSampleFormat.h"

// Conversion of stored values to the windowed transform input, for every
// encoding, in the house pattern: a scalar definition and AVX2 and AVX-512
// forms with the same roundings, dispatched on the CPU. Values are read from
// contiguous bytes of any alignment; swap reverses the bytes of each value first.
namespace TarnSampleKernels {

// The value at bytes, exactly as a double; unsigned values minus their midpoint.
double Value(TarnValueEncoding encoding, bool swap, const std::uint8_t *bytes);

// Complex: in[2i + k] = value(2i + k) * window[i] for k = 0, 1; real:
// in[2i] = value(i) * window[i], in[2i + 1] = 0; each product in double
// rounded to float. n samples.
void Window(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
            const double *window, float *in, std::size_t n);
void WindowScalar(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                  const double *window, float *in, std::size_t n);
// Call only where TarnFrameKernels::Avx2Available().
void WindowAvx2(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                const double *window, float *in, std::size_t n);
// Call only where TarnFrameKernels::Avx512Available().
void WindowAvx512(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                  const double *window, float *in, std::size_t n);

// Copies channel `channel` of n samples of `channels` interleaved ones,
// sampleBytes each, to out.
void Deinterleave(const std::uint8_t *frame, int channels, int channel, std::size_t sampleBytes,
                  std::uint8_t *out, std::size_t n);

} // namespace TarnSampleKernels
