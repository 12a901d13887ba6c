/*
 * Reads a descriptor strictly forward into batches of fixed-size frames; the requested first index
 * is ignored, so batches must be loaded in order. A returned pointer holds until its buffer is
 * loaded again or resized. Short input either throws or is padded from a saved frame that carries
 * over between batches.
 */
#include "dsp/TarnFileFrames.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dsp/TarnError.h"

TarnFileFrames::TarnFileFrames(int fd, std::string name, std::size_t frameBytes, AtEnd atEnd)
    : fd(fd), name(std::move(name)), frameBytes(frameBytes), atEnd(atEnd)
{
}

TarnFileFrames::~TarnFileFrames()
{
    ::close(fd);
}

std::size_t TarnFileFrames::ReadFully(std::uint8_t *to, std::size_t bytes)
{
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::read(fd, to + done, bytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Under RepeatLastFrame a read error counts as the end of the file, so the batch is
        // padded.
        if (got < 0 && atEnd == AtEnd::Fail)
            throw TarnError(TARN_ERROR_IO, "cannot read " + name + ": " + std::strerror(errno));
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void TarnFileFrames::Reserve(std::size_t count, int used)
{
    for (int b = 0; b < used && b < 2; ++b)
        buffers[b].resize(count * frameBytes);
    if (atEnd == AtEnd::RepeatLastFrame)
        frame.assign(frameBytes, 0);
}

const std::uint8_t *TarnFileFrames::Load(std::int64_t, std::size_t count, int buffer)
{
    std::vector<std::uint8_t> &block = buffers[buffer];
    const std::size_t wanted = count * frameBytes;
    if (block.size() < wanted)
        block.resize(wanted);
    if (atEnd == AtEnd::Fail) {
        if (ReadFully(block.data(), wanted) != wanted)
            throw TarnError(TARN_ERROR_SHORT_INPUT, name + " ended before the frames asked for: it shrank while it was read");
        return block.data();
    }

    if (frame.empty())
        frame.assign(frameBytes, 0);
    std::size_t whole = 0;
    if (!ended) {
        const std::size_t got = ReadFully(block.data(), wanted);
        whole = got / frameBytes;
        if (whole > 0)
            std::memcpy(frame.data(), block.data() + (whole - 1) * frameBytes, frameBytes);
        if (whole < count) {
            ended = true;
            // Overlays the partial frame on the last whole one, which must be saved first. With
            // 8-byte frames, count 4 and 20 bytes read, whole is 2: bytes 16 to 19 replace the
            // first half of saved frame 1, and the result fills frames 2 and 3.
            std::memcpy(frame.data(), block.data() + whole * frameBytes, got - whole * frameBytes);
        }
    }
    for (std::size_t f = whole; f < count; ++f)
        std::memcpy(block.data() + f * frameBytes, frame.data(), frameBytes);
    return block.data();
}
