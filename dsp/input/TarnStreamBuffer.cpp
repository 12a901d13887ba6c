#include "dsp/input/TarnStreamBuffer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "dsp/core/TarnError.h"

namespace {

// The first block, and the most one read asks for.
constexpr std::uint64_t kFirstBytes = std::uint64_t(1) << 22;
constexpr std::uint64_t kReadBytes = std::uint64_t(1) << 24;
// A pipe's buffer, asked for so that a writer is not woken every 64 KiB.
constexpr int kPipeBytes = 1 << 20;
// How long a read waits for an idle stream before asking whether to stop.
constexpr int kIdleMilliseconds = 100;
// Pages faulted in ahead of the reads: at most this far beyond them, this
// much at a time (two huge pages).
constexpr std::uint64_t kAheadBytes = std::uint64_t(1) << 25;
constexpr std::uint64_t kPrefaultStep = std::uint64_t(1) << 22;

} // namespace

// Faults in the block's pages ahead of the reads with MADV_POPULATE_WRITE,
// which leaves what a page holds as it is, so that a read finds its pages
// there. A hint only: on a kernel without it (before Linux 5.14), or short
// of memory, it stops.
class TarnStreamBuffer::Prefaulter
{
public:
    Prefaulter(std::uint8_t *block, std::uint64_t capacity) : block(block), capacity(capacity)
    {
        worker = std::thread([this] { Run(); });
    }

    ~Prefaulter()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }

    // The reads have reached `read` bytes of the block.
    void Advance(std::uint64_t read)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        target = std::min(capacity, read + kAheadBytes) / page * page;
        if (next < target && !busy)
            changed.notify_all();
    }

    // Before the block moves: waits for the pages being faulted in, and
    // faults in none until Moved.
    void Pause()
    {
        std::unique_lock<std::mutex> lock(mutex);
        paused = true;
        changed.wait(lock, [this] { return !busy; });
    }

    void Moved(std::uint8_t *movedBlock, std::uint64_t movedCapacity)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            block = movedBlock;
            capacity = movedCapacity;
            paused = false;
        }
        changed.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || (!paused && !failed && next < target); });
            if (stopping)
                return;
            std::uint8_t *const start = block + next;
            const std::uint64_t length = std::min(kPrefaultStep, target - next);
            busy = true;
            lock.unlock();
#ifdef MADV_POPULATE_WRITE
            const bool faulted = ::madvise(start, length, MADV_POPULATE_WRITE) == 0;
#else
            const bool faulted = false;
#endif
            lock.lock();
            busy = false;
            failed = !faulted;
            next += length;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::uint8_t *block;
    std::uint64_t capacity;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t next = 0;   // the pages from next up to target are yet to be faulted in
    std::uint64_t target = 0;
    bool paused = false, busy = false, failed = false, stopping = false;
    std::thread worker;
};

TarnStreamBuffer::~TarnStreamBuffer()
{
    if (bytes != nullptr)
        ::munmap(bytes, capacity);
}

void TarnStreamBuffer::Grow(std::uint64_t wanted, Prefaulter *prefaulter)
{
    if (wanted <= capacity)
        return;
    const std::uint64_t next = std::max(wanted, std::max(kFirstBytes, 2 * capacity));
    if (prefaulter)
        prefaulter->Pause();
    void *block = bytes == nullptr
                      ? ::mmap(nullptr, next, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(bytes, capacity, next, MREMAP_MAYMOVE);
    if (block == MAP_FAILED)
        throw TarnError(TARN_ERROR_OUT_OF_MEMORY, "out of memory after " + std::to_string(size) + " bytes of the stream");
    // Fewer page faults for a long recording; a hint only.
    ::madvise(block, next, MADV_HUGEPAGE);
    bytes = static_cast<std::uint8_t *>(block);
    capacity = next;
    if (prefaulter)
        prefaulter->Moved(bytes, capacity);
}

void TarnStreamBuffer::ReadAll(int fd, const std::string &name, std::uint64_t maxBytes,
                               const std::function<bool()> &cancelled)
{
#ifdef F_SETPIPE_SZ
    // Fails for anything that is not a pipe, or above the system's limit: a hint only.
    ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#endif
    // Started once the stream outgrows its first block: a short one costs
    // no thread.
    std::unique_ptr<Prefaulter> prefaulter;
    const auto stop = [&] {
        if (cancelled && cancelled())
            throw TarnError(TARN_ERROR_CANCELLED, "cancelled after " + std::to_string(size) + " bytes of " + name);
    };
    for (;;) {
        stop();
        struct pollfd ready = {fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kIdleMilliseconds);
        if (polled < 0 && errno != EINTR)
            throw TarnError(TARN_ERROR_IO, "cannot read " + name + ": " + std::strerror(errno));
        if (polled <= 0)
            continue;
        if (maxBytes != 0 && size >= maxBytes) {
            // One byte more tells a stream that ends here from a longer one.
            std::uint8_t probe;
            const ssize_t got = ::read(fd, &probe, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                return;
            throw TarnError(TARN_ERROR_OUT_OF_MEMORY, name + " holds more than the " + std::to_string(maxBytes) +
                                                          " bytes a stream may take in memory");
        }
        std::uint64_t wanted = kReadBytes;
        if (maxBytes != 0)
            wanted = std::min(wanted, maxBytes - size);
        Grow(size + wanted, prefaulter.get());
        const ssize_t got = ::read(fd, bytes + size, static_cast<std::size_t>(std::min(wanted, capacity - size)));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            throw TarnError(TARN_ERROR_IO, "cannot read " + name + ": " + std::strerror(errno));
        if (got == 0)
            return;
        size += static_cast<std::uint64_t>(got);
        if (!prefaulter && size > kFirstBytes) {
            try {
                prefaulter.reset(new Prefaulter(bytes, capacity));
            } catch (const std::system_error &) {
                // No thread to spare: the reads fault the pages in themselves.
            }
        }
        if (prefaulter)
            prefaulter->Advance(size);
    }
}
