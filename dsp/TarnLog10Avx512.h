#pragma once

// The AVX-512 form of the log10f replica: sixteen values at a time, the same
// operations and roundings as the AVX2 replica's fused form (TarnLog10Avx2.h),
// with each 16-entry table looked up by one two-register permute.

#include <cstddef>

#include "dsp/TarnLog10Avx2.h"

#ifdef TARN_HAVE_LOG10_REPLICA
#define TARN_HAVE_LOG10_AVX512_REPLICA 1

namespace TarnLog10Avx512 {

// out[i] = log10f(in[i]) for n positive finite floats (in and out may be the
// same array); only where TarnCpuHasAvx512() holds.
void Log10fFused(const float *in, float *out, std::size_t n);

} // namespace TarnLog10Avx512

#endif
