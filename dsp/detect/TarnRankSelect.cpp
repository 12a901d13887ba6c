#include "dsp/detect/TarnRankSelect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
constexpr std::size_t kFew = 2048; // values gathered for nth_element

template <typename T>
using KeyOf = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

// The value's bits as an unsigned key in the values' order: negative ones
// with all bits flipped, the others with the sign bit set; -0 as +0.
template <typename T>
KeyOf<T> Key(T value)
{
    using K = KeyOf<T>;
    constexpr K sign = K(1) << (8 * sizeof(K) - 1);
    K bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bits == sign)
        bits = 0;
    return (bits & sign) != 0 ? ~bits : bits | sign;
}

template <typename T>
T SelectOne(const std::vector<T> &values, std::size_t r, const TarnParallelChunks::ParallelFor &parallel,
            std::vector<std::size_t> histogram, int shift)
{
    using K = KeyOf<T>;
    const std::size_t n = values.size();
    const std::size_t chunks = TarnParallelChunks::Count(parallel, n);
    // The keys of the values left agree with want where mask is set.
    K mask = 0, want = 0;
    for (;;) {
        std::size_t bucket = 0;
        for (; r >= histogram[bucket]; ++bucket)
            r -= histogram[bucket];
        mask |= static_cast<K>(kBuckets - 1) << shift;
        want |= static_cast<K>(bucket) << shift;
        const bool all = mask == static_cast<K>(~K(0));
        if (histogram[bucket] <= kFew || all) {
            std::vector<std::vector<T>> parts(chunks);
            TarnParallelChunks::Run(parallel, n, [&](std::size_t c, std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i)
                    if ((Key(values[i]) & mask) == want)
                        parts[c].push_back(values[i]);
            });
            std::vector<T> left;
            left.reserve(histogram[bucket]);
            for (const std::vector<T> &part : parts)
                left.insert(left.end(), part.begin(), part.end());
            if (all)
                return left[r]; // equal keys: equal values
            std::nth_element(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(r), left.end());
            return left[r];
        }
        shift = std::max(0, shift - kDigitBits);
        std::vector<std::vector<std::size_t>> counts(chunks, std::vector<std::size_t>(kBuckets, 0));
        TarnParallelChunks::Run(parallel, n, [&](std::size_t c, std::size_t from, std::size_t to) {
            std::vector<std::size_t> &count = counts[c];
            for (std::size_t i = from; i < to; ++i) {
                const K key = Key(values[i]);
                if ((key & mask) == want)
                    ++count[static_cast<std::size_t>(key >> shift) & (kBuckets - 1)];
            }
        });
        std::fill(histogram.begin(), histogram.end(), 0);
        for (const std::vector<std::size_t> &count : counts)
            for (std::size_t b = 0; b < kBuckets; ++b)
                histogram[b] += count[b];
    }
}

template <typename T>
std::vector<double> SelectOf(const std::vector<T> &values, const std::vector<std::size_t> &ranks,
                             const TarnParallelChunks::ParallelFor &parallel)
{
    const int top = static_cast<int>(8 * sizeof(T)) - kDigitBits;
    const std::size_t n = values.size();
    std::vector<std::vector<std::size_t>> counts(TarnParallelChunks::Count(parallel, n),
                                                 std::vector<std::size_t>(kBuckets, 0));
    TarnParallelChunks::Run(parallel, n, [&](std::size_t c, std::size_t from, std::size_t to) {
        std::vector<std::size_t> &count = counts[c];
        for (std::size_t i = from; i < to; ++i)
            ++count[static_cast<std::size_t>(Key(values[i]) >> top)];
    });
    std::vector<std::size_t> histogram(kBuckets, 0);
    for (const std::vector<std::size_t> &count : counts)
        for (std::size_t b = 0; b < kBuckets; ++b)
            histogram[b] += count[b];
    std::vector<double> selected;
    for (std::size_t rank : ranks)
        selected.push_back(static_cast<double>(SelectOne(values, rank, parallel, histogram, top)));
    return selected;
}

} // namespace

std::vector<double> TarnRankSelect::Select(const std::vector<float> &values, const std::vector<std::size_t> &ranks,
                                           const TarnParallelChunks::ParallelFor &parallel)
{
    return SelectOf(values, ranks, parallel);
}

std::vector<double> TarnRankSelect::Select(const std::vector<double> &values, const std::vector<std::size_t> &ranks,
                                           const TarnParallelChunks::ParallelFor &parallel)
{
    return SelectOf(values, ranks, parallel);
}
