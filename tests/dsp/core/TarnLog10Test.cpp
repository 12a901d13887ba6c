/*
 * Holds the log10f replicas to the C library's log10f, bit for bit. The main test walks a whole
 * range of float bit patterns, sharing it among threads in chunks, and runs once for each replica
 * the machine supports. The other tests check which kernel the process picks and that the array
 * call works in place at lengths around a block of 8.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/TarnLog10.h"

namespace {

// memcpy moves the bits without breaking the aliasing rules, which a pointer cast would do.
float FromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Every positive float from the smallest subnormal, 2^-149, to 2^17: all
// magnitudes a spectrum bin can take (|bin| / h stays below 2 * 32768 * sqrt 2).
constexpr std::uint32_t kFirst = 0x00000001u;
// Positive floats are ordered like their bit patterns, so counting integers from kFirst to kLast
// visits each float between them once.
constexpr std::uint32_t kLast = 0x48000000u;

// Both replicas, the plain one and the one with the fused multiply-adds.
class Log10Replica : public testing::TestWithParam<TarnLog10Kernel>
{
};

TEST_P(Log10Replica, EqualsTheLibraryForEveryMagnitude)
{
    const TarnLog10Kernel kernel = GetParam();
    if (!Log10KernelAvailable(kernel))
        GTEST_SKIP() << "this replica needs AVX2 (and FMA) on x86-64 with the GNU C library";

    // hardware_concurrency may return 0 when the number is unknown; at least one worker is needed,
    // or nothing would be compared and the test would pass.
    const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    constexpr std::uint32_t kChunk = 1u << 16;
    std::atomic<std::uint32_t> nextChunk{0};
    std::atomic<std::uint64_t> mismatches{0};
    std::atomic<std::uint32_t> firstMismatch{0xffffffffu};
    auto work = [&] {
        std::vector<float> in(kChunk), replica(kChunk);
        for (;;) {
            // The atomic increment hands each chunk to one thread. The range is exactly 18432
            // chunks of 65536 patterns; the next begin is 0x48000001, beyond kLast, and ends the
            // worker.
            const std::uint64_t begin = std::uint64_t(kFirst) + std::uint64_t(nextChunk++) * kChunk;
            if (begin > kLast)
                return;
            const std::uint32_t count = std::uint32_t(std::min<std::uint64_t>(kChunk, kLast - begin + 1));
            for (std::uint32_t i = 0; i < count; ++i)
                in[i] = FromBits(std::uint32_t(begin) + i);
            Log10fArrayWith(kernel, in.data(), replica.data(), count);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (Bits(replica[i]) != Bits(log10f(in[i]))) {
                    ++mismatches;
                    std::uint32_t seen = firstMismatch.load();
                    // Lowers firstMismatch to the smallest pattern seen. A failed exchange reloads
                    // seen, so the loop ends once this thread has stored its value or another has
                    // stored one at least as low.
                    while (Bits(in[i]) < seen && !firstMismatch.compare_exchange_weak(seen, Bits(in[i]))) {
                    }
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    // The workers use this function's locals by reference, so they must be joined before the
    // totals are read or the function returns.
    for (std::thread &t : pool)
        t.join();
    EXPECT_EQ(mismatches.load(), 0u) << "first mismatch at float bits 0x" << std::hex << firstMismatch.load()
                                     << " (" << FromBits(firstMismatch.load()) << ")";
}

INSTANTIATE_TEST_SUITE_P(Log10, Log10Replica,
                         testing::Values(TarnLog10Kernel::Avx2Replica, TarnLog10Kernel::Avx2FmaReplica,
                                         TarnLog10Kernel::Avx512FmaReplica),
                         [](const testing::TestParamInfo<TarnLog10Kernel> &info) {
                             // Any value other than the first two is named Avx512, so a further
                             // kernel in the list needs a name of its own here: GoogleTest refuses
                             // duplicates.
                             return std::string(info.param == TarnLog10Kernel::Avx2Replica      ? "Plain"
                                                : info.param == TarnLog10Kernel::Avx2FmaReplica ? "Fma"
                                                                                                : "Avx512");
                         });

TEST(Log10, TheReplicaIsChosenWhereItRuns)
{
    if (!Log10KernelAvailable(TarnLog10Kernel::Avx2Replica))
        GTEST_SKIP() << "the replica needs AVX2 on x86-64 with the GNU C library";
    // The order of preference is AVX-512, then AVX2 with FMA, then plain AVX2, taking the first
    // that is available.
    const TarnLog10Kernel expected = Log10KernelAvailable(TarnLog10Kernel::Avx512FmaReplica) ? TarnLog10Kernel::Avx512FmaReplica
                                     : Log10KernelAvailable(TarnLog10Kernel::Avx2FmaReplica)
                                         ? TarnLog10Kernel::Avx2FmaReplica
                                         : TarnLog10Kernel::Avx2Replica;
    EXPECT_EQ(ActiveLog10Kernel(), expected)
        << "the self-check rejected the replica: the C library's log10f differs from it";
}

TEST(Log10, ArraysOfAnyLengthInPlace)
{
    for (size_t n : {0, 1, 7, 8, 9, 17}) {
        std::vector<float> values(n);
        for (size_t i = 0; i < n; ++i)
            values[i] = 0.001f * float(i * i + 1) + float(i);
        // The call overwrites values, so the inputs are kept for the library's side of the
        // comparison.
        const std::vector<float> input = values;
        Log10fArray(values.data(), values.data(), n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(Bits(values[i]), Bits(log10f(input[i]))) << "n " << n << ", position " << i;
    }
}

} // namespace
