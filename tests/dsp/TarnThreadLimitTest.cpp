// TARNSCOPE_THREADS is read once, when the pool starts: a program of its own
// that sets it before anything computes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "dsp/TarnThreadPool.h"

namespace {

TEST(ThreadLimit, EnvironmentCapsThePoolCallerIncluded)
{
    ASSERT_EQ(setenv("TARNSCOPE_THREADS", "2", 1), 0);
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    TarnThreadPool &pool = TarnThreadPool::Instance();
    EXPECT_EQ(pool.Capacity(), std::min(cores, 2));
    EXPECT_EQ(pool.Participants(0), pool.Capacity());
    EXPECT_EQ(pool.Participants(64), pool.Capacity());
}

} // namespace
