/*
 * Runs roundTickStep over a table of inputs: 10 yields itself, while exact twos and fives drop a
 * step, so 20 gives 10 where 21 gives 20, and 50 gives 20.
 */
#include <gtest/gtest.h>

#include <climits>

#include "view/TarnTickStep.h"

namespace {

TEST(RoundTickStepTest, RoundsDownToOneTwoOrFiveTimesAPowerOfTen)
{
    struct Case { int a; int step; };
    const Case cases[] = {
        {0, 0},    {1, 1},   {2, 1},   {3, 2},    {5, 2},    {6, 5},      {10, 10},     {16, 10},
        {20, 10},  {21, 20}, {25, 20}, {50, 20},  {51, 50},  {99, 50},    {1200000, 1000000},
        {-25, 10}, {-1, 1},  {INT_MAX, 2000000000}, {INT_MIN, 1000000000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundTickStep(c.a), c.step) << "roundTickStep(" << c.a << ")";
}

} // namespace
