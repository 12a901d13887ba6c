#include "dsp/TarnLog10.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/TarnCpuFeatures.h"

#include "dsp/TarnLog10Avx2.h"

namespace {

void Log10fLibrary(const float *in, float *out, std::size_t n)
{
    // The test for 0 replaces log10f's minus infinity with 0. Callers cannot rely on it, since the
    // replicas have no such test.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = in[i] != 0.0f ? log10f(in[i]) : 0.0f;
}

#ifdef TARN_HAVE_LOG10_REPLICA

// Blocks of eight are reduced and looked up in one loop, stored, and finished
// in a second: two short loops keep more blocks in flight than one long one.
constexpr std::size_t kStagedBlocks = 32;

__attribute__((target("avx2"))) void Log10fAvx2(const float *in, float *out, std::size_t n)
{
    using namespace TarnLog10Avx2;
    const Tables tables = MakeTables();
    Reduced staged[kStagedBlocks];
    std::size_t i = 0;
    while (i + 8 <= n) {
        const std::size_t blocks = std::min(kStagedBlocks, (n - i) / 8);
        for (std::size_t b = 0; b < blocks; ++b)
            staged[b] = Reduce(_mm256_loadu_ps(in + i + 8 * b), tables.invc, tables.logc);
        for (std::size_t b = 0; b < blocks; ++b)
            _mm256_storeu_ps(out + i + 8 * b, Finish(staged[b]));
        i += 8 * blocks;
    }
    if (i < n) {
        alignas(32) float tail[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(tail, in + i, (n - i) * sizeof(float));
        _mm256_store_ps(tail, Log10f8(_mm256_load_ps(tail), tables));
        std::memcpy(out + i, tail, (n - i) * sizeof(float));
    }
}

__attribute__((target("avx2,fma"))) void Log10fAvx2Fma(const float *in, float *out, std::size_t n)
{
    using namespace TarnLog10Avx2;
    const Tables tables = MakeTables();
    Reduced staged[kStagedBlocks];
    std::size_t i = 0;
    while (i + 8 <= n) {
        const std::size_t blocks = std::min(kStagedBlocks, (n - i) / 8);
        for (std::size_t b = 0; b < blocks; ++b)
            staged[b] = Reduce(_mm256_loadu_ps(in + i + 8 * b), tables.invc, tables.logc);
        for (std::size_t b = 0; b < blocks; ++b)
            _mm256_storeu_ps(out + i + 8 * b, FinishFused(staged[b]));
        i += 8 * blocks;
    }
    if (i < n) {
        alignas(32) float tail[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(tail, in + i, (n - i) * sizeof(float));
        _mm256_store_ps(tail, Log10f8Fused(_mm256_load_ps(tail), tables));
        std::memcpy(out + i, tail, (n - i) * sizeof(float));
    }
}

// A spread of positive floats: every exponent from the subnormals up to
// 2^17, and in each a step through all 16 table intervals of the mantissa.
std::vector<float> SelfCheckValues()
{
    std::vector<float> values;
    for (std::uint32_t exponent = 0; exponent <= 127 + 17; ++exponent) {
        for (std::uint32_t step = 0; step < 64; ++step) {
            // 64 steps of just under 2^17 cross the 2^23 mantissas once, about four to each table
            // interval of 2^19. The exponent term shifts them, so that each exponent tries other
            // mantissas.
            const std::uint32_t mantissa = (step * 0x1ffffu + exponent * 0x9e37u) & 0x7fffffu;
            const std::uint32_t bits = (exponent << 23) | mantissa;
            // True just for exponent 0, step 0, as the step factor is odd. That leaves 145 * 64 -
            // 1 = 9279 values, which is 7 more than a multiple of 8 and 15 more than one of 16, so
            // the check also runs the replicas' tail code.
            if (bits == 0)
                continue;
            float value;
            std::memcpy(&value, &bits, sizeof value);
            values.push_back(value);
        }
    }
    return values;
}

bool ReplicaMatchesLibrary(void (*replica)(const float *, float *, std::size_t))
{
    const std::vector<float> values = SelfCheckValues();
    std::vector<float> expected(values.size());
    std::vector<float> actual(values.size());
    Log10fLibrary(values.data(), expected.data(), values.size());
    replica(values.data(), actual.data(), values.size());
    // Compares bits, not values: a single result off in its last place, or a zero of the other
    // sign, rejects the replica.
    return std::memcmp(expected.data(), actual.data(), values.size() * sizeof(float)) == 0;
}

#endif // TARN_HAVE_LOG10_REPLICA

TarnLog10Kernel ChooseKernel()
{
#ifdef TARN_HAVE_LOG10_REPLICA
    if (TarnCpuHasAvx2Fma() && ReplicaMatchesLibrary(Log10fAvx2Fma))
        return TarnLog10Kernel::Avx2FmaReplica;
    if (TarnCpuHasAvx2() && ReplicaMatchesLibrary(Log10fAvx2))
        return TarnLog10Kernel::Avx2Replica;
#endif
    return TarnLog10Kernel::Library;
}

} // namespace

TarnLog10Kernel ActiveLog10Kernel()
{
    static const TarnLog10Kernel kernel = ChooseKernel();
    return kernel;
}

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
    }
    return false;
}

void Log10fArrayWith(TarnLog10Kernel kernel, const float *in, float *out, std::size_t n)
{
#ifdef TARN_HAVE_LOG10_REPLICA
    if (kernel == TarnLog10Kernel::Avx2Replica) {
        Log10fAvx2(in, out, n);
        return;
    }
    if (kernel == TarnLog10Kernel::Avx2FmaReplica) {
        Log10fAvx2Fma(in, out, n);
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
