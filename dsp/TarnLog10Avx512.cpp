#include "dsp/TarnLog10Avx512.h"

#ifdef TARN_HAVE_LOG10_AVX512_REPLICA

// GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined vector, which it then reports as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

namespace {

using namespace TarnLog10Avx2;

#define TARN_AVX512 __attribute__((target("avx512f,avx512dq,avx2,fma"), always_inline)) inline

struct Table
{
    __m512d low;  // entries 0-7
    __m512d high; // entries 8-15
};

TARN_AVX512 Table Load(const double (&table)[16])
{
    return {_mm512_loadu_pd(table), _mm512_loadu_pd(table + 8)};
}

// logf's double-precision part for eight values, as FusedCore::Logf.
TARN_AVX512 __m256 Logf(__m256i iz, __m256i k, __m256i index, const Table &invcTable, const Table &logcTable)
{
    const __m512i at = _mm512_cvtepi32_epi64(index);
    const __m512d invc = _mm512_permutex2var_pd(invcTable.low, at, invcTable.high);
    const __m512d logc = _mm512_permutex2var_pd(logcTable.low, at, logcTable.high);
    const __m512d z = _mm512_cvtps_pd(_mm256_castsi256_ps(iz));
    const __m512d r = _mm512_fmsub_pd(z, invc, _mm512_set1_pd(1.0));
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d y = _mm512_fmadd_pd(_mm512_set1_pd(kPoly1), r, _mm512_set1_pd(kPoly2));
    y = _mm512_fmadd_pd(_mm512_set1_pd(kPoly0), r2, y);
    const __m512d y0 = _mm512_fmadd_pd(_mm512_cvtepi32_pd(k), _mm512_set1_pd(kLn2), logc);
    return _mm512_cvtpd_ps(_mm512_fmadd_pd(y, r2, _mm512_add_pd(y0, r)));
}

// log10f of sixteen positive finite floats, reduced as Reduce does and
// combined as Combine does.
TARN_AVX512 __m512 Log10f16(__m512 x, const Table &invcTable, const Table &logcTable)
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
    const __m512i t = _mm512_sub_epi32(hx, _mm512_set1_epi32(kTableOffset));
    const __m512i index = _mm512_and_si512(_mm512_srli_epi32(t, 19), _mm512_set1_epi32(15));
    const __m512i k = _mm512_sub_epi32(_mm512_srai_epi32(t, 23), _mm512_add_epi32(e, below));
    const __m512i iz =
        _mm512_add_epi32(_mm512_and_si512(t, _mm512_set1_epi32(0x007fffff)), _mm512_set1_epi32(kTableOffset));
    const __m256 low = Logf(_mm512_castsi512_si256(iz), _mm512_castsi512_si256(k), _mm512_castsi512_si256(index),
                            invcTable, logcTable);
    const __m256 high = Logf(_mm512_extracti64x4_epi64(iz, 1), _mm512_extracti64x4_epi64(k, 1),
                             _mm512_extracti64x4_epi64(index, 1), invcTable, logcTable);
    const __m512 lg = _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1);
    // The library's single-precision steps, never fused.
    const __m512 z = _mm512_add_ps(_mm512_mul_ps(lg, _mm512_set1_ps(kInvLn10)), _mm512_mul_ps(y, _mm512_set1_ps(kLog10Of2Lo)));
    return _mm512_add_ps(z, _mm512_mul_ps(y, _mm512_set1_ps(kLog10Of2Hi)));
}

} // namespace

__attribute__((target("avx512f,avx512dq,avx2,fma"))) void TarnLog10Avx512::Log10fFused(const float *in, float *out,
                                                                                     std::size_t n)
{
    const Table invc = Load(kInvC);
    const Table logc = Load(kLogC);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512 a = Log10f16(_mm512_loadu_ps(in + i), invc, logc);
        const __m512 b = Log10f16(_mm512_loadu_ps(in + i + 16), invc, logc);
        _mm512_storeu_ps(out + i, a);
        _mm512_storeu_ps(out + i + 16, b);
    }
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i, Log10f16(_mm512_loadu_ps(in + i), invc, logc));
    if (i < n) {
        alignas(64) float tail[16];
        for (float &v : tail)
            v = 1.0f;
        std::memcpy(tail, in + i, (n - i) * sizeof(float));
        _mm512_store_ps(tail, Log10f16(_mm512_load_ps(tail), invc, logc));
        std::memcpy(out + i, tail, (n - i) * sizeof(float));
    }
}

#endif
