/*
 * Cuts a loop over n elements into pieces of kChunk for the given parallel function, or runs it
 * whole on the calling thread.
 */
#include "dsp/detect/TarnParallelChunks.h"

#include <algorithm>

std::size_t TarnParallelChunks::Count(const ParallelFor &parallel, std::size_t n)
{
    // Rounds up so a partial last chunk counts: 32769 values give 2 chunks, 32768 or none give 1.
    return parallel && n > kChunk ? (n + kChunk - 1) / kChunk : 1;
}

void TarnParallelChunks::Each(const ParallelFor &parallel, std::size_t count,
                              const std::function<void(std::size_t)> &body)
{
    if (parallel && count > 1) {
        parallel(count, body);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        body(i);
}

void TarnParallelChunks::Run(const ParallelFor &parallel, std::size_t n,
                             const std::function<void(std::size_t, std::size_t, std::size_t)> &body)
{
    const std::size_t chunks = Count(parallel, n);
    if (chunks == 1) {
        body(0, 0, n);
        return;
    }
    parallel(chunks, [&](std::size_t c) { body(c, c * kChunk, std::min(n, (c + 1) * kChunk)); });
}
