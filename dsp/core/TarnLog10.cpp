/*
 * Computes log10f over arrays with vector code, provided that code reproduces the C library's
 * results bit for bit on a set of test values. The first call of ActiveLog10Kernel tries the
 * replicas this CPU can run, widest first, and keeps the first that matches, or the library
 * itself. Log10fArray hands that cached choice to Log10fArrayWith, which runs the kernel. Callers
 * that name a kernel themselves should ask Log10KernelAvailable first.
 */
#include "dsp/core/TarnLog10.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/core/TarnCpuFeatures.h"

#include "dsp/core/TarnLog10Avx2.h"
#include "dsp/core/TarnLog10Avx512.h"

namespace {

// Zero of either sign gives 0 here, not the -infinity of log10f. The decibel kernels decide such
// bins from the magnitude, so this 0 never shows up as a level.
void Log10fLibrary(const float *in, float *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i] != 0.0f ? log10f(in[i]) : 0.0f;
}

#ifdef TARN_HAVE_LOG10_REPLICA

// The target names avx2 without fma, so this runs on CPUs lacking FMA and the compiler cannot fuse
// a product with a sum, which would change the roundings.
__attribute__((target("avx2"))) void Log10fAvx2(const float *in, float *out, std::size_t n)
{
    TarnLog10Avx2::Log10fStaged<TarnLog10Avx2::PlainCore>(in, out, n);
}

// A spread of positive floats: every exponent from the subnormals up to
// 2^17, and in each a step through all 16 table intervals of the mantissa.
std::vector<float> SelfCheckValues()
{
    std::vector<float> values;
    for (std::uint32_t exponent = 0; exponent <= 127 + 17; ++exponent) {
        for (std::uint32_t step = 0; step < 64; ++step) {
            // 64 steps of just under 2^17 go about once round the 2^23 mantissas, some four to
            // each sixteenth, and the exponent term shifts the start so that exponents test
            // different mantissas. Exponent 127 with step 1 gives 5274952, the float 1.629 or so.
            const std::uint32_t mantissa = (step * 0x1ffffu + exponent * 0x9e37u) & 0x7fffffu;
            const std::uint32_t bits = (exponent << 23) | mantissa;
            // Only exponent 0 with step 0 gives zero. Leaving it out makes 145 * 64 - 1 = 9279
            // values, all positive and finite.
            if (bits == 0)
                continue;
            float value;
            std::memcpy(&value, &bits, sizeof value);
            values.push_back(value);
        }
    }
    return values;
}

// Compares bit patterns, so a single differing last bit rejects the replica. It runs the replica,
// so the CPU must already be known to support it.
bool ReplicaMatchesLibrary(void (*replica)(const float *, float *, std::size_t))
{
    const std::vector<float> values = SelfCheckValues();
    std::vector<float> expected(values.size());
    std::vector<float> actual(values.size());
    Log10fLibrary(values.data(), expected.data(), values.size());
    replica(values.data(), actual.data(), values.size());
    return std::memcmp(expected.data(), actual.data(), values.size() * sizeof(float)) == 0;
}

#endif // TARN_HAVE_LOG10_REPLICA

struct Choice
{
    TarnLog10Kernel kernel;
    const char *why;
};

Choice ChooseKernel()
{
#ifdef TARN_HAVE_LOG10_REPLICA
    if (!TarnCpuHasAvx2())
        return {TarnLog10Kernel::Library, "this CPU has no AVX2"};
    const bool fma = TarnCpuHasAvx2Fma();
    // The CPU test stands first in each condition, so that a replica with unsupported instructions
    // is never executed. A mismatch falls through to the next narrower kernel.
    if (TarnCpuHasAvx512() && ReplicaMatchesLibrary(TarnLog10Avx512::Log10fFused))
        return {TarnLog10Kernel::Avx512FmaReplica, "it matches the C library's log10f"};
    if (fma && ReplicaMatchesLibrary(TarnLog10Avx2::Log10fStagedFused))
        return {TarnLog10Kernel::Avx2FmaReplica, "it matches the C library's log10f"};
    if (ReplicaMatchesLibrary(Log10fAvx2))
        return {TarnLog10Kernel::Avx2Replica, fma ? "the FMA replica differs from the C library's log10f"
                                                  : "this CPU has no FMA"};
    return {TarnLog10Kernel::Library, "the replicas differ from the C library's log10f (not glibc 2.36?)"};
#else
    return {TarnLog10Kernel::Library, "the replica needs x86-64 and the GNU C library"};
#endif
}

// The choice, reported on stderr when TARNSCOPE_DEBUG is set: a slower
// spectrum should not go unexplained.
TarnLog10Kernel ChooseAndReport()
{
    const Choice choice = ChooseKernel();
    const char *debug = std::getenv("TARNSCOPE_DEBUG");
    if (debug != nullptr && *debug != '\0')
        std::fprintf(stderr, "tarnscope: log10f: %s, as %s\n", Log10KernelName(choice.kernel), choice.why);
    return choice.kernel;
}

} // namespace

TarnLog10Kernel ActiveLog10Kernel()
{
    // A local static is initialised once, even with several threads calling, so the self-check and
    // the report happen only on the first call.
    static const TarnLog10Kernel kernel = ChooseAndReport();
    return kernel;
}

const char *Log10KernelName(TarnLog10Kernel kernel)
{
    switch (kernel) {
    case TarnLog10Kernel::Library:
        return "the C library";
    case TarnLog10Kernel::Avx2Replica:
        return "the AVX2 replica";
    case TarnLog10Kernel::Avx2FmaReplica:
        return "the AVX2 and FMA replica";
    case TarnLog10Kernel::Avx512FmaReplica:
        return "the AVX-512 and FMA replica";
    }
    return "unknown";
}

// Tells whether a kernel is built in and the CPU can run it, not whether it matches the library.
bool Log10KernelAvailable(TarnLog10Kernel kernel)
{
    switch (kernel) {
    case TarnLog10Kernel::Library:
        return true;
    case TarnLog10Kernel::Avx2Replica:
#ifdef TARN_HAVE_LOG10_REPLICA
        return TarnCpuHasAvx2();
#else
        return false;
#endif
    case TarnLog10Kernel::Avx2FmaReplica:
#ifdef TARN_HAVE_LOG10_REPLICA
        return TarnCpuHasAvx2Fma();
#else
        return false;
#endif
    case TarnLog10Kernel::Avx512FmaReplica:
#ifdef TARN_HAVE_LOG10_AVX512_REPLICA
        return TarnCpuHasAvx512();
#else
        return false;
#endif
    }
    return false;
}

// Does no CPU check of its own. A kernel that was not built falls through to the library loop.
void Log10fArrayWith(TarnLog10Kernel kernel, const float *in, float *out, std::size_t n)
{
#ifdef TARN_HAVE_LOG10_REPLICA
    if (kernel == TarnLog10Kernel::Avx2Replica) {
        Log10fAvx2(in, out, n);
        return;
    }
    if (kernel == TarnLog10Kernel::Avx2FmaReplica) {
        TarnLog10Avx2::Log10fStagedFused(in, out, n);
        return;
    }
#endif
#ifdef TARN_HAVE_LOG10_AVX512_REPLICA
    if (kernel == TarnLog10Kernel::Avx512FmaReplica) {
        TarnLog10Avx512::Log10fFused(in, out, n);
        return;
    }
#endif
    (void)kernel;
    Log10fLibrary(in, out, n);
}

void Log10fArray(const float *in, float *out, std::size_t n)
{
    Log10fArrayWith(ActiveLog10Kernel(), in, out, n);
}
