// The radix select against nth_element on awkward values: ties, negatives,
// zeros of both signs, one value, all equal, infinities, values a few ulps
// apart, at every rank of small sets and at chosen ranks of large ones,
// with and without a parallel loop; a subset given by a function, several
// ranks in one go.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "dsp/detect/TarnRankSelect.h"
#include "tests/dsp/TarnTestThreads.h"

namespace {

template <typename T>
struct SelectCase {
    const char *name;
    std::vector<T> values;
};

template <typename T>
std::vector<SelectCase<T>> Cases()
{
    std::mt19937 random(7);
    std::normal_distribution<T> normal(-40, 3);
    std::vector<T> noise(100000), ties(100000), close(70000), wide(50000);
    for (T &value : noise)
        value = normal(random);
    for (T &value : ties)
        value = std::round(normal(random) * T(4)) / T(4);
    for (std::size_t i = 0; i < close.size(); ++i)
        close[i] = std::nextafter(T(1), T(2)) * (i % 3 == 0 ? T(1) : T(1) + std::numeric_limits<T>::epsilon() * (i % 5));
    for (T &value : wide)
        value = std::ldexp(normal(random), static_cast<int>(random() % 60) - 30);
    const T inf = std::numeric_limits<T>::infinity();
    return {
        {"one", {T(3.5)}},
        {"all_equal", std::vector<T>(5000, T(-12.25))},
        {"zeros_of_both_signs", {T(0), T(-0.0), T(1), T(-1), T(-0.0), T(0), T(-0.0)}},
        {"negatives_and_ties", {T(-3), T(-1), T(-3), T(-2), T(-1), T(-3), T(-7), T(-0.5)}},
        {"infinities", {inf, -inf, T(2), T(-2), inf, T(0), -inf}},
        {"denormals", {std::numeric_limits<T>::denorm_min(), -std::numeric_limits<T>::denorm_min(), T(0),
                       std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), std::numeric_limits<T>::lowest()}},
        {"noise", noise},
        {"quarter_ties", ties},
        {"ulps_apart", close},
        {"wide_range", wide},
    };
}

template <typename T>
void ExpectSameAsNthElement()
{
    for (const SelectCase<T> &c : Cases<T>()) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.values.size();
        std::vector<std::size_t> ranks;
        if (n <= 64) {
            for (std::size_t r = 0; r < n; ++r)
                ranks.push_back(r);
        } else {
            ranks = {0, 1, n / 10, (n - 1) / 10, n / 2, n - 2, n - 1, static_cast<std::size_t>(0.99 * (n - 1))};
        }
        for (const auto &parallel : {TarnParallelChunks::ParallelFor(), TarnParallelChunks::ParallelFor(TarnTestThreads::Run)}) {
            const std::vector<double> selected = TarnRankSelect::Select(c.values, ranks, parallel);
            ASSERT_EQ(selected.size(), ranks.size());
            for (std::size_t i = 0; i < ranks.size(); ++i) {
                std::vector<T> sorted = c.values;
                std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(ranks[i]), sorted.end());
                // Equal, zeros of either sign alike.
                EXPECT_EQ(selected[i], static_cast<double>(sorted[ranks[i]])) << "rank " << ranks[i];
            }
        }
    }
}

TEST(RankSelect, FloatsGiveWhatNthElementGives)
{
    ExpectSameAsNthElement<float>();
}

TEST(RankSelect, DoublesGiveWhatNthElementGives)
{
    ExpectSameAsNthElement<double>();
}

// Every third value left out, and the rest through a function of them: the
// ranks of what is left, as the values' own select gives them.
TEST(RankSelect, ASubsetGivenByAFunctionGivesItsOwnRanks)
{
    for (const SelectCase<float> &c : Cases<float>()) {
        SCOPED_TRACE(c.name);
        const auto value = [&c](std::size_t i, double &v) {
            v = 2.0 * static_cast<double>(c.values[i]) - 1.0;
            return i % 3 != 1;
        };
        std::vector<double> subset;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            double v;
            if (value(i, v))
                subset.push_back(v);
        }
        const std::size_t n = subset.size();
        const std::vector<std::size_t> ranks = {0, n / 10, n / 2, n / 2, n - 1};
        for (const auto &parallel : {TarnParallelChunks::ParallelFor(), TarnParallelChunks::ParallelFor(TarnTestThreads::Run)}) {
            const TarnRankSelect::Histogram top = TarnRankSelect::Top<double>(c.values.size(), value, parallel);
            ASSERT_EQ(top.total, n);
            const std::vector<double> selected =
                TarnRankSelect::Select<double>(c.values.size(), value, top, ranks, parallel);
            EXPECT_EQ(selected, TarnRankSelect::Select(subset, ranks));
        }
    }
}

} // namespace
