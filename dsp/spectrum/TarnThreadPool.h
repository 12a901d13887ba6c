#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The process-wide worker threads every computation shares, so that many
// concurrent calls do not start threads of their own. A parallel loop hands
// out its indices from one counter to the calling thread and to the workers
// that join it; the caller always takes part, so a loop finishes even when
// every worker is busy elsewhere. Between loops a worker, and a caller
// waiting for the last of its helpers, spins for a short while before it
// sleeps: a computation posts loops back to back, and waking a sleeping
// thread costs more than most loops' tail.
class TarnThreadPool
{
public:
    // The pool, made on first use with room for one thread fewer than the
    // cores (TARNSCOPE_THREADS, read then, caps the cores counted; a value
    // that is not a positive integer is reported on stderr and ignored). Its
    // threads start as loops first want them. Never destroyed.
    static TarnThreadPool &Instance();

    // Threads a loop may use at most: the workers plus the caller.
    int Capacity() const { return capacity; }
    // Capacity capped by a request's thread limit (0: no limit).
    int Participants(int requested) const;

    // Runs body(index, slot) for every index in [0, count), on at most
    // `participants` threads; slot is in [0, participants) and no two threads
    // of one loop share it. Returns when all are done; rethrows the first
    // exception a body threw (the remaining indices are then skipped).
    void ParallelFor(std::size_t count, int participants, const std::function<void(std::size_t, int)> &body);

    // One pause of a spinning thread.
    static void Relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    TarnThreadPool(const TarnThreadPool &) = delete;
    TarnThreadPool &operator=(const TarnThreadPool &) = delete;

private:
    struct Loop;

    explicit TarnThreadPool(int threads);
    void Work();
    static void Run(Loop &loop, int slot);

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Loop *> open;
    std::atomic<std::size_t> openCount{0}; // open.size(), for spinning without the mutex
    const int capacity;
    std::vector<std::thread> workers; // those started so far; guarded by mutex
};
