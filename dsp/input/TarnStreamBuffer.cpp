#include "dsp/input/TarnStreamBuffer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dsp/core/TarnError.h"

namespace {

// The first block, and the most one read asks for.
constexpr std::uint64_t kFirstBytes = std::uint64_t(1) << 22;
constexpr std::uint64_t kReadBytes = std::uint64_t(1) << 24;
// A pipe's buffer, asked for so that a writer is not woken every 64 KiB.
constexpr int kPipeBytes = 1 << 20;
// How long a read waits for an idle stream before asking whether to stop.
constexpr int kIdleMilliseconds = 100;

} // namespace

TarnStreamBuffer::~TarnStreamBuffer()
{
    if (bytes != nullptr)
        ::munmap(bytes, capacity);
}

void TarnStreamBuffer::Grow(std::uint64_t wanted)
{
    if (wanted <= capacity)
        return;
    const std::uint64_t next = std::max(wanted, std::max(kFirstBytes, 2 * capacity));
    void *block = bytes == nullptr
                      ? ::mmap(nullptr, next, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(bytes, capacity, next, MREMAP_MAYMOVE);
    if (block == MAP_FAILED)
        throw TarnError(TARN_ERROR_OUT_OF_MEMORY, "out of memory after " + std::to_string(size) + " bytes of the stream");
    // Fewer page faults for a long recording; a hint only.
    ::madvise(block, next, MADV_HUGEPAGE);
    bytes = static_cast<std::uint8_t *>(block);
    capacity = next;
}

void TarnStreamBuffer::ReadAll(int fd, const std::string &name, std::uint64_t maxBytes,
                               const std::function<bool()> &cancelled)
{
#ifdef F_SETPIPE_SZ
    // Fails for anything that is not a pipe, or above the system's limit: a hint only.
    ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#endif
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
        Grow(size + wanted);
        const ssize_t got = ::read(fd, bytes + size, static_cast<std::size_t>(std::min(wanted, capacity - size)));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            throw TarnError(TARN_ERROR_IO, "cannot read " + name + ": " + std::strerror(errno));
        if (got == 0)
            return;
        size += static_cast<std::uint64_t>(got);
    }
}
