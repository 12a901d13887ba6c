#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The bytes of a stream (a pipe, a FIFO, a character device, or any file read
// from where it stands), read to its end into one block of memory. The block
// grows by remapping, never by copying, so that a recording of any length
// costs one read of each byte; past its first block, a thread of its own
// faults in the pages ahead of the reads, so that the kernel's zeroing of
// fresh memory runs beside them instead of between them.
class TarnStreamBuffer
{
public:
    TarnStreamBuffer() = default;
    ~TarnStreamBuffer();

    TarnStreamBuffer(const TarnStreamBuffer &) = delete;
    TarnStreamBuffer &operator=(const TarnStreamBuffer &) = delete;

    // Reads fd (left open) until it ends. name is used in messages. More than
    // maxBytes (0: no limit) throws TARN_ERROR_OUT_OF_MEMORY; a read error
    // TARN_ERROR_IO. cancelled is asked between reads and while the stream is
    // idle, a few times a second at least; true throws TARN_ERROR_CANCELLED.
    void ReadAll(int fd, const std::string &name, std::uint64_t maxBytes = 0,
                 const std::function<bool()> &cancelled = {});

    const std::uint8_t *Bytes() const { return bytes; }
    std::uint64_t Size() const { return size; }

private:
    class Prefaulter;

    // Room for at least `wanted` bytes in all.
    void Grow(std::uint64_t wanted, Prefaulter *prefaulter);

    std::uint8_t *bytes = nullptr;
    std::uint64_t size = 0;
    std::uint64_t capacity = 0;
};
