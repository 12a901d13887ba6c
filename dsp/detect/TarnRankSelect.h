#pragma once

#include <cstddef>
#include <vector>

#include "dsp/detect/TarnParallelChunks.h"

// Order statistics of many values without sorting them: a radix select over
// the values' bits, as order-preserving integer keys (-0 and +0 one key).
// Histograms of a few bits at a time, over the values that share the bits
// found so far, narrow a rank down to a few values; nth_element picks among
// those. The value of a rank is the one nth_element would put there (of
// equal values only a zero's sign may differ). The values must not be NaN.
class TarnRankSelect
{
public:
    // The value of each of ranks (positions, each below values.size()) among
    // values once sorted; the passes over the values run in chunks through
    // parallel when given.
    static std::vector<double> Select(const std::vector<float> &values, const std::vector<std::size_t> &ranks,
                                      const TarnParallelChunks::ParallelFor &parallel = {});
    static std::vector<double> Select(const std::vector<double> &values, const std::vector<std::size_t> &ranks,
                                      const TarnParallelChunks::ParallelFor &parallel = {});
};
