/*
 * Reads frames from a file descriptor, either in batches held in up to two buffers or straight
 * into the caller's memory. Reserve sizes the buffers, Read fills one part of a batch and keeps
 * its byte count and errno, and Frames then joins the parts' results: a short batch becomes an
 * exception or repeated frames, depending on atEnd. Both ways of reading go through ReadAt for the
 * system calls.
 */
#include "dsp/input/TarnFileFrames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dsp/core/TarnError.h"

namespace {

// Reads of about this many bytes make a part.
constexpr std::size_t kPartBytes = std::size_t(1) << 20;

} // namespace

TarnFileFrames::TarnFileFrames(int fd, std::string name, std::uint64_t offset, std::size_t frameBytes, AtEnd atEnd,
                               std::size_t strideBytes, Known known)
    : fd(fd), name(std::move(name)), offset(offset), frameBytes(frameBytes), atEnd(atEnd),
      strideBytes(strideBytes != 0 ? strideBytes : frameBytes)
{
    struct stat status;
    // A failed fstat counts as not regular, so the input is then read in sequence.
    positional = known == Known::RegularFile || (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode));
}

TarnFileFrames::~TarnFileFrames()
{
    ::close(fd);
}

void TarnFileFrames::Reserve(std::size_t count, int used)
{
    for (int b = 0; b < used && b < 2; ++b) {
        // Read into before it is used: no zeros first.
        batches[b].bytes.reset(new std::uint8_t[Span(count)]);
        batches[b].got.resize(Parts(count));
        batches[b].error.resize(Parts(count));
    }
    // These zeros fill the missing bytes when the input ends inside its very first frame.
    if (atEnd == AtEnd::RepeatLastFrame)
        frame.assign(frameBytes, 0);
}

std::size_t TarnFileFrames::Parts(std::size_t count) const
{
    // read() moves one shared file position, so parts of a pipe could not be read side by side.
    if (!positional)
        return 1;
    // Rounds to the nearest whole number of parts: 2.75 MiB gives 3, 1.25 MiB gives 1.
    return std::max<std::size_t>(1, (Span(count) + kPartBytes / 2) / kPartBytes);
}

std::size_t TarnFileFrames::Span(std::size_t count) const
{
    return count == 0 ? 0 : (count - 1) * strideBytes + frameBytes;
}

void TarnFileFrames::PartRange(std::size_t count, std::size_t part, std::size_t &from, std::size_t &to) const
{
    const std::size_t bytes = Span(count);
    const std::size_t parts = Parts(count);
    from = bytes / parts * part;
    // The last part takes the remainder: 10 bytes in 3 parts are [0, 3), [3, 6) and [6, 10).
    to = part + 1 == parts ? bytes : bytes / parts * (part + 1);
}

std::size_t TarnFileFrames::ReadAt(std::uint64_t at, std::size_t bytes, std::uint8_t *into, int &error)
{
    error = 0;
    std::size_t done = 0;
    while (done < bytes) {
        const std::size_t wanted = bytes - done;
        // pread leaves the file position alone, which lets parts run at once on one descriptor.
        const ssize_t got = positional ? ::pread(fd, into + done, wanted, static_cast<off_t>(at + done))
                                       : ::read(fd, into + done, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        // End of file leaves error at 0, which is how Fail tells a short input from a failed read.
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void TarnFileFrames::Fail(int error) const
{
    if (error != 0)
        throw TarnError(TARN_ERROR_IO, "cannot read " + name + ": " + std::strerror(error));
    throw TarnError(TARN_ERROR_SHORT_INPUT, name + " ended before the frames asked for: it shrank while it was read");
}

void TarnFileFrames::Read(std::int64_t first, std::size_t count, int buffer, std::size_t part)
{
    Batch &batch = batches[buffer];
    // Cleared before the early return, so that no result of an earlier batch in this buffer
    // remains.
    batch.got[part] = 0;
    batch.error[part] = 0;
    if (ended.load(std::memory_order_relaxed))
        return;
    std::size_t from, to;
    PartRange(count, part, from, to);
    const std::uint64_t at = offset + static_cast<std::uint64_t>(first) * strideBytes + from;
    batch.got[part] = ReadAt(at, to - from, batch.bytes.get() + from, batch.error[part]);
}

bool TarnFileFrames::ReadsDirect() const
{
    return positional && atEnd == AtEnd::Fail && strideBytes == frameBytes;
}

const std::uint8_t *TarnFileFrames::ReadDirect(std::int64_t first, std::size_t count, std::uint8_t *into)
{
    const std::size_t bytes = count * frameBytes;
    int error = 0;
    if (ReadAt(offset + static_cast<std::uint64_t>(first) * frameBytes, bytes, into, error) != bytes)
        Fail(error);
    return into;
}

const std::uint8_t *TarnFileFrames::Frames(std::int64_t, std::size_t count, int buffer)
{
    Batch &batch = batches[buffer];
    const std::size_t parts = Parts(count);
    // The bytes read before the first part that came short.
    std::size_t got = 0;
    int error = 0;
    for (std::size_t part = 0; part < parts && !ended.load(std::memory_order_relaxed); ++part) {
        std::size_t from, to;
        PartRange(count, part, from, to);
        got += batch.got[part];
        error = batch.error[part];
        // Bytes after a gap do not count, even if a later part was read in full.
        if (batch.got[part] < to - from)
            break;
    }
    if (atEnd == AtEnd::Fail) {
        if (error != 0 || got != Span(count))
            Fail(error);
        return batch.bytes.get();
    }

    std::uint8_t *bytes = batch.bytes.get();
    std::size_t whole = 0;
    if (!ended.load(std::memory_order_relaxed)) {
        whole = got / frameBytes;
        // With 4-byte frames, count 4 and got 10, whole is 2: frame takes frame 1, then the 2
        // leftover bytes over its start, and is copied into frames 2 and 3.
        if (whole > 0)
            std::memcpy(frame.data(), bytes + (whole - 1) * frameBytes, frameBytes);
        if (whole < count) {
            ended.store(true, std::memory_order_relaxed);
            std::memcpy(frame.data(), bytes + whole * frameBytes, got - whole * frameBytes);
        }
    }
    for (std::size_t f = whole; f < count; ++f)
        std::memcpy(bytes + f * frameBytes, frame.data(), frameBytes);
    return bytes;
}
