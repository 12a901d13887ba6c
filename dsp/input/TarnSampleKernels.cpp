/*
 * Converts stored sample values of eight encodings into window-weighted float pairs, and copies
 * one channel out of interleaved samples. Dispatch turns the runtime encoding and swap flag into
 * template arguments once per call, so the loops are compiled separately for each combination.
 * Window picks a kernel by CPU. The AVX-512 kernel hands its remainder to the AVX2 one, which
 * hands its own to the scalar one, so n needs no particular multiple. All of them multiply in
 * double and round once to float, a rule any change to one must keep in the others.
 */
#include "dsp/input/TarnSampleKernels.h"

#include <cstring>

#include "dsp/core/TarnFrameKernels.h"

#if defined(__x86_64__)
// Defined only for x86-64; elsewhere the vector entry points at the end of the file forward to the
// scalar kernel.
#define TARN_HAVE_AVX2_KERNELS 1
// GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined vector, which it then reports as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace TarnSampleKernels {

namespace {

using E = TarnValueEncoding;

// Left without a body, so an encoding with no specialization fails to compile instead of decoding
// wrongly. Bits is the unsigned integer of the stored width, which lets the bytes be swapped
// before Decode gives them a numeric meaning.
template <E encoding>
struct Traits;
template <>
struct Traits<E::F64> {
    using Bits = std::uint64_t;
    static double Decode(Bits b)
    {
        double v;
        // Reinterprets the bits without breaking the aliasing rules; a cast would convert the
        // integer's value instead.
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
};
template <>
struct Traits<E::F32> {
    using Bits = std::uint32_t;
    static double Decode(Bits b)
    {
        float v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
};
template <>
struct Traits<E::I32> {
    using Bits = std::uint32_t;
    // The cast to the signed type of the same width restores the sign: 0xFFFFFFFF gives -1.0. A
    // double holds every 32-bit integer exactly.
    static double Decode(Bits b) { return static_cast<std::int32_t>(b); }
};
template <>
struct Traits<E::I16> {
    using Bits = std::uint16_t;
    static double Decode(Bits b) { return static_cast<std::int16_t>(b); }
};
template <>
struct Traits<E::I8> {
    using Bits = std::uint8_t;
    static double Decode(Bits b) { return static_cast<std::int8_t>(b); }
};
template <>
struct Traits<E::U32> {
    using Bits = std::uint32_t;
    // Widened before the subtraction, which would wrap in unsigned arithmetic: 0 gives
    // -2147483648.0 and 0x80000000 gives 0.0.
    static double Decode(Bits b) { return static_cast<double>(b) - 2147483648.0; }
};
template <>
struct Traits<E::U16> {
    using Bits = std::uint16_t;
    static double Decode(Bits b) { return static_cast<double>(b) - 32768.0; }
};
template <>
struct Traits<E::U8> {
    using Bits = std::uint8_t;
    // Maps 0 to -128.0, 128 to 0.0 and 255 to 127.0.
    static double Decode(Bits b) { return static_cast<double>(b) - 128.0; }
};

template <class Bits>
Bits Swapped(Bits b)
{
    // The width picks the builtin at compile time: a 16-bit 0x1234 becomes 0x3412, and a single
    // byte stays as it is.
    if constexpr (sizeof(Bits) == 8)
        return __builtin_bswap64(b);
    else if constexpr (sizeof(Bits) == 4)
        return __builtin_bswap32(b);
    else if constexpr (sizeof(Bits) == 2)
        return __builtin_bswap16(b);
    else
        return b;
}

template <E encoding, bool swap>
inline double ValueAt(const std::uint8_t *bytes)
{
    typename Traits<encoding>::Bits b;
    // Copied because bytes may have any alignment. The swap must follow on the integer, before
    // Decode reads a sign or an exponent from it.
    std::memcpy(&b, bytes, sizeof b);
    if (swap)
        b = Swapped(b);
    return Traits<encoding>::Decode(b);
}

// Defines the results the vector kernels must reproduce, and also finishes the samples they leave
// over.
template <E encoding, bool swap>
void WindowScalarT(bool isComplex, const std::uint8_t *values, const double *window, float *in, std::size_t n)
{
    constexpr std::size_t size = sizeof(typename Traits<encoding>::Bits);
    if (isComplex) {
        for (std::size_t i = 0; i < n; ++i) {
            // Offsets into values count values, while window counts samples. For complex I16,
            // sample 3 has its two values at bytes 12 and 14; both are weighted by window[3] and
            // land in in[6] and in[7].
            in[2 * i] = static_cast<float>(ValueAt<encoding, swap>(values + 2 * i * size) * window[i]);
            in[2 * i + 1] = static_cast<float>(ValueAt<encoding, swap>(values + (2 * i + 1) * size) * window[i]);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            in[2 * i] = static_cast<float>(ValueAt<encoding, swap>(values + i * size) * window[i]);
            in[2 * i + 1] = 0.0f;
        }
    }
}

// Calls body.template operator()<encoding, swap>() for the runtime pair.
template <class Body>
void Dispatch(E encoding, bool swap, Body &&body)
{
    // There is no default: an encoding outside the enumerators runs no body, so Value returns its
    // initial 0.0 and the window kernels leave the output untouched.
    switch (encoding) {
    case E::F64: return swap ? body.template operator()<E::F64, true>() : body.template operator()<E::F64, false>();
    case E::F32: return swap ? body.template operator()<E::F32, true>() : body.template operator()<E::F32, false>();
    case E::I32: return swap ? body.template operator()<E::I32, true>() : body.template operator()<E::I32, false>();
    case E::I16: return swap ? body.template operator()<E::I16, true>() : body.template operator()<E::I16, false>();
    case E::U32: return swap ? body.template operator()<E::U32, true>() : body.template operator()<E::U32, false>();
    case E::U16: return swap ? body.template operator()<E::U16, true>() : body.template operator()<E::U16, false>();
    // One-byte values have no byte order, so swap is ignored and only the unswapped form is
    // instantiated.
    case E::I8: return body.template operator()<E::I8, false>();
    case E::U8: return body.template operator()<E::U8, false>();
    }
}

// Carries the runtime arguments through Dispatch, which itself supplies only the template
// arguments. The pointers are borrowed for the length of the call.
struct ScalarBody {
    bool isComplex;
    const std::uint8_t *values;
    const double *window;
    float *in;
    std::size_t n;
    template <E encoding, bool swap>
    void operator()() const
    {
        WindowScalarT<encoding, swap>(isComplex, values, window, in, n);
    }
};

// Delivers its result through v because Dispatch returns nothing.
struct ValueBody {
    const std::uint8_t *bytes;
    double *v;
    template <E encoding, bool swap>
    void operator()() const
    {
        *v = ValueAt<encoding, swap>(bytes);
    }
};

} // namespace

double Value(TarnValueEncoding encoding, bool swap, const std::uint8_t *bytes)
{
    double v = 0.0;
    Dispatch(encoding, swap, ValueBody{bytes, &v});
    return v;
}

void WindowScalar(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                  const double *window, float *in, std::size_t n)
{
    Dispatch(encoding, swap, ScalarBody{isComplex, values, window, in, n});
}

#ifdef TARN_HAVE_AVX2_KERNELS

namespace {

// Reverses the bytes of each size-byte value within a 16-byte register.
template <std::size_t size>
__attribute__((target("avx2"), always_inline)) inline __m128i SwapBytes(__m128i v)
{
    if constexpr (size == 8)
        return _mm_shuffle_epi8(v, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
    else if constexpr (size == 4)
        return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    else if constexpr (size == 2)
        return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    else
        return v;
}

// The four values at bytes as exact doubles, as ValueAt gives them.
template <E encoding, bool swap>
__attribute__((target("avx2"), always_inline)) inline __m256d Load4(const std::uint8_t *bytes)
{
    // Each branch reads exactly four values (32, 16, 8 or 4 bytes), so a vector step never touches
    // bytes beyond the values it converts. The loads used accept any alignment.
    if constexpr (encoding == E::F64) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16));
        if (swap) {
            low = SwapBytes<8>(low);
            high = SwapBytes<8>(high);
        }
        // SwapBytes works on 16 bytes, hence the two halves; the intrinsic takes the high half
        // first.
        return _mm256_castsi256_pd(_mm256_set_m128i(high, low));
    } else if constexpr (encoding == E::F32) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        if (swap)
            v = SwapBytes<4>(v);
        return _mm256_cvtps_pd(_mm_castsi128_ps(v));
    } else if constexpr (encoding == E::I32 || encoding == E::U32) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        if (swap)
            v = SwapBytes<4>(v);
        // x - 2^31 of an unsigned x is x with its top bit flipped, read as signed.
        if (encoding == E::U32)
            v = _mm_xor_si128(v, _mm_set1_epi32(INT32_MIN));
        return _mm256_cvtepi32_pd(v);
    } else if constexpr (encoding == E::I16 || encoding == E::U16) {
        // Loads just eight bytes, the four 16-bit values, into the low half of the register.
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
        if (swap)
            v = SwapBytes<2>(v);
        // Must follow the swap, so that the bit flipped is the top bit of the value and not of its
        // stored byte order: 0x8000 becomes 0, and 0 becomes -32768.
        if (encoding == E::U16)
            v = _mm_xor_si128(v, _mm_set1_epi16(INT16_MIN));
        return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(v));
    } else {
        std::int32_t four;
        std::memcpy(&four, bytes, sizeof four);
        __m128i v = _mm_cvtsi32_si128(four);
        if (encoding == E::U8)
            v = _mm_xor_si128(v, _mm_set1_epi8(INT8_MIN));
        return _mm256_cvtepi32_pd(_mm_cvtepi8_epi32(v));
    }
}

// The target attribute enables AVX2 for this function alone, so the rest of the file can still run
// on a CPU without it.
template <E encoding, bool swap>
__attribute__((target("avx2"))) void WindowAvx2T(bool isComplex, const std::uint8_t *values, const double *window,
                                                 float *in, std::size_t n)
{
    constexpr std::size_t size = sizeof(typename Traits<encoding>::Bits);
    std::size_t i = 0;
    if (isComplex) {
        // Four samples (eight values) per step, then two; each window value
        // taken twice.
        for (; i + 4 <= n; i += 4) {
            const __m256d v0 = Load4<encoding, swap>(values + 2 * i * size);
            const __m256d v1 = Load4<encoding, swap>(values + (2 * i + 4) * size);
            // The broadcast puts (w0, w1) in both 128-bit lanes; mask 0xc then takes the lower
            // element twice in the first lane and the upper twice in the second, giving (w0, w0,
            // w1, w1). Exactly two window values are read.
            const __m256d w0 =
                _mm256_permute_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d *>(window + i)), 0xc);
            const __m256d w1 =
                _mm256_permute_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d *>(window + i + 2)), 0xc);
            // The high half comes first in the argument list, so the results of v0 are stored
            // ahead of those of v1.
            _mm256_storeu_ps(in + 2 * i, _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(v1, w1)),
                                                         _mm256_cvtpd_ps(_mm256_mul_pd(v0, w0))));
        }
        // Runs at most once, as the loop above leaves no more than three samples.
        for (; i + 2 <= n; i += 2) {
            const __m256d v = Load4<encoding, swap>(values + 2 * i * size);
            const __m256d w =
                _mm256_permute_pd(_mm256_broadcast_pd(reinterpret_cast<const __m128d *>(window + i)), 0xc);
            _mm_storeu_ps(in + 2 * i, _mm256_cvtpd_ps(_mm256_mul_pd(v, w)));
        }
        // At most one sample is left; with none, the call does nothing. The values and output
        // pointers advance by two per sample, the window by one.
        WindowScalarT<encoding, swap>(true, values + 2 * i * size, window + i, in + 2 * i, n - i);
    } else {
        for (; i + 4 <= n; i += 4) {
            const __m256d v = Load4<encoding, swap>(values + i * size);
            const __m128 re = _mm256_cvtpd_ps(_mm256_mul_pd(v, _mm256_loadu_pd(window + i)));
            const __m128 zero = _mm_setzero_ps();
            // Interleaves with zeros: (r0, r1, r2, r3) becomes (r0, 0, r1, 0) here and (r2, 0, r3,
            // 0) in the next store.
            _mm_storeu_ps(in + 2 * i, _mm_unpacklo_ps(re, zero));
            _mm_storeu_ps(in + 2 * i + 4, _mm_unpackhi_ps(re, zero));
        }
        WindowScalarT<encoding, swap>(false, values + i * size, window + i, in + 2 * i, n - i);
    }
}

struct Avx2Body {
    bool isComplex;
    const std::uint8_t *values;
    const double *window;
    float *in;
    std::size_t n;
    template <E encoding, bool swap>
    void operator()() const
    {
        WindowAvx2T<encoding, swap>(isComplex, values, window, in, n);
    }
};

// Raises the instruction set for one function only, which leaves the choice of kernel to run time.
#define TARN_AVX512_FUNCTION __attribute__((target("avx512f,avx512dq,avx512vl,avx2")))

// The eight values at bytes as exact doubles: two of Load4, or for native
// floats one widening.
template <E encoding, bool swap>
__attribute__((target("avx512f,avx512dq,avx512vl,avx2"), always_inline)) inline __m512d Load8(const std::uint8_t *bytes)
{
    if constexpr (encoding == E::F32 && !swap) {
        return _mm512_cvtps_pd(_mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes))));
    } else {
        // Named first: unoptimised, the intrinsic is a macro that the
        // template arguments' comma would split.
        constexpr std::size_t size = sizeof(typename Traits<encoding>::Bits);
        // The second half starts four values on, at bytes + 8 for I16. The widening cast below
        // leaves the upper half undefined until the insert fills it.
        const __m256d low = Load4<encoding, swap>(bytes);
        const __m256d high = Load4<encoding, swap>(bytes + 4 * size);
        return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
    }
}

template <E encoding, bool swap>
TARN_AVX512_FUNCTION void WindowAvx512T(bool isComplex, const std::uint8_t *values, const double *window, float *in,
                                        std::size_t n)
{
    constexpr std::size_t size = sizeof(typename Traits<encoding>::Bits);
    std::size_t i = 0;
    if (isComplex) {
        // Eight samples (sixteen values) per step, each window value taken twice.
        const __m512i first = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
        const __m512i second = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
        for (; i + 8 <= n; i += 8) {
            const __m512d w = _mm512_loadu_pd(window + i);
            const __m256 low = _mm512_cvtpd_ps(
                _mm512_mul_pd(Load8<encoding, swap>(values + 2 * i * size), _mm512_permutexvar_pd(first, w)));
            const __m256 high = _mm512_cvtpd_ps(
                _mm512_mul_pd(Load8<encoding, swap>(values + (2 * i + 8) * size), _mm512_permutexvar_pd(second, w)));
            _mm512_storeu_ps(in + 2 * i, _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1));
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            const __m256 re =
                _mm512_cvtpd_ps(_mm512_mul_pd(Load8<encoding, swap>(values + i * size), _mm512_loadu_pd(window + i)));
            // Each float in the low half of a 64-bit lane, zero above: (re, 0) pairs.
            _mm512_storeu_si512(in + 2 * i, _mm512_cvtepu32_epi64(_mm256_castps_si256(re)));
        }
    }
    // Up to seven samples remain. Of 15 complex ones, eight are done here, then four and two by
    // AVX2 and the last by the scalar kernel; of 15 real ones, eight, four and three.
    WindowAvx2T<encoding, swap>(isComplex, values + (isComplex ? 2 : 1) * i * size, window + i, in + 2 * i, n - i);
}

struct Avx512Body {
    bool isComplex;
    const std::uint8_t *values;
    const double *window;
    float *in;
    std::size_t n;
    template <E encoding, bool swap>
    void operator()() const
    {
        WindowAvx512T<encoding, swap>(isComplex, values, window, in, n);
    }
};

} // namespace

void WindowAvx2(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                const double *window, float *in, std::size_t n)
{
    Dispatch(encoding, swap, Avx2Body{isComplex, values, window, in, n});
}

void WindowAvx512(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                  const double *window, float *in, std::size_t n)
{
    Dispatch(encoding, swap, Avx512Body{isComplex, values, window, in, n});
}

#else

// Keeps the same entry points on other processors, so Window needs no conditional code.
void WindowAvx2(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                const double *window, float *in, std::size_t n)
{
    WindowScalar(encoding, swap, isComplex, values, window, in, n);
}

void WindowAvx512(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
                  const double *window, float *in, std::size_t n)
{
    WindowScalar(encoding, swap, isComplex, values, window, in, n);
}

#endif

void Window(TarnValueEncoding encoding, bool swap, bool isComplex, const std::uint8_t *values,
            const double *window, float *in, std::size_t n)
{
    // The widest kernel is asked for first; in the other order, a CPU offering both would stop at
    // AVX2.
    if (TarnFrameKernels::Avx512Available())
        WindowAvx512(encoding, swap, isComplex, values, window, in, n);
    else if (TarnFrameKernels::Avx2Available())
        WindowAvx2(encoding, swap, isComplex, values, window, in, n);
    else
        WindowScalar(encoding, swap, isComplex, values, window, in, n);
}

namespace {

// With size a compile-time constant, the compiler can turn each memcpy into a plain load and
// store.
template <std::size_t size>
void DeinterleaveT(const std::uint8_t *frame, std::size_t stride, std::uint8_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(out + i * size, frame + i * stride, size);
}

} // namespace

void Deinterleave(const std::uint8_t *frame, int channels, int channel, std::size_t sampleBytes,
                  std::uint8_t *out, std::size_t n)
{
    // With two channels of 4-byte samples, channel 1 starts at byte 4 and repeats every 8. Nothing
    // is checked: channel must lie from 0 to channels - 1, since a negative one would become a
    // huge offset in the cast.
    const std::uint8_t *first = frame + static_cast<std::size_t>(channel) * sampleBytes;
    const std::size_t stride = static_cast<std::size_t>(channels) * sampleBytes;
    // sampleBytes covers a whole sample, both values of a complex one included. The listed sizes
    // get a fixed-size copy; the default gives the same result for other sizes.
    switch (sampleBytes) {
    case 1: return DeinterleaveT<1>(first, stride, out, n);
    case 2: return DeinterleaveT<2>(first, stride, out, n);
    case 4: return DeinterleaveT<4>(first, stride, out, n);
    case 8: return DeinterleaveT<8>(first, stride, out, n);
    case 16: return DeinterleaveT<16>(first, stride, out, n);
    default:
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(out + i * sampleBytes, first + i * stride, sampleBytes);
    }
}

} // namespace TarnSampleKernels
