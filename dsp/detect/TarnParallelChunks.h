#pragma once

#include <cstddef>
#include <functional>

// Element-wise work over many values, split into chunks that may run on
// several threads at once (a thread pool's parallel loop, given by a layer
// above): each chunk does the same arithmetic per element as one loop would.
class TarnParallelChunks
{
public:
    // Runs body(i) for every i in [0, count), possibly concurrently.
    using ParallelFor = std::function<void(std::size_t, const std::function<void(std::size_t)> &)>;

    static constexpr std::size_t kChunk = std::size_t(1) << 15;

    // How many chunks of n values Run hands out (1 without parallel).
    static std::size_t Count(const ParallelFor &parallel, std::size_t n);
    // Runs body(i) for every i in [0, count), through parallel when given and count > 1.
    static void Each(const ParallelFor &parallel, std::size_t count, const std::function<void(std::size_t)> &body);
    // Runs body(c, from, to) for each chunk c of [0, n), through parallel when given.
    static void Run(const ParallelFor &parallel, std::size_t n,
                    const std::function<void(std::size_t, std::size_t, std::size_t)> &body);
};
