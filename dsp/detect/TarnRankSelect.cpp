/*
 * Selects ranks from plain arrays: one pass counts the values' top digits, then the template
 * Select narrows each rank from that histogram, with chunks counting into per-thread rows that Add
 * merges.
 */
#include "dsp/detect/TarnRankSelect.h"

namespace {

template <typename T>
std::vector<double> SelectIn(const std::vector<T> &values, const std::vector<std::size_t> &ranks,
                             const TarnParallelChunks::ParallelFor &parallel)
{
    const auto value = [&values](std::size_t i, T &v) {
        v = values[i];
        return true;
    };
    const TarnRankSelect::Histogram top = TarnRankSelect::Top<T>(values.size(), value, parallel);
    return TarnRankSelect::Select<T>(values.size(), value, top, ranks, parallel);
}

} // namespace

std::size_t *TarnRankSelect::Counts(std::size_t count)
{
    // One row per thread lets concurrent chunks count without a lock; assign clears what the last
    // chunk left and reallocates only when count exceeds the capacity.
    thread_local std::vector<std::size_t> counts;
    counts.assign(count, 0);
    return counts.data();
}

void TarnRankSelect::Add(Histogram &into, const std::size_t *counts, std::mutex &lock)
{
    std::size_t total = 0;
    for (std::size_t b = 0; b < kBuckets; ++b)
        total += counts[b];
    // Only the merge needs the lock, since the row is the caller's own; sums don't depend on which
    // chunk comes first.
    const std::lock_guard<std::mutex> guard(lock);
    for (std::size_t b = 0; b < kBuckets; ++b)
        into.counts[b] += counts[b];
    into.total += total;
}

std::vector<double> TarnRankSelect::Select(const std::vector<float> &values, const std::vector<std::size_t> &ranks,
                                           const TarnParallelChunks::ParallelFor &parallel)
{
    return SelectIn(values, ranks, parallel);
}

std::vector<double> TarnRankSelect::Select(const std::vector<double> &values, const std::vector<std::size_t> &ranks,
                                           const TarnParallelChunks::ParallelFor &parallel)
{
    return SelectIn(values, ranks, parallel);
}
