#include "dsp/core/TarnFrameKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/TarnCpuFeatures.h"
#include "dsp/core/TarnLog10.h"

#if defined(__x86_64__)
#define TARN_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#endif

namespace TarnFrameKernels {

// ---- Scalar definitions ----

void WindowRealScalar(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        in[2 * i] = static_cast<float>(samples[i] * window[i]);
        in[2 * i + 1] = 0.0f;
    }
}

void WindowComplexScalar(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        in[2 * i] = static_cast<float>(samples[2 * i] * window[i]);
        in[2 * i + 1] = static_cast<float>(samples[2 * i + 1] * window[i]);
    }
}

namespace {

inline float Magnitude(const float *bin, double scale)
{
    const double re = bin[0];
    const double im = bin[1];
    return static_cast<float>(std::sqrt(re * re + im * im) * scale);
}

} // namespace

void MagnitudesScalar(const float *bins, float *magnitude, std::size_t count, double scale)
{
    for (std::size_t p = 0; p < count; ++p)
        magnitude[p] = Magnitude(bins + 2 * p, scale);
}

void MagnitudesReversedScalar(const float *bins, float *magnitude, std::size_t count, double scale)
{
    for (std::size_t p = 0; p < count; ++p)
        magnitude[p] = Magnitude(bins + 2 * (count - 1 - p), scale);
}

bool DividesByReciprocal(double frames)
{
    int exponent = 0;
    return frames > 0.0 && std::frexp(frames, &exponent) == 0.5 && exponent <= 1000;
}

void DecibelsScalar(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count)
{
    for (std::size_t p = 0; p < count; ++p)
        db[p] = magnitude[p] == 0.0f ? kNoLevel : magnitude[p] < HUGE_VALF ? 20.0f * log10Magnitude[p] : magnitude[p];
}

void AccumulateDecibelsScalar(const float *db, float *result, std::size_t count, double frames,
                              double fullScaleDb, double zeroLevel)
{
    for (std::size_t p = 0; p < count; ++p) {
        result[p] = static_cast<float>(static_cast<double>(result[p]) + Level(db[p], fullScaleDb, zeroLevel) / frames);
    }
}

void AccumulateDecibelsHoldScalar(const float *db, float *result, float *maxHold, float *minHold, std::size_t count,
                                  double frames, double fullScaleDb, double zeroLevel)
{
    AccumulateDecibelsScalar(db, result, count, frames, fullScaleDb, zeroLevel);
    HoldScalar(db, maxHold, minHold, count, fullScaleDb, zeroLevel);
}

void HoldScalar(const float *db, float *maxHold, float *minHold, std::size_t count, double fullScaleDb,
                double zeroLevel)
{
    for (std::size_t p = 0; p < count; ++p) {
        const float level = static_cast<float>(Level(db[p], fullScaleDb, zeroLevel));
        maxHold[p] = level > maxHold[p] ? level : maxHold[p];
        minHold[p] = level < minHold[p] ? level : minHold[p];
    }
}

namespace {

// Values per block of AllZero and AllNoLevel: a block's test without a
// branch per value, and the first nonzero value of a frame of noise seen in
// its first block.
constexpr std::size_t kTestBlock = 16;

} // namespace

bool AllZero(const float *values, std::size_t count)
{
    std::size_t p = 0;
    for (; p + kTestBlock <= count; p += kTestBlock) {
        std::uint32_t any = 0;
        for (std::size_t k = 0; k < kTestBlock; ++k) {
            std::uint32_t bits;
            std::memcpy(&bits, values + p + k, sizeof bits);
            any |= bits << 1; // without the sign
        }
        if (any != 0)
            return false;
    }
    for (; p < count; ++p)
        if (values[p] != 0.0f)
            return false;
    return true;
}

bool AllNoLevel(const float *db, std::size_t count)
{
    std::size_t p = 0;
    for (; p + kTestBlock <= count; p += kTestBlock) {
        bool any = false;
        for (std::size_t k = 0; k < kTestBlock; ++k)
            any |= db[p + k] != kNoLevel;
        if (any)
            return false;
    }
    for (; p < count; ++p)
        if (db[p] != kNoLevel)
            return false;
    return true;
}

#ifdef TARN_HAVE_AVX2_KERNELS

bool Avx2Available()
{
    return TarnCpuHasAvx2();
}

__attribute__((target("avx2"))) void WindowRealAvx2(const std::int16_t *samples, const double *window,
                                                    float *in, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s16 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples + i));
        const __m256d s = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(s16));
        const __m128 re = _mm256_cvtpd_ps(_mm256_mul_pd(s, _mm256_loadu_pd(window + i)));
        const __m128 zero = _mm_setzero_ps();
        _mm_storeu_ps(in + 2 * i, _mm_unpacklo_ps(re, zero));
        _mm_storeu_ps(in + 2 * i + 4, _mm_unpackhi_ps(re, zero));
    }
    WindowRealScalar(samples + i, window + i, in + 2 * i, n - i);
}

namespace {

// Four windowed parts from the two (I, Q) pairs at samples[0 .. 3] and the
// window values at window[0 .. 1], each taken twice, once per part.
__attribute__((target("avx2"), always_inline)) inline __m128 WindowPairs2(const std::int16_t *samples,
                                                                           const double *window)
{
    const __m256d s =
        _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples))));
    const __m256d w = _mm256_permute_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d *>(window)), 0xc);
    return _mm256_cvtpd_ps(_mm256_mul_pd(s, w));
}

} // namespace

__attribute__((target("avx2"))) void WindowComplexAvx2(const std::int16_t *samples, const double *window,
                                                       float *in, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::int16_t *s = samples + 2 * i;
        const double *w = window + i;
        float *out = in + 2 * i;
        _mm256_storeu_ps(out, _mm256_set_m128(WindowPairs2(s + 4, w + 2), WindowPairs2(s, w)));
        _mm256_storeu_ps(out + 8, _mm256_set_m128(WindowPairs2(s + 12, w + 6), WindowPairs2(s + 8, w + 4)));
    }
    for (; i + 2 <= n; i += 2)
        _mm_storeu_ps(in + 2 * i, WindowPairs2(samples + 2 * i, window + i));
    WindowComplexScalar(samples + 2 * i, window + i, in + 2 * i, n - i);
}

namespace {

// Magnitudes of the four bins at bins[0 .. 7], in order.
__attribute__((target("avx2"), always_inline)) inline __m128 Magnitudes4(const float *bins, __m256d scale)
{
    const __m256 pairs = _mm256_loadu_ps(bins);
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(pairs));     // re0 im0 re1 im1
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(pairs, 1));  // re2 im2 re3 im3
    // hadd gives re^2 + im^2 of bins 0, 2, 1, 3.
    const __m256d power = _mm256_hadd_pd(_mm256_mul_pd(low, low), _mm256_mul_pd(high, high));
    const __m256d ordered = _mm256_permute4x64_pd(power, 0xd8);
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sqrt_pd(ordered), scale));
}

// Magnitudes of the eight bins at bins[0 .. 15]: bins 0-3 in first, 4-7 in
// second. re^2 and im^2 of floats are exact in double, so fma(re, re, im^2)
// rounds re^2 + im^2 once, as the sum of the two products does.
__attribute__((target("avx2,fma"), always_inline)) inline void Magnitudes8Fused(const float *bins, __m256d scale,
                                                                                __m128 &first, __m128 &second)
{
    const __m256 a = _mm256_loadu_ps(bins);     // re0 im0 re1 im1 | re2 im2 re3 im3
    const __m256 b = _mm256_loadu_ps(bins + 8); // re4 im4 re5 im5 | re6 im6 re7 im7
    const __m256 re = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); // bins 0 1 4 5 | 2 3 6 7
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256d reLow = _mm256_cvtps_pd(_mm256_castps256_ps128(re));
    const __m256d reHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(re, 1));
    const __m256d imLow = _mm256_cvtps_pd(_mm256_castps256_ps128(im));
    const __m256d imHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(im, 1));
    const __m256d powerLow = _mm256_fmadd_pd(reLow, reLow, _mm256_mul_pd(imLow, imLow));
    const __m256d powerHigh = _mm256_fmadd_pd(reHigh, reHigh, _mm256_mul_pd(imHigh, imHigh));
    const __m128d low = _mm_castps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sqrt_pd(powerLow), scale)));
    const __m128d high = _mm_castps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sqrt_pd(powerHigh), scale)));
    first = _mm_castpd_ps(_mm_unpacklo_pd(low, high));
    second = _mm_castpd_ps(_mm_unpackhi_pd(low, high));
}

// The whole blocks of eight of MagnitudesAvx2 and MagnitudesReversedAvx2 on
// CPUs with FMA; they return the number of positions done.
__attribute__((target("avx2,fma"))) std::size_t MagnitudesFused(const float *bins, float *magnitude,
                                                                std::size_t count, double scale)
{
    const __m256d s = _mm256_set1_pd(scale);
    std::size_t p = 0;
    for (; p + 8 <= count; p += 8) {
        __m128 first, second;
        Magnitudes8Fused(bins + 2 * p, s, first, second);
        _mm_storeu_ps(magnitude + p, first);
        _mm_storeu_ps(magnitude + p + 4, second);
    }
    return p;
}

__attribute__((target("avx2,fma"))) std::size_t MagnitudesReversedFused(const float *bins, float *magnitude,
                                                                        std::size_t count, double scale)
{
    const __m256d s = _mm256_set1_pd(scale);
    std::size_t p = 0;
    for (; p + 8 <= count; p += 8) {
        __m128 first, second;
        Magnitudes8Fused(bins + 2 * (count - 8 - p), s, first, second);
        _mm_storeu_ps(magnitude + p, _mm_shuffle_ps(second, second, _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_storeu_ps(magnitude + p + 4, _mm_shuffle_ps(first, first, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    return p;
}

} // namespace

__attribute__((target("avx2"))) void MagnitudesAvx2(const float *bins, float *magnitude, std::size_t count,
                                                    double scale)
{
    const __m256d s = _mm256_set1_pd(scale);
    std::size_t p = TarnCpuHasAvx2Fma() ? MagnitudesFused(bins, magnitude, count, scale) : 0;
    for (; p + 4 <= count; p += 4)
        _mm_storeu_ps(magnitude + p, Magnitudes4(bins + 2 * p, s));
    MagnitudesScalar(bins + 2 * p, magnitude + p, count - p, scale);
}

__attribute__((target("avx2"))) void MagnitudesReversedAvx2(const float *bins, float *magnitude,
                                                            std::size_t count, double scale)
{
    const __m256d s = _mm256_set1_pd(scale);
    std::size_t p = TarnCpuHasAvx2Fma() ? MagnitudesReversedFused(bins, magnitude, count, scale) : 0;
    for (; p + 4 <= count; p += 4) {
        const __m128 m = Magnitudes4(bins + 2 * (count - 4 - p), s);
        _mm_storeu_ps(magnitude + p, _mm_shuffle_ps(m, m, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    // The first count - p bins remain, for the last positions.
    MagnitudesReversedScalar(bins, magnitude + p, count - p, scale);
}

__attribute__((target("avx2"))) void DecibelsAvx2(const float *magnitude, const float *log10Magnitude, float *db,
                                              std::size_t count)
{
    const __m256 twenty = _mm256_set1_ps(20.0f);
    const __m256 none = _mm256_set1_ps(kNoLevel);
    const __m256 infinity = _mm256_set1_ps(HUGE_VALF);
    std::size_t p = 0;
    for (; p + 8 <= count; p += 8) {
        const __m256 m = _mm256_loadu_ps(magnitude + p);
        const __m256 zero = _mm256_cmp_ps(m, _mm256_setzero_ps(), _CMP_EQ_OQ);
        const __m256 unbounded = _mm256_cmp_ps(m, infinity, _CMP_NLT_UQ); // NaN or +infinity
        const __m256 scaled = _mm256_mul_ps(_mm256_loadu_ps(log10Magnitude + p), twenty);
        _mm256_storeu_ps(db + p, _mm256_blendv_ps(_mm256_blendv_ps(scaled, m, unbounded), none, zero));
    }
    DecibelsScalar(magnitude + p, log10Magnitude + p, db + p, count - p);
}

namespace {

// Four positions of AccumulateDecibelsAvx2.
template <bool byReciprocal>
__attribute__((target("avx2"), always_inline)) inline __m128 Accumulated4(__m128 db, __m128 sum, __m256d offset,
                                                                           __m256d divisor, __m256d zeroLevel)
{
    const __m128 none = _mm_cmp_ps(db, _mm_set1_ps(kNoLevel), _CMP_EQ_OQ);
    __m256d level = _mm256_sub_pd(_mm256_cvtps_pd(db), offset);
    if (_mm_movemask_ps(none) != 0)
        level = _mm256_blendv_pd(level, zeroLevel, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_castps_si128(none))));
    const __m256d share = byReciprocal ? _mm256_mul_pd(level, divisor) : _mm256_div_pd(level, divisor);
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(sum), share));
}

// AccumulateDecibelsAvx2 with level / frames either divided or, where frames
// is a power of two, multiplied by its reciprocal: the same double then, since
// every nonzero level lies far above the subnormal range.
template <bool byReciprocal>
__attribute__((target("avx2"))) void AccumulateDecibels8(const float *db, float *result, std::size_t count,
                                                        double frames, double fullScaleDb, double zeroLevel)
{
    const __m256d offset = _mm256_set1_pd(fullScaleDb);
    const __m256d divisor = _mm256_set1_pd(byReciprocal ? 1.0 / frames : frames);
    const __m256d zero = _mm256_set1_pd(zeroLevel);
    std::size_t p = 0;
    for (; p + 8 <= count; p += 8) {
        const __m128 low =
            Accumulated4<byReciprocal>(_mm_loadu_ps(db + p), _mm_loadu_ps(result + p), offset, divisor, zero);
        const __m128 high =
            Accumulated4<byReciprocal>(_mm_loadu_ps(db + p + 4), _mm_loadu_ps(result + p + 4), offset, divisor, zero);
        _mm_storeu_ps(result + p, low);
        _mm_storeu_ps(result + p + 4, high);
    }
    AccumulateDecibelsScalar(db + p, result + p, count - p, frames, fullScaleDb, zeroLevel);
}

} // namespace

__attribute__((target("avx2"))) void AccumulateDecibelsAvx2(const float *db, float *result, std::size_t count,
                                                            double frames, double fullScaleDb, double zeroLevel)
{
    if (DividesByReciprocal(frames))
        AccumulateDecibels8<true>(db, result, count, frames, fullScaleDb, zeroLevel);
    else
        AccumulateDecibels8<false>(db, result, count, frames, fullScaleDb, zeroLevel);
}

#else // no AVX2 forms on this architecture: they are the scalar ones


bool Avx2Available() { return false; }

void WindowRealAvx2(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    WindowRealScalar(samples, window, in, n);
}
void WindowComplexAvx2(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    WindowComplexScalar(samples, window, in, n);
}
void MagnitudesAvx2(const float *bins, float *magnitude, std::size_t count, double scale)
{
    MagnitudesScalar(bins, magnitude, count, scale);
}
void MagnitudesReversedAvx2(const float *bins, float *magnitude, std::size_t count, double scale)
{
    MagnitudesReversedScalar(bins, magnitude, count, scale);
}
void DecibelsAvx2(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count)
{
    DecibelsScalar(magnitude, log10Magnitude, db, count);
}
void AccumulateDecibelsAvx2(const float *db, float *result, std::size_t count, double frames, double fullScaleDb,
                            double zeroLevel)
{
    AccumulateDecibelsScalar(db, result, count, frames, fullScaleDb, zeroLevel);
}

#endif

void WindowReal(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    if (Avx512Available())
        WindowRealAvx512(samples, window, in, n);
    else if (Avx2Available())
        WindowRealAvx2(samples, window, in, n);
    else
        WindowRealScalar(samples, window, in, n);
}

void WindowComplex(const std::int16_t *samples, const double *window, float *in, std::size_t n)
{
    if (Avx512Available())
        WindowComplexAvx512(samples, window, in, n);
    else if (Avx2Available())
        WindowComplexAvx2(samples, window, in, n);
    else
        WindowComplexScalar(samples, window, in, n);
}

bool Avx512Available()
{
    return TarnCpuHasAvx512();
}

void Magnitudes(const float *bins, float *magnitude, std::size_t count, double scale)
{
    if (Avx512Available())
        MagnitudesAvx512(bins, magnitude, count, scale);
    else if (Avx2Available())
        MagnitudesAvx2(bins, magnitude, count, scale);
    else
        MagnitudesScalar(bins, magnitude, count, scale);
}

void MagnitudesReversed(const float *bins, float *magnitude, std::size_t count, double scale)
{
    if (Avx512Available())
        MagnitudesReversedAvx512(bins, magnitude, count, scale);
    else if (Avx2Available())
        MagnitudesReversedAvx2(bins, magnitude, count, scale);
    else
        MagnitudesReversedScalar(bins, magnitude, count, scale);
}

void Decibels(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count)
{
    if (Avx512Available())
        DecibelsAvx512(magnitude, log10Magnitude, db, count);
    else if (Avx2Available())
        DecibelsAvx2(magnitude, log10Magnitude, db, count);
    else
        DecibelsScalar(magnitude, log10Magnitude, db, count);
}

void AccumulateDecibels(const float *db, float *result, std::size_t count, double frames, double fullScaleDb,
                        double zeroLevel)
{
    if (Avx512Available())
        AccumulateDecibelsAvx512(db, result, count, frames, fullScaleDb, zeroLevel);
    else if (Avx2Available())
        AccumulateDecibelsAvx2(db, result, count, frames, fullScaleDb, zeroLevel);
    else
        AccumulateDecibelsScalar(db, result, count, frames, fullScaleDb, zeroLevel);
}

void AccumulateDecibelsHold(const float *db, float *result, float *maxHold, float *minHold, std::size_t count,
                            double frames, double fullScaleDb, double zeroLevel)
{
    if (Avx512Available()) {
        AccumulateDecibelsHoldAvx512(db, result, maxHold, minHold, count, frames, fullScaleDb, zeroLevel);
    } else {
        AccumulateDecibels(db, result, count, frames, fullScaleDb, zeroLevel);
        HoldScalar(db, maxHold, minHold, count, fullScaleDb, zeroLevel);
    }
}


namespace {

// Steps of so many bins keep the magnitudes and logarithms in the first-level
// cache between the passes.
constexpr std::size_t kStep = 512;

template <bool reversed>
void InSteps(const float *bins, float *db, std::size_t count, double scale)
{
    float magnitude[kStep];
    float logarithm[kStep];
    for (std::size_t p = 0; p < count; p += kStep) {
        const std::size_t part = std::min(kStep, count - p);
        if (reversed)
            MagnitudesReversed(bins + 2 * (count - p - part), magnitude, part, scale);
        else
            Magnitudes(bins + 2 * p, magnitude, part, scale);
        Log10fArray(magnitude, logarithm, part);
        Decibels(magnitude, logarithm, db + p, part);
    }
}

} // namespace

void MagnitudeDecibelsInSteps(const float *bins, float *db, std::size_t count, double scale)
{
    InSteps<false>(bins, db, count, scale);
}

void MagnitudeDecibelsReversedInSteps(const float *bins, float *db, std::size_t count, double scale)
{
    InSteps<true>(bins, db, count, scale);
}

bool MagnitudeDecibelsFused()
{
    static const bool fused = Avx512Available() && ActiveLog10Kernel() == TarnLog10Kernel::Avx512FmaReplica;
    return fused;
}

void MagnitudeDecibels(const float *bins, float *db, std::size_t count, double scale)
{
    if (MagnitudeDecibelsFused())
        MagnitudeDecibelsAvx512(bins, db, count, scale);
    else
        MagnitudeDecibelsInSteps(bins, db, count, scale);
}

void MagnitudeDecibelsReversed(const float *bins, float *db, std::size_t count, double scale)
{
    if (MagnitudeDecibelsFused())
        MagnitudeDecibelsReversedAvx512(bins, db, count, scale);
    else
        MagnitudeDecibelsReversedInSteps(bins, db, count, scale);
}

} // namespace TarnFrameKernels
