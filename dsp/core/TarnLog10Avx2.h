#pragma once

// The AVX2 replica of the C library's log10f, inline so that loops which
// compute a level per bin can use it on values in registers. Only for x86-64
// with the GNU C library; include after checking TARN_HAVE_LOG10_REPLICA.
//
// The tables and constants are those of glibc 2.36 as Debian 12 ships it
// (logf's data table and log10f's splitting of log10(2)). Another C library,
// or another version of this one, may round differently: the start-up
// self-check (TarnLog10.cpp) then falls back to log10f itself.

#include <cstddef>
#include <cstdint> // defines __GLIBC__ where it applies
#include <cstring>

#if defined(__x86_64__) && defined(__GLIBC__)
#define TARN_HAVE_LOG10_REPLICA 1

#include <immintrin.h>

namespace TarnLog10Avx2 {

// The C library's log10f splits x = 2^y * f with f in [0.5, 2) and combines
// logf(f) with y in single precision; its logf reduces f by a 16-entry table
// (c near f, 1/c and log(c)) and a cubic in r = f/c - 1 in double precision.
// Both steps are replicated here operation for operation with the library's
// constants, so every rounding is the same. The library builds logf twice,
// plainly and, for CPUs with FMA, with a * b + c fused into one rounding; both
// round to the same floats on all of [0.5, 2), and so do the two forms here.
// The single-precision steps of log10f are never fused.
constexpr double kInvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010bp+0, 0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,  0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1p+0,               0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1,
};
constexpr double kLogC[16] = {
    -0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2, -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3,
    -0x1.6574f0ac07758p-3, -0x1.1aa2bc79c81p-3,   -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4,
    -0x1.252f438e10c1ep-5, 0x0p+0,                0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,
    0x1.526e57720db08p-3,  0x1.bc2860d22477p-3,   0x1.1058bc8a07ee1p-2,  0x1.4043057b6ee09p-2,
};
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kPoly0 = -0x1.00ea348b88334p-2;
constexpr double kPoly1 = 0x1.5575b0be00b6ap-2;
constexpr double kPoly2 = -0x1.ffffef20a4123p-2;
constexpr std::int32_t kTableOffset = 0x3f330000;
constexpr float kInvLn10 = 0x1.bcb7b2p-2f;    // 4.3429449201e-01
constexpr float kLog10Of2Hi = 0x1.344100p-2f; // 3.0102920532e-01
constexpr float kLog10Of2Lo = 0x1.a84fb6p-21f; // 7.9034151668e-07

// A 16-entry table of doubles split into its low and high 32-bit halves,
// eight entries per register: looking up eight indices then takes two
// in-register permutes and a blend per half instead of memory gathers.
struct SplitTable
{
    __m256i low[2];
    __m256i high[2];
};

// Always inlined, like every function here: no out-of-line copy exists that
// the translation unit built with FMA (TarnLog10Fma.cpp) could lend the others.
__attribute__((target("avx2"), always_inline)) inline SplitTable Split(const double (&table)[16])
{
    alignas(32) std::uint32_t low[16];
    alignas(32) std::uint32_t high[16];
    for (int i = 0; i < 16; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &table[i], sizeof bits);
        low[i] = static_cast<std::uint32_t>(bits);
        high[i] = static_cast<std::uint32_t>(bits >> 32);
    }
    SplitTable split;
    for (int r = 0; r < 2; ++r) {
        split.low[r] = _mm256_load_si256(reinterpret_cast<const __m256i *>(low + 8 * r));
        split.high[r] = _mm256_load_si256(reinterpret_cast<const __m256i *>(high + 8 * r));
    }
    return split;
}

// table[index[j]] for eight indices, of which only bits 0 to 3 count, given
// in the order 0 1 4 5 | 2 3 6 7 (see ByLanePairs): entries 0-3 in first,
// 4-7 in second. In that order the lane-wise interleaving of the low and
// high halves already leaves every entry in its place.
__attribute__((target("avx2"), always_inline)) inline void Lookup(const SplitTable &table, __m256i index,
                                                                  __m256d &first, __m256d &second)
{
    const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28)); // bit 3 of the index
    const __m256i low = _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table.low[0], index)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table.low[1], index)), upper));
    const __m256i high = _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table.high[0], index)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(table.high[1], index)), upper));
    first = _mm256_castsi256_pd(_mm256_unpacklo_epi32(low, high));  // entries 0 1 | 2 3
    second = _mm256_castsi256_pd(_mm256_unpackhi_epi32(low, high)); // entries 4 5 | 6 7
}

// The eight indices in the order Lookup takes them.
__attribute__((target("avx2"), always_inline)) inline __m256i ByLanePairs(__m256i index)
{
    return _mm256_permutevar8x32_epi32(index, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
}

// logf's double-precision part for four values, in two forms that are the
// template arguments of the functions below. PlainCore rounds every product
// and sum; FusedCore is the library's own build for CPUs with FMA, which
// contracts a * b + c into one rounding. Both give the same floats on all of
// [0.5, 2).
struct PlainCore
{
    __attribute__((target("avx2"), always_inline)) static inline __m128 Logf(__m128i iz, __m128i k, __m256d invc,
                                                                             __m256d logc)
    {
        const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(iz));
        const __m256d r = _mm256_sub_pd(_mm256_mul_pd(z, invc), _mm256_set1_pd(1.0));
        const __m256d r2 = _mm256_mul_pd(r, r);
        __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kPoly1), r), _mm256_set1_pd(kPoly2));
        y = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kPoly0), r2), y);
        const __m256d y0 = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(kLn2)), logc);
        return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(y0, r), _mm256_mul_pd(y, r2)));
    }
};

struct FusedCore
{
    __attribute__((target("avx2,fma"), always_inline)) static inline __m128 Logf(__m128i iz, __m128i k,
                                                                                 __m256d invc, __m256d logc)
    {
        const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(iz));
        const __m256d r = _mm256_fmsub_pd(z, invc, _mm256_set1_pd(1.0));
        const __m256d r2 = _mm256_mul_pd(r, r);
        __m256d y = _mm256_fmadd_pd(_mm256_set1_pd(kPoly1), r, _mm256_set1_pd(kPoly2));
        y = _mm256_fmadd_pd(_mm256_set1_pd(kPoly0), r2, y);
        const __m256d y0 = _mm256_fmadd_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(kLn2), logc);
        return _mm256_cvtpd_ps(_mm256_fmadd_pd(y, r2, _mm256_add_pd(y0, r)));
    }
};

// Eight floats x reduced as by the library: log10f(x) = y * log10(2) +
// log10(logf(f)) with f in [0.5, 2), and f = 2^k * z for logf, z near the
// table entry c of its interval; the table entries looked up, four per half.
struct Reduced
{
    __m256 y;
    __m128i iz[2];
    __m128i k[2];
    __m256d invc[2];
    __m256d logc[2];
};

__attribute__((target("avx2"), always_inline)) inline Reduced Reduce(__m256 x, const SplitTable &invcTable,
                                                                     const SplitTable &logcTable)
{
    __m256i hx = _mm256_castps_si256(x);
    // The unbiased exponents of hx and of x (they differ for subnormals).
    __m256i e = _mm256_sub_epi32(_mm256_srai_epi32(hx, 23), _mm256_set1_epi32(127));
    __m256i exponent = e;
    // Subnormals are scaled into the normal range first, as by the library
    // (rare, so tested for once per block: hx - 2^23 is negative only there).
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_sub_epi32(hx, _mm256_set1_epi32(0x00800000)))) != 0) {
        const __m256i subnormal = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x00800000), hx);
        const __m256 scaled = _mm256_blendv_ps(x, _mm256_mul_ps(x, _mm256_set1_ps(0x1p25f)),
                                               _mm256_castsi256_ps(subnormal));
        hx = _mm256_castps_si256(scaled);
        e = _mm256_sub_epi32(_mm256_srai_epi32(hx, 23), _mm256_set1_epi32(127));
        exponent = _mm256_add_epi32(_mm256_and_si256(subnormal, _mm256_set1_epi32(-25)), e);
    }
    Reduced r;
    const __m256i below = _mm256_srli_epi32(exponent, 31); // 1 where f is taken in [0.5, 1)
    r.y = _mm256_cvtepi32_ps(_mm256_add_epi32(exponent, below));
    // The library takes f = ix, the mantissa of hx under the exponent
    // 0x7f - below, i.e. ix = hx - (e + below) * 2^23, and then
    // tmp = ix - kTableOffset, k = tmp >> 23 (arithmetic), iz = ix - k * 2^23
    // and the table index from bits 19 to 22 of tmp. Removing a multiple of
    // 2^23 leaves bits 0 to 22 alone and lowers the arithmetic shift by 23 by
    // the same multiple, so all three follow from t = hx - kTableOffset:
    // index from t, k = (t >> 23) - (e + below), iz = (t mod 2^23) + kTableOffset.
    const __m256i t = _mm256_sub_epi32(hx, _mm256_set1_epi32(kTableOffset));
    // Lookup reads no bits of the index above bit 3.
    const __m256i index = ByLanePairs(_mm256_srli_epi32(t, 19));
    const __m256i k = _mm256_sub_epi32(_mm256_srai_epi32(t, 23), _mm256_add_epi32(e, below));
    const __m256i iz = _mm256_add_epi32(_mm256_and_si256(t, _mm256_set1_epi32(0x007fffff)),
                                        _mm256_set1_epi32(kTableOffset));
    r.iz[0] = _mm256_castsi256_si128(iz);
    r.iz[1] = _mm256_extracti128_si256(iz, 1);
    r.k[0] = _mm256_castsi256_si128(k);
    r.k[1] = _mm256_extracti128_si256(k, 1);
    Lookup(invcTable, index, r.invc[0], r.invc[1]);
    Lookup(logcTable, index, r.logc[0], r.logc[1]);
    return r;
}

// log10f from logf(f) (low and high halves) and y, in single precision.
__attribute__((target("avx2"), always_inline)) inline __m256 Combine(__m128 lgLow, __m128 lgHigh, __m256 y)
{
    // The library returns +0 for logf(1) by a test of its own; the general
    // path gives the same +0 there (r is 0 and every term vanishes).
    const __m256 lg = _mm256_set_m128(lgHigh, lgLow);
    const __m256 z = _mm256_add_ps(_mm256_mul_ps(lg, _mm256_set1_ps(kInvLn10)),
                                   _mm256_mul_ps(y, _mm256_set1_ps(kLog10Of2Lo)));
    return _mm256_add_ps(z, _mm256_mul_ps(y, _mm256_set1_ps(kLog10Of2Hi)));
}

// Both tables, split, for one loop.
struct Tables
{
    SplitTable invc;
    SplitTable logc;
};

__attribute__((target("avx2"), always_inline)) inline Tables MakeTables()
{
    return {Split(kInvC), Split(kLogC)};
}

// The functions below take PlainCore or FusedCore. A target attribute cannot
// follow a template argument, so they are compiled for AVX2 only: instantiated
// with FusedCore they build only where FMA is enabled for the whole file
// (TarnLog10Fma.cpp), and elsewhere fail to compile rather than run without it.

// log10f of eight reduced floats.
template <class Core>
__attribute__((target("avx2"), always_inline)) inline __m256 Finish(const Reduced &r)
{
    return Combine(Core::Logf(r.iz[0], r.k[0], r.invc[0], r.logc[0]),
                   Core::Logf(r.iz[1], r.k[1], r.invc[1], r.logc[1]), r.y);
}

template <class Core>
__attribute__((target("avx2"), always_inline)) inline __m256 Log10f8(__m256 x, const Tables &tables)
{
    return Finish<Core>(Reduce(x, tables.invc, tables.logc));
}

// Blocks of eight are reduced and looked up in one loop, stored, and finished
// in a second: two short loops keep more blocks in flight than one long one.
constexpr std::size_t kStagedBlocks = 32;

// out[i] = log10f(in[i]) for n positive finite floats (in and out may be the
// same array). No library template is used here, for the same reason as above.
template <class Core>
__attribute__((target("avx2"), always_inline)) inline void Log10fStaged(const float *in, float *out, std::size_t n)
{
    const Tables tables = MakeTables();
    Reduced staged[kStagedBlocks];
    std::size_t i = 0;
    while (i + 8 <= n) {
        const std::size_t whole = (n - i) / 8;
        const std::size_t blocks = whole < kStagedBlocks ? whole : kStagedBlocks;
        for (std::size_t b = 0; b < blocks; ++b)
            staged[b] = Reduce(_mm256_loadu_ps(in + i + 8 * b), tables.invc, tables.logc);
        for (std::size_t b = 0; b < blocks; ++b)
            _mm256_storeu_ps(out + i + 8 * b, Finish<Core>(staged[b]));
        i += 8 * blocks;
    }
    if (i < n) {
        alignas(32) float tail[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(tail, in + i, (n - i) * sizeof(float));
        _mm256_store_ps(tail, Log10f8<Core>(_mm256_load_ps(tail), tables));
        std::memcpy(out + i, tail, (n - i) * sizeof(float));
    }
}

// Log10fStaged<FusedCore>, defined in TarnLog10Fma.cpp; only for CPUs with FMA.
void Log10fStagedFused(const float *in, float *out, std::size_t n);

} // namespace TarnLog10Avx2

#endif
