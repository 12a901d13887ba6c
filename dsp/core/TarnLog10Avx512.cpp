/*
 * Takes an array through the inline sixteen-value logarithm: the two tables are loaded once, then
 * values go in pairs of registers, then one register, then a padded remainder.
 */
#include "dsp/core/TarnLog10Avx512.h"

#ifdef TARN_HAVE_LOG10_AVX512_REPLICA

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

__attribute__((target("avx512f,avx512dq,avx2,fma"))) void TarnLog10Avx512::Log10fFused(const float *in, float *out,
                                                                                     std::size_t n)
{
    const Table invc = Load(TarnLog10Avx2::kInvC);
    const Table logc = Load(TarnLog10Avx2::kLogC);
    std::size_t i = 0;
    // Neither half depends on the other, so the CPU can overlap their long operation chains.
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
        // Lanes without input hold 1, a valid argument: with n = 37, i is 32 here and only five
        // values are copied in and out.
        for (float &v : tail)
            v = 1.0f;
        std::memcpy(tail, in + i, (n - i) * sizeof(float));
        _mm512_store_ps(tail, Log10f16(_mm512_load_ps(tail), invc, logc));
        std::memcpy(out + i, tail, (n - i) * sizeof(float));
    }
}

#endif
