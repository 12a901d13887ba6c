/*
 * Runs truncToInt over a table of doubles around the limits of int, both infinities and NaN.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "view/TarnTruncToInt.h"

namespace {

TEST(TruncToIntTest, TruncatesTowardZeroAndSaturatesWithNaNAtTheLowEnd)
{
    struct Case { double value; int expected; };
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483647.9 still truncates into range, while 2147483648.0 is one past INT_MAX and needs
    // clamping, since a direct conversion to int is undefined there.
    const Case cases[] = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {2147483647.9, INT_MAX},
        {2147483648.0, INT_MAX},
        {1e300, INT_MAX},
        {inf, INT_MAX},
        {-2147483648.9, INT_MIN},
        {-2147483649.0, INT_MIN},
        {-inf, INT_MIN},
        // NaN lands as far off as the lowest value: outside every layer.
        {std::nan(""), INT_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(truncToInt(c.value), c.expected) << "truncToInt(" << c.value << ")";
}

} // namespace
