// The AVX-512 forms of TarnFrameKernels: the same operations with the same
// roundings as the scalar definitions, sixteen positions at a time. Only built
// for x86-64; called only where TarnCpuHasAvx512() holds.

#include "dsp/core/TarnFrameKernels.h"

#if defined(__x86_64__)

// GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined vector, which it then reports as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cmath>

#include "dsp/core/TarnLog10Avx512.h"

namespace TarnFrameKernels {

namespace {

// The target attribute lets these helpers use AVX-512 even where the rest of the file is compiled
// for a lesser CPU. With always_inline, a caller must carry at least the same target list, or the
// compiler refuses to inline them.
#define TARN_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"), always_inline)) inline

// float(sqrt(x) * scale) for eight x, the root in double.
TARN_AVX512 __m256 ScaledRoot(__m512d x, __m512d scale)
{
    // Root and product both stay in double, so the narrowing to float comes last, as in the scalar
    // definition. Narrowing the root before the product would add a rounding and could change the
    // last bit.
    return _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_sqrt_pd(x), scale));
}

// re^2 + im^2 of eight bins in double, rounded once.
TARN_AVX512 __m512d Power(__m256 re, __m256 im)
{
    // Widening comes before squaring: the largest float squared is about 1.2e77 and the smallest
    // subnormal squared about 2e-90, both normal doubles, whereas in float they would overflow or
    // vanish.
    const __m512d r = _mm512_cvtps_pd(re);
    const __m512d i = _mm512_cvtps_pd(im);
    return _mm512_fmadd_pd(r, r, _mm512_mul_pd(i, i));
}

// Magnitudes of the sixteen bins at bins[0 .. 31], in order. re^2 and im^2 of
// floats are exact in double, so fma(re, re, im^2) rounds re^2 + im^2 once,
// as the sum of the two products does.
TARN_AVX512 __m512 Magnitudes16(const float *bins, __m512d scale)
{
    const __m512 a = _mm512_loadu_ps(bins);
    const __m512 b = _mm512_loadu_ps(bins + 16);
    // In a two-source permute, indices 0 to 15 pick from a and 16 to 31 from b. Position 8 of even
    // is 16, so it takes b[0], which is bins[16], the real part of bin 8; odd takes bins[17], its
    // imaginary part.
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512 re = _mm512_permutex2var_ps(a, even, b);
    const __m512 im = _mm512_permutex2var_ps(a, odd, b);
    // Sixteen floats widen to two vectors of eight doubles, so the bins go through the root in
    // halves and are joined again in order.
    const __m256 low = ScaledRoot(Power(_mm512_castps512_ps256(re), _mm512_castps512_ps256(im)), scale);
    const __m256 high = ScaledRoot(Power(_mm512_extractf32x8_ps(re, 1), _mm512_extractf32x8_ps(im, 1)), scale);
    return _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1);
}

} // namespace

// The same target list without forced inlining, for functions reached by an ordinary call. It has
// to keep covering the list of TARN_AVX512, whose helpers are inlined into these functions.
#define TARN_AVX512_FUNCTION __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma")))

// Takes eight samples a pass and writes sixteen floats to in, which needs room for 2n. The tail of
// at most seven goes to the AVX2 form with every pointer advanced: for n = 20 two passes end at i
// = 16, and the last 4 samples are written from in + 32.
TARN_AVX512_FUNCTION void WindowRealAvx512(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The load reads exactly eight 16-bit samples, so a full pass never reads beyond samples +
        // n. Sign extension to 32 bits keeps negative samples negative for the conversion to
        // double, which is exact.
        const __m256i s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + i)));
        const __m256 re = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi32_pd(s), _mm512_loadu_pd(window + i)));
        // Each float in the low half of a 64-bit lane, zero above: (re, 0) pairs.
        _mm512_storeu_si512(in + 2 * i, _mm512_cvtepu32_epi64(_mm256_castps_si256(re)));
    }
    WindowRealAvx2(samples + i, window + i, in + 2 * i, n - i);
}

// Here samples holds 2n values and window n, so the two pointers advance at different rates: the
// pass at i = 8 reads samples[16 .. 31] and window[8 .. 15]. Up to seven pairs are left to the
// AVX2 form.
TARN_AVX512_FUNCTION void WindowComplexAvx512(const std::int16_t *samples, const double *window, float *in,
                                              std::size_t n)
{
    // Each window value is doubled so that it meets both parts of its pair: first spreads w[0 ..
    // 3] as w0, w0, w1, w1 and so on over the first eight samples, and second does the same with
    // w[4 .. 7] for the other eight.
    const __m512i first = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    const __m512i second = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512i s = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples + 2 * i)));
        const __m512d w = _mm512_loadu_pd(window + i);
        const __m256 low = _mm512_cvtpd_ps(
            _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(s)), _mm512_permutexvar_pd(first, w)));
        const __m256 high = _mm512_cvtpd_ps(
            _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(s, 1)), _mm512_permutexvar_pd(second, w)));
        _mm512_storeu_ps(in + 2 * i, _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1));
    }
    WindowComplexAvx2(samples + 2 * i, window + i, in + 2 * i, n - i);
}

namespace {

// Decibels of sixteen magnitudes m from their logarithms.
TARN_AVX512 __m512 Decibels16(__m512 m, __m512 log10m)
{
    // An ordered comparison: it holds for zero of either sign and fails for NaN, which the next
    // mask catches instead. The two masks never overlap.
    const __mmask16 zero = _mm512_cmp_ps_mask(m, _mm512_setzero_ps(), _CMP_EQ_OQ);
    const __mmask16 unbounded = _mm512_cmp_ps_mask(m, _mm512_set1_ps(HUGE_VALF), _CMP_NLT_UQ); // NaN or +infinity
    // The blend takes its last operand where the mask bit is set, so NaN and +infinity pass
    // through as the magnitude itself and whatever log10m holds there is dropped. An ordinary m =
    // 0.1 with log10m = -1 gives -20, and m = 0 becomes kNoLevel in the line after.
    const __m512 level = _mm512_mask_blend_ps(unbounded, _mm512_mul_ps(log10m, _mm512_set1_ps(20.0f)), m);
    return _mm512_mask_blend_ps(zero, level, _mm512_set1_ps(kNoLevel));
}

} // namespace

// The arrays need no alignment. Up to fifteen positions remain after the loop and go to
// DecibelsAvx2, which is called with a count of 0 when count is a multiple of 16.
TARN_AVX512_FUNCTION void DecibelsAvx512(const float *magnitude, const float *log10Magnitude, float *db,
                                         std::size_t count)
{
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16)
        _mm512_storeu_ps(db + p, Decibels16(_mm512_loadu_ps(magnitude + p), _mm512_loadu_ps(log10Magnitude + p)));
    DecibelsAvx2(magnitude + p, log10Magnitude + p, db + p, count - p);
}

namespace {

// Eight positions of AccumulateDecibelsAvx512.
template <bool byReciprocal>
TARN_AVX512 __m256 Accumulated8(__m256 db, __m256 sum, __m512d offset, __m512d divisor, __m512d zeroLevel)
{
    // Marks bins of magnitude 0. NaN does not compare equal, so it takes the subtraction below and
    // carries on into the sum.
    const __mmask8 none = _mm256_cmp_ps_mask(db, _mm256_set1_ps(kNoLevel), _CMP_EQ_OQ);
    // Where the mask bit is clear the result keeps zeroLevel; elsewhere it is db - offset. Without
    // the mask, a kNoLevel bin would turn the sum into -infinity for good.
    const __m512d level = _mm512_mask_sub_pd(zeroLevel, static_cast<__mmask8>(~none), _mm512_cvtps_pd(db), offset);
    // The template argument settles this choice at compile time, and divisor must match it: 1 /
    // frames when true, frames when false. With db = -20, offset 10 and 4 frames, the level is -30
    // and the share -7.5, either by -30 * 0.25 or by -30 / 4.
    const __m512d share = byReciprocal ? _mm512_mul_pd(level, divisor) : _mm512_div_pd(level, divisor);
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(sum), share));
}

// Sixteen positions a pass, as two calls of eight because the sums are formed in double. result is
// read and written back, so the caller sets its starting values before the first frame.
template <bool byReciprocal>
TARN_AVX512_FUNCTION void AccumulateDecibels16(const float *db, float *result, std::size_t count, double frames,
                                               double fullScaleDb, double zeroLevel)
{
    const __m512d offset = _mm512_set1_pd(fullScaleDb);
    const __m512d divisor = _mm512_set1_pd(byReciprocal ? 1.0 / frames : frames);
    const __m512d zero = _mm512_set1_pd(zeroLevel);
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16) {
        const __m256 low = Accumulated8<byReciprocal>(_mm256_loadu_ps(db + p), _mm256_loadu_ps(result + p), offset,
                                                      divisor, zero);
        const __m256 high = Accumulated8<byReciprocal>(_mm256_loadu_ps(db + p + 8), _mm256_loadu_ps(result + p + 8),
                                                       offset, divisor, zero);
        _mm256_storeu_ps(result + p, low);
        _mm256_storeu_ps(result + p + 8, high);
    }
    // The tail is given frames itself, not divisor, which may already hold the reciprocal.
    AccumulateDecibelsAvx2(db + p, result + p, count - p, frames, fullScaleDb, zeroLevel);
}

} // namespace

// As AccumulateDecibelsAvx2: divided, or multiplied by the reciprocal of a
// power of two, which gives the same double.
TARN_AVX512_FUNCTION void AccumulateDecibelsAvx512(const float *db, float *result, std::size_t count, double frames,
                                                   double fullScaleDb, double zeroLevel)
{
    // For 8 frames the reciprocal 0.125 is exact, so multiplying rounds just as dividing does and
    // avoids the slower division. For 3 frames 1 / 3 is already rounded, and a product with it
    // could differ in the last bit, so those levels are divided.
    if (DividesByReciprocal(frames))
        AccumulateDecibels16<true>(db, result, count, frames, fullScaleDb, zeroLevel);
    else
        AccumulateDecibels16<false>(db, result, count, frames, fullScaleDb, zeroLevel);
}

namespace {

// Eight positions of AccumulateDecibelsHoldAvx512: the level in double as
// Accumulated8 takes it, into the sum, and rounded to float into the holds.
template <bool byReciprocal>
TARN_AVX512 void AccumulatedHeld8(const float *db, float *result, float *maxHold, float *minHold, __m512d offset,
                                  __m512d divisor, __m512d zeroLevel)
{
    // The level calculation repeats that of Accumulated8, so a change to one has to be made in
    // both, or the sums would depend on whether holds are kept.
    const __m256 decibels = _mm256_loadu_ps(db);
    const __mmask8 none = _mm256_cmp_ps_mask(decibels, _mm256_set1_ps(kNoLevel), _CMP_EQ_OQ);
    const __m512d level = _mm512_mask_sub_pd(zeroLevel, static_cast<__mmask8>(~none), _mm512_cvtps_pd(decibels), offset);
    const __m512d share = byReciprocal ? _mm512_mul_pd(level, divisor) : _mm512_div_pd(level, divisor);
    _mm256_storeu_ps(result, _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(result)), share)));
    // Only the holds see the level rounded to float; the share above comes from the double.
    // Rounding the level before the division would make the sum differ from AccumulateDecibels.
    const __m256 rounded = _mm512_cvtpd_ps(level);
    const __m256 high = _mm256_loadu_ps(maxHold);
    const __m256 low = _mm256_loadu_ps(minHold);
    // Ordered comparisons are false for NaN, so a NaN level leaves both holds alone, but a hold
    // that is itself NaN is never replaced. A bin without a level takes part with zeroLevel: at
    // the default 0 it lifts a negative maxHold to 0.
    _mm256_storeu_ps(maxHold, _mm256_mask_blend_ps(_mm256_cmp_ps_mask(rounded, high, _CMP_GT_OQ), high, rounded));
    _mm256_storeu_ps(minHold, _mm256_mask_blend_ps(_mm256_cmp_ps_mask(rounded, low, _CMP_LT_OQ), low, rounded));
}

// Eight positions a pass over four parallel arrays. The last seven or fewer go to the scalar form,
// as the holds have no AVX2 form: a count of 20 makes two passes and leaves 4.
template <bool byReciprocal>
TARN_AVX512_FUNCTION void AccumulateDecibelsHold8(const float *db, float *result, float *maxHold, float *minHold,
                                                  std::size_t count, double frames, double fullScaleDb,
                                                  double zeroLevel)
{
    const __m512d offset = _mm512_set1_pd(fullScaleDb);
    const __m512d divisor = _mm512_set1_pd(byReciprocal ? 1.0 / frames : frames);
    const __m512d zero = _mm512_set1_pd(zeroLevel);
    std::size_t p = 0;
    for (; p + 8 <= count; p += 8)
        AccumulatedHeld8<byReciprocal>(db + p, result + p, maxHold + p, minHold + p, offset, divisor, zero);
    AccumulateDecibelsHoldScalar(db + p, result + p, maxHold + p, minHold + p, count - p, frames, fullScaleDb,
                                 zeroLevel);
}

} // namespace

TARN_AVX512_FUNCTION void AccumulateDecibelsHoldAvx512(const float *db, float *result, float *maxHold,
                                                       float *minHold, std::size_t count, double frames,
                                                       double fullScaleDb, double zeroLevel)
{
    if (DividesByReciprocal(frames))
        AccumulateDecibelsHold8<true>(db, result, maxHold, minHold, count, frames, fullScaleDb, zeroLevel);
    else
        AccumulateDecibelsHold8<false>(db, result, maxHold, minHold, count, frames, fullScaleDb, zeroLevel);
}

// For count = 40 two passes read bins[0 .. 63], that is 32 bins, and the AVX2 form takes the last
// 8 from bins + 64. Offsets into bins are twice those into magnitude.
__attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"))) void MagnitudesAvx512(const float *bins, float *magnitude,
                                                                                   std::size_t count, double scale)
{
    const __m512d s = _mm512_set1_pd(scale);
    std::size_t p = 0;
    for (; p + 16 <= count; p += 16)
        _mm512_storeu_ps(magnitude + p, Magnitudes16(bins + 2 * p, s));
    MagnitudesAvx2(bins + 2 * p, magnitude + p, count - p, scale);
}

__attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"))) void MagnitudesReversedAvx512(const float *bins,
                                                                                           float *magnitude,
                                                                                           std::size_t count,
                                                                                           double scale)
{
    const __m512d s = _mm512_set1_pd(scale);
    const __m512i reversed = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::size_t p = 0;
    // Reads blocks from the end of bins and turns each one round. For count = 40 the passes read
    // bins 24 to 39, then 8 to 23, and leave bins 0 to 7 for positions 32 to 39. The loop
    // condition also keeps the unsigned count - 16 - p from wrapping below zero.
    for (; p + 16 <= count; p += 16)
        _mm512_storeu_ps(magnitude + p, _mm512_permutexvar_ps(reversed, Magnitudes16(bins + 2 * (count - 16 - p), s)));
    // The first count - p bins remain, for the last positions.
    MagnitudesReversedAvx2(bins, magnitude + p, count - p, scale);
}

#ifdef TARN_HAVE_LOG10_AVX512_REPLICA

namespace {

// Works through whole blocks of 256 bins: magnitudes into a stack buffer, then logarithms and
// decibels from it. With count = 600 two blocks fill db[0 .. 511], and the other 88 positions are
// left to the stepwise form. A count below 256 goes there entirely.
template <bool reversed>
TARN_AVX512_FUNCTION void FusedDecibels(const float *bins, float *db, std::size_t count, double scale)
{
    const __m512d s = _mm512_set1_pd(scale);
    const __m512i backwards = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // Both tables are loaded once, ahead of the loops, and handed to each Log10f16 call.
    const TarnLog10Avx512::Table invc = TarnLog10Avx512::Load(TarnLog10Avx2::kInvC);
    const TarnLog10Avx512::Table logc = TarnLog10Avx512::Load(TarnLog10Avx2::kLogC);
    // The magnitudes of a block first, then their levels: a square root's
    // latency holds up the steps that wait for it less than when each
    // sixteen bins run through all of them in turn.
    constexpr std::size_t kBlock = 256;
    // The aligned loads and stores below fault unless this buffer starts on a 64-byte boundary;
    // bins and db carry no such demand and use the unaligned forms. kBlock has to stay a multiple
    // of 16, as the inner loops have no tail.
    alignas(64) float magnitude[kBlock];
    std::size_t p = 0;
    for (; p + kBlock <= count; p += kBlock) {
        for (std::size_t q = 0; q < kBlock; q += 16) {
            // The bin index cannot go below zero, since p + 256 <= count and q <= 240. For count =
            // 600 the last step, p = 256 and q = 240, starts at bin 88, just above the bins 0 to
            // 87 left for the tail.
            if (reversed)
                _mm512_store_ps(magnitude + q, _mm512_permutexvar_ps(
                                                   backwards, Magnitudes16(bins + 2 * (count - 16 - p - q), s)));
            else
                _mm512_store_ps(magnitude + q, Magnitudes16(bins + 2 * (p + q), s));
        }
        for (std::size_t q = 0; q < kBlock; q += 16) {
            const __m512 m = _mm512_load_ps(magnitude + q);
            // The logarithm is taken of every magnitude, including 0, NaN and +infinity;
            // Decibels16 gets m as well so that it can overrule the result for those.
            _mm512_storeu_ps(db + p + q, Decibels16(m, TarnLog10Avx512::Log10f16(m, invc, logc)));
        }
    }
    // The last count - p positions: bins [0, count - p) reversed, or the
    // last bins in order.
    if (p < count) {
        if (reversed)
            MagnitudeDecibelsReversedInSteps(bins, db + p, count - p, scale);
        else
            MagnitudeDecibelsInSteps(bins + 2 * p, db + p, count - p, scale);
    }
}

} // namespace

// Carries no target attribute of its own: the AVX-512 code sits in FusedDecibels, which is called
// rather than forcibly inlined.
void MagnitudeDecibelsAvx512(const float *bins, float *db, std::size_t count, double scale)
{
    FusedDecibels<false>(bins, db, count, scale);
}

void MagnitudeDecibelsReversedAvx512(const float *bins, float *db, std::size_t count, double scale)
{
    FusedDecibels<true>(bins, db, count, scale);
}

#else // no log10f replica to fuse

// Without the replica the header's two fused names still need definitions, and the stepwise forms
// compute the same decibels through Log10fArray.
void MagnitudeDecibelsAvx512(const float *bins, float *db, std::size_t count, double scale)
{
    MagnitudeDecibelsInSteps(bins, db, count, scale);
}

void MagnitudeDecibelsReversedAvx512(const float *bins, float *db, std::size_t count, double scale)
{
    MagnitudeDecibelsReversedInSteps(bins, db, count, scale);
}

#endif

} // namespace TarnFrameKernels

#else // no AVX-512 forms on this architecture: they are the scalar ones

namespace TarnFrameKernels {

// The header declares the AVX-512 names on every architecture, so these definitions let code that
// refers to them link without conditions of its own.
void WindowRealAvx512(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    WindowRealScalar(samples, window, in, n);
}
void WindowComplexAvx512(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    WindowComplexScalar(samples, window, in, n);
}
void DecibelsAvx512(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count)
{
    DecibelsScalar(magnitude, log10Magnitude, db, count);
}
// The default for zeroLevel stands in the header's declaration alone; repeating it in a definition
// is an error in C++.
void AccumulateDecibelsAvx512(const float *db, float *result, std::size_t count, double frames, double fullScaleDb,
                              double zeroLevel)
{
    AccumulateDecibelsScalar(db, result, count, frames, fullScaleDb, zeroLevel);
}
void AccumulateDecibelsHoldAvx512(const float *db, float *result, float *maxHold, float *minHold, std::size_t count,
                                  double frames, double fullScaleDb, double zeroLevel)
{
    AccumulateDecibelsHoldScalar(db, result, maxHold, minHold, count, frames, fullScaleDb, zeroLevel);
}
void MagnitudesAvx512(const float *bins, float *magnitude, std::size_t count, double scale)
{
    MagnitudesScalar(bins, magnitude, count, scale);
}
void MagnitudesReversedAvx512(const float *bins, float *magnitude, std::size_t count, double scale)
{
    MagnitudesReversedScalar(bins, magnitude, count, scale);
}
// The header has no scalar form that goes from bins straight to decibels, so this one and its
// reversed twin use the stepwise forms.
void MagnitudeDecibelsAvx512(const float *bins, float *db, std::size_t count, double scale)
{
    MagnitudeDecibelsInSteps(bins, db, count, scale);
}
void MagnitudeDecibelsReversedAvx512(const float *bins, float *db, std::size_t count, double scale)
{
    MagnitudeDecibelsReversedInSteps(bins, db, count, scale);
}

} // namespace TarnFrameKernels

#endif
