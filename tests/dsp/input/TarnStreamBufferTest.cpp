// A stream read to its end: every byte where it was written, whether the
// stream ends before the buffer's first block or long after it, when the
// pages ahead of the reads are faulted in on a thread of their own while the
// block is remapped under them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/input/TarnStreamBuffer.h"

namespace {

// A byte that differs from its neighbours and from zero almost everywhere,
// so that a block lost, repeated or zeroed on a move shows.
std::uint8_t PatternByte(std::uint64_t index)
{
    return static_cast<std::uint8_t>(((index + 1) * 2654435761u) >> 13);
}

// Reads `total` bytes of the pattern through a pipe, written in pieces of an
// odd size that straddle every read and block boundary.
std::vector<std::uint8_t> ReadThroughPipe(std::uint64_t total, TarnStreamBuffer &buffer)
{
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        std::vector<std::uint8_t> piece(65537);
        for (std::uint64_t at = 0; at < total;) {
            const std::uint64_t length = std::min<std::uint64_t>(piece.size(), total - at);
            for (std::uint64_t i = 0; i < length; ++i)
                piece[i] = PatternByte(at + i);
            for (std::uint64_t done = 0; done < length;) {
                const ssize_t wrote = ::write(ends[1], piece.data() + done, length - done);
                if (wrote <= 0)
                    break;
                done += static_cast<std::uint64_t>(wrote);
            }
            at += length;
        }
        ::close(ends[1]);
    });
    buffer.ReadAll(ends[0], "the pipe");
    writer.join();
    ::close(ends[0]);
    return std::vector<std::uint8_t>(buffer.Bytes(), buffer.Bytes() + buffer.Size());
}

TEST(StreamBuffer, KeepsEveryByteOfStreamsOfAnyLength)
{
    constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
    // Empty; one byte; up to and just past 4 MiB, where the faulting in
    // starts; 70 MiB, over several remappings of the block.
    const std::uint64_t sizes[] = {0, 1, 4 * kMiB, 4 * kMiB + 1, 70 * kMiB + 3};
    for (const std::uint64_t size : sizes) {
        TarnStreamBuffer buffer;
        const std::vector<std::uint8_t> bytes = ReadThroughPipe(size, buffer);
        ASSERT_EQ(bytes.size(), size) << "bytes read of a stream of " << size;
        std::uint64_t wrong = 0, first = size;
        for (std::uint64_t i = 0; i < size; ++i)
            if (bytes[i] != PatternByte(i) && wrong++ == 0)
                first = i;
        EXPECT_EQ(wrong, 0u) << "of a stream of " << size << " bytes, the first wrong one at " << first;
    }
}

} // namespace
