#include "dsp/spectrum/TarnThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

struct TarnThreadPool::Loop
{
    const std::function<void(std::size_t, int)> *body = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    int seatsLeft = 0; // helpers that may still join; guarded by the pool's mutex
    int nextSlot = 1;
    std::atomic<int> running{0}; // raised under the pool's mutex only
    std::exception_ptr error;
};

namespace {

// How long a thread spins for new work, or for a loop's end, before it sleeps.
constexpr std::chrono::microseconds kSpin(200);

// Spins until done() or kSpin has passed; returns done().
template <typename Done>
bool SpinUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0;; ++i) {
        if (done())
            return true;
        TarnThreadPool::Relax();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until)
            return done();
    }
}

// TARNSCOPE_THREADS as a count of at least 1, saturated at INT_MAX, or 0 when
// unset or empty. Anything but decimal digits of a positive number is refused
// with one line on stderr, and counts as unset.
int EnvironmentLimit(int cores)
{
    const char *text = std::getenv("TARNSCOPE_THREADS");
    if (text == nullptr || *text == '\0')
        return 0;
    long long value = 0;
    const char *c = text;
    for (; *c >= '0' && *c <= '9'; ++c)
        value = std::min<long long>(value * 10 + (*c - '0'), INT_MAX);
    if (*c == '\0' && value > 0)
        return static_cast<int>(value);
    // Quoted with control characters escaped, and cut short: one line.
    std::string shown;
    for (c = text; *c != '\0' && shown.size() < 64; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += "0123456789abcdef"[byte >> 4];
            shown += "0123456789abcdef"[byte & 15];
        } else {
            shown += *c;
        }
    }
    if (*c != '\0')
        shown += "...";
    std::fprintf(stderr, "tarnscope: TARNSCOPE_THREADS '%s' is not a positive integer; using all %d cores\n",
                 shown.c_str(), cores);
    return 0;
}

} // namespace

TarnThreadPool &TarnThreadPool::Instance()
{
    // Never destroyed: computations may still run during static destruction,
    // and its threads only ever wait on its own members.
    static TarnThreadPool *const pool = [] {
        int cores = static_cast<int>(std::thread::hardware_concurrency());
        if (cores < 1)
            cores = 1;
        // A limit above the cores leaves them all: no more threads than cores.
        const int limit = EnvironmentLimit(cores);
        if (limit > 0)
            cores = std::min(cores, limit);
        return new TarnThreadPool(cores - 1);
    }();
    return *pool;
}

TarnThreadPool::TarnThreadPool(int threads) : capacity(threads + 1) {}

int TarnThreadPool::Participants(int requested) const
{
    return requested > 0 ? std::min(requested, Capacity()) : Capacity();
}

void TarnThreadPool::Run(Loop &loop, int slot)
{
    for (;;) {
        if (loop.failed.load(std::memory_order_relaxed))
            return;
        const std::size_t index = loop.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= loop.count)
            return;
        try {
            (*loop.body)(index, slot);
        } catch (...) {
            // The first error wins; the pool's mutex orders it before the join.
            if (!loop.failed.exchange(true))
                loop.error = std::current_exception();
            return;
        }
    }
}

void TarnThreadPool::Work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (open.empty()) {
            lock.unlock();
            SpinUntil([this] { return openCount.load(std::memory_order_relaxed) != 0; });
            lock.lock();
            wake.wait(lock, [this] { return !open.empty(); });
        }
        Loop *loop = open.front();
        const int slot = loop->nextSlot++;
        loop->running.fetch_add(1, std::memory_order_relaxed);
        if (--loop->seatsLeft == 0) {
            open.pop_front();
            openCount.store(open.size(), std::memory_order_relaxed);
        }
        lock.unlock();
        Run(*loop, slot);
        // The caller may return, and the loop end, as soon as this reaches 0.
        if (loop->running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            lock.lock();
            finished.notify_all();
        } else {
            lock.lock();
        }
    }
}

void TarnThreadPool::ParallelFor(std::size_t count, int participants,
                                 const std::function<void(std::size_t, int)> &body)
{
    participants = std::min(participants, Capacity());
    if (participants <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            body(i, 0);
        return;
    }
    Loop loop;
    loop.body = &body;
    loop.count = count;
    const int seats = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(participants - 1), count - 1));
    loop.seatsLeft = seats;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // A process whose loops are short never starts threads it cannot use.
        while (workers.size() < static_cast<std::size_t>(seats))
            workers.emplace_back([this] { Work(); });
        open.push_back(&loop);
        openCount.store(open.size(), std::memory_order_relaxed);
    }
    if (seats == 1)
        wake.notify_one();
    else
        wake.notify_all();
    Run(loop, 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Seats no worker took are withdrawn; then wait for those that did.
        if (loop.seatsLeft > 0) {
            open.erase(std::find(open.begin(), open.end(), &loop));
            openCount.store(open.size(), std::memory_order_relaxed);
            loop.seatsLeft = 0;
        }
        const auto ended = [&loop] { return loop.running.load(std::memory_order_acquire) == 0; };
        if (!ended()) {
            lock.unlock();
            SpinUntil(ended);
            lock.lock();
            finished.wait(lock, ended);
        }
    }
    if (loop.error)
        std::rethrow_exception(loop.error);
}
