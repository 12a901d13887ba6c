#pragma once

// The AVX-512 form of the log10f replica: sixteen values at a time, the same
// operations and roundings as the AVX2 replica's fused form (TarnLog10Avx2.h),
// with each 16-entry table looked up by one two-register permute. Inline, so
// that a loop can take the logarithms of values in registers.

#include <cstddef>

#include "dsp/core/TarnLog10Avx2.h"

#ifdef TARN_HAVE_LOG10_REPLICA
#define TARN_HAVE_LOG10_AVX512_REPLICA 1

namespace TarnLog10Avx512 {

// out[i] = log10f(in[i]) for n positive finite floats (in and out may be the
// same array); only where TarnCpuHasAvx512() holds. Files that inline the
// forms below switch off GCC's -Wmaybe-uninitialized, as
// TarnFrameKernelsAvx512.cpp explains.
void Log10fFused(const float *in, float *out, std::size_t n);

#define TARN_LOG10_AVX512 __attribute__((target("avx512f,avx512dq,avx2,fma"), always_inline)) inline

struct Table
{
    __m512d low;  // entries 0-7
    __m512d high; // entries 8-15
};

TARN_LOG10_AVX512 Table Load(const double (&table)[16])
{
    return {_mm512_loadu_pd(table), _mm512_loadu_pd(table + 8)};
}

// logf's double-precision part for eight values, as FusedCore::Logf.
TARN_LOG10_AVX512 __m256 Logf(__m256i iz, __m256i k, __m256i index, const Table &invcTable, const Table &logcTable)
{
    const __m512i at = _mm512_cvtepi32_epi64(index);
    const __m512d invc = _mm512_permutex2var_pd(invcTable.low, at, invcTable.high);
    const __m512d logc = _mm512_permutex2var_pd(logcTable.low, at, logcTable.high);
    const __m512d z = _mm512_cvtps_pd(_mm256_castsi256_ps(iz));
    const __m512d r = _mm512_fmsub_pd(z, invc, _mm512_set1_pd(1.0));
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d y = _mm512_fmadd_pd(_mm512_set1_pd(TarnLog10Avx2::kPoly1), r, _mm512_set1_pd(TarnLog10Avx2::kPoly2));
    y = _mm512_fmadd_pd(_mm512_set1_pd(TarnLog10Avx2::kPoly0), r2, y);
    const __m512d y0 = _mm512_fmadd_pd(_mm512_cvtepi32_pd(k), _mm512_set1_pd(TarnLog10Avx2::kLn2), logc);
    return _mm512_cvtpd_ps(_mm512_fmadd_pd(y, r2, _mm512_add_pd(y0, r)));
}

// log10f of sixteen positive finite floats, reduced as Reduce does and
// combined as Combine does.
TARN_LOG10_AVX512 __m512 Log10f16(__m512 x, const Table &invcTable, const Table &logcTable)
{
    __m512i hx = _mm512_castps_si512(x);
    __m512i e = _mm512_sub_epi32(_mm512_srai_epi32(hx, 23), _mm512_set1_epi32(127));
    __m512i exponent = e;
    const __mmask16 subnormal = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(0x00800000), hx);
    if (subnormal != 0) {
        hx = _mm512_castps_si512(_mm512_mask_mul_ps(x, subnormal, x, _mm512_set1_ps(0x1p25f)));
        e = _mm512_sub_epi32(_mm512_srai_epi32(hx, 23), _mm512_set1_epi32(127));
        exponent = _mm512_mask_add_epi32(e, subnormal, e, _mm512_set1_epi32(-25));
    }
    const __m512i below = _mm512_srli_epi32(exponent, 31);
    const __m512 y = _mm512_cvtepi32_ps(_mm512_add_epi32(exponent, below));
    const __m512i t = _mm512_sub_epi32(hx, _mm512_set1_epi32(TarnLog10Avx2::kTableOffset));
    const __m512i index = _mm512_and_si512(_mm512_srli_epi32(t, 19), _mm512_set1_epi32(15));
    const __m512i k = _mm512_sub_epi32(_mm512_srai_epi32(t, 23), _mm512_add_epi32(e, below));
    const __m512i iz = _mm512_add_epi32(_mm512_and_si512(t, _mm512_set1_epi32(0x007fffff)),
                                        _mm512_set1_epi32(TarnLog10Avx2::kTableOffset));
    const __m256 low = Logf(_mm512_castsi512_si256(iz), _mm512_castsi512_si256(k), _mm512_castsi512_si256(index),
                            invcTable, logcTable);
    const __m256 high = Logf(_mm512_extracti64x4_epi64(iz, 1), _mm512_extracti64x4_epi64(k, 1),
                             _mm512_extracti64x4_epi64(index, 1), invcTable, logcTable);
    const __m512 lg = _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1);
    // The library's single-precision steps, never fused.
    const __m512 z = _mm512_add_ps(_mm512_mul_ps(lg, _mm512_set1_ps(TarnLog10Avx2::kInvLn10)),
                                   _mm512_mul_ps(y, _mm512_set1_ps(TarnLog10Avx2::kLog10Of2Lo)));
    return _mm512_add_ps(z, _mm512_mul_ps(y, _mm512_set1_ps(TarnLog10Avx2::kLog10Of2Hi)));
}

#undef TARN_LOG10_AVX512

} // namespace TarnLog10Avx512

#endif
