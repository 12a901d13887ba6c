/*
 * Runs ParallelFor on the process-wide pool from several threads at once and uses per-index and
 * per-slot counters to see that work is neither lost, repeated nor run twice in one slot. It then
 * throws from inside a job and submits another to the same pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dsp/spectrum/TarnThreadPool.h"

namespace {

// Every index runs once, each slot on one thread at a time, and the limit on
// participants holds; several callers share the pool at once.
TEST(ThreadPool, RunsEveryIndexOnceWithinTheSlotLimit)
{
    TarnThreadPool &pool = TarnThreadPool::Instance();
    const auto run = [&pool](int participants) {
        std::vector<std::atomic<int>> hits(1000);
        std::vector<std::atomic<int>> inSlot(static_cast<std::size_t>(pool.Capacity()));
        std::atomic<bool> shared{false}, outOfRange{false};
        pool.ParallelFor(hits.size(), participants, [&](std::size_t i, int slot) {
            // The bound is the request clamped to the capacity and never below one. Returning here
            // also keeps a bad slot from indexing past inSlot, which has one counter per unit of
            // capacity.
            if (slot < 0 || slot >= std::max(1, std::min(participants, pool.Capacity()))) {
                outOfRange = true;
                return;
            }
            // fetch_add gives the previous count, so a non-zero result means another call is still
            // between this line and its fetch_sub.
            if (inSlot[static_cast<std::size_t>(slot)].fetch_add(1) != 0)
                shared = true;
            hits[i].fetch_add(1);
            inSlot[static_cast<std::size_t>(slot)].fetch_sub(1);
        });
        for (const auto &h : hits)
            EXPECT_EQ(h.load(), 1);
        EXPECT_FALSE(shared) << "two threads used one slot at once";
        EXPECT_FALSE(outOfRange) << "a slot beyond the participants";
    };
    std::vector<std::thread> callers;
    for (int participants : {1, 2, 3, 1000})
        callers.emplace_back([&run, participants] { run(participants); });
    // The threads hold a reference to run, so they must finish before it goes out of scope.
    for (std::thread &t : callers)
        t.join();
    // A request of 0 means the full capacity.
    EXPECT_EQ(pool.Participants(0), pool.Capacity());
    EXPECT_EQ(pool.Participants(1), 1);
    EXPECT_EQ(pool.Participants(1 << 30), pool.Capacity());
}

TEST(ThreadPool, RethrowsTheFirstErrorAndStaysUsable)
{
    TarnThreadPool &pool = TarnThreadPool::Instance();
    EXPECT_THROW(pool.ParallelFor(100, 0 + pool.Capacity(),
                                  [](std::size_t i, int) {
                                      if (i == 17)
                                          throw std::runtime_error("seventeen");
                                  }),
                 std::runtime_error);
    std::atomic<int> count{0};
    pool.ParallelFor(50, pool.Capacity(), [&count](std::size_t, int) { ++count; });
    EXPECT_EQ(count.load(), 50);
}

} // namespace
