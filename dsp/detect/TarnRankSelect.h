#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "dsp/detect/TarnParallelChunks.h"

// Order statistics of many values without sorting them: a radix select over
// the values' bits, as order-preserving integer keys (-0 and +0 one key).
// Histograms of a few bits at a time, over the values that share the bits
// found so far, narrow a rank down to a few values; nth_element picks among
// those. The value of a rank is the one nth_element would put there (of
// equal values only a zero's sign may differ). The values must not be NaN.
//
// The values may be given by a function value(i, v) over indices [0, n): it
// sets v and returns true for the indices that hold one, so a subset or a
// function of an array needs no copy. Several ranks share each pass.
class TarnRankSelect
{
public:
    static constexpr int kDigitBits = 11;
    static constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
    // Counts of the values' top digits, and how many values there are.
    struct Histogram
    {
        std::vector<std::size_t> counts = std::vector<std::size_t>(kBuckets, 0);
        std::size_t total = 0;
    };

    // A zeroed row of `count` counts of the calling thread, for one chunk's
    // counting (no page of it fresh once the thread has counted): valid until
    // that thread asks again.
    static std::size_t *Counts(std::size_t count);
    // Adds a chunk's row of kBuckets counts to into, under lock.
    static void Add(Histogram &into, const std::size_t *counts, std::mutex &lock);

    template <typename T>
    using KeyOf = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

    // The value's bits as an unsigned key in the values' order: negative ones
    // with all bits flipped, the others with the sign bit set; -0 as +0.
    template <typename T>
    static KeyOf<T> Key(T value)
    {
        using K = KeyOf<T>;
        constexpr K sign = K(1) << (8 * sizeof(K) - 1);
        K bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == sign)
            bits = 0;
        return (bits & sign) != 0 ? ~bits : bits | sign;
    }
    // The bucket of the value's top digit.
    template <typename T>
    static std::size_t TopDigit(T value)
    {
        return static_cast<std::size_t>(Key(value) >> (8 * sizeof(T) - kDigitBits));
    }

    // The value of each of ranks (positions, each below values.size()) among
    // values once sorted; the passes over the values run in chunks through
    // parallel when given.
    static std::vector<double> Select(const std::vector<float> &values, const std::vector<std::size_t> &ranks,
                                      const TarnParallelChunks::ParallelFor &parallel = {});
    static std::vector<double> Select(const std::vector<double> &values, const std::vector<std::size_t> &ranks,
                                      const TarnParallelChunks::ParallelFor &parallel = {});

    // The histogram of the top digits of the values value gives over [0, n).
    template <typename T, typename Value>
    static Histogram Top(std::size_t n, const Value &value, const TarnParallelChunks::ParallelFor &parallel);
    // The values of ranks (each below top.total) among those value gives over
    // [0, n), whose histogram is top.
    template <typename T, typename Value>
    static std::vector<double> Select(std::size_t n, const Value &value, const Histogram &top,
                                      const std::vector<std::size_t> &ranks,
                                      const TarnParallelChunks::ParallelFor &parallel);

private:
    static constexpr std::size_t kFew = 2048; // values gathered for nth_element
};

template <typename T, typename Value>
TarnRankSelect::Histogram TarnRankSelect::Top(std::size_t n, const Value &value,
                                              const TarnParallelChunks::ParallelFor &parallel)
{
    Histogram top;
    std::mutex lock;
    TarnParallelChunks::Run(parallel, n, [&](std::size_t, std::size_t from, std::size_t to) {
        std::size_t *counts = Counts(kBuckets);
        T v;
        for (std::size_t i = from; i < to; ++i)
            if (value(i, v))
                ++counts[TopDigit(v)];
        Add(top, counts, lock);
    });
    return top;
}

template <typename T, typename Value>
std::vector<double> TarnRankSelect::Select(std::size_t n, const Value &value, const Histogram &top,
                                           const std::vector<std::size_t> &ranks,
                                           const TarnParallelChunks::ParallelFor &parallel)
{
    using K = KeyOf<T>;
    // Each rank narrows down on its own; one pass over the values serves all.
    struct Search
    {
        std::size_t r;
        K mask = 0, want = 0; // the keys of the values left agree with want where mask is set
        int shift = static_cast<int>(8 * sizeof(T)) - kDigitBits;
        std::vector<std::size_t> histogram;
        bool gather = false, done = false;
        double result = 0.0;
    };
    std::vector<Search> searches;
    for (std::size_t r : ranks) {
        Search search;
        search.r = r;
        search.histogram = top.counts;
        searches.push_back(std::move(search));
    }
    const std::size_t chunks = TarnParallelChunks::Count(parallel, n);
    for (;;) {
        std::vector<std::size_t> active;
        for (std::size_t s = 0; s < searches.size(); ++s) {
            Search &search = searches[s];
            if (search.done)
                continue;
            std::size_t bucket = 0;
            for (; search.r >= search.histogram[bucket]; ++bucket)
                search.r -= search.histogram[bucket];
            search.mask |= static_cast<K>(kBuckets - 1) << search.shift;
            search.want |= static_cast<K>(bucket) << search.shift;
            search.gather = search.histogram[bucket] <= kFew || search.mask == static_cast<K>(~K(0));
            if (!search.gather)
                search.shift = std::max(0, search.shift - kDigitBits);
            active.push_back(s);
        }
        if (active.empty())
            break;
        // Per chunk and active search: the values left, in order; the next
        // digit's counts go to the searches' histograms.
        std::vector<std::vector<std::vector<T>>> left(chunks, std::vector<std::vector<T>>(active.size()));
        std::vector<Histogram> next(active.size());
        std::mutex lock;
        TarnParallelChunks::Run(parallel, n, [&](std::size_t c, std::size_t from, std::size_t to) {
            std::size_t *counts = Counts(active.size() * kBuckets);
            // One search at a time over the chunk (in cache for the next).
            for (std::size_t a = 0; a < active.size(); ++a) {
                const Search &search = searches[active[a]];
                const K mask = search.mask, want = search.want;
                const int shift = search.shift;
                std::size_t *count = counts + a * kBuckets;
                T v;
                if (search.gather) {
                    for (std::size_t i = from; i < to; ++i)
                        if (value(i, v) && (Key(v) & mask) == want)
                            left[c][a].push_back(v);
                    continue;
                }
                for (std::size_t i = from; i < to; ++i) {
                    if (!value(i, v))
                        continue;
                    const K key = Key(v);
                    if ((key & mask) == want)
                        ++count[static_cast<std::size_t>(key >> shift) & (kBuckets - 1)];
                }
            }
            for (std::size_t a = 0; a < active.size(); ++a)
                if (!searches[active[a]].gather)
                    Add(next[a], counts + a * kBuckets, lock);
        });
        for (std::size_t a = 0; a < active.size(); ++a) {
            Search &search = searches[active[a]];
            if (!search.gather) {
                search.histogram = std::move(next[a].counts);
                continue;
            }
            std::vector<T> all;
            for (const std::vector<std::vector<T>> &part : left)
                all.insert(all.end(), part[a].begin(), part[a].end());
            // All bits found: equal keys, equal values.
            if (search.mask != static_cast<K>(~K(0)))
                std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(search.r), all.end());
            search.result = static_cast<double>(all[search.r]);
            search.done = true;
        }
    }
    std::vector<double> selected;
    for (const Search &search : searches)
        selected.push_back(search.result);
    return selected;
}
