#pragma once

#include <cstddef>
#include <cstdint>

// Where the frames of a computation come from. TarnSpectrumEngine takes them
// batch by batch, in frame order, alternating between two buffers so that one
// batch is read while the one before is transformed. A batch is read in parts
// (tasks of their own, run at once on any threads), then handed over by
// Frames on the computing thread.
class TarnFrameSource
{
public:
    virtual ~TarnFrameSource() = default;

    // Called once on the computing thread before anything is read, with the
    // most frames a batch holds and the buffers (1 or 2) used.
    virtual void Reserve(std::size_t, int) {}
    // The parts the reading of count frames is split in (0: nothing to read).
    virtual std::size_t Parts(std::size_t count) const = 0;
    // Reads part `part` of Parts(count) of frames [first, first + count)
    // into buffer. Errors are kept for Frames.
    virtual void Read(std::int64_t first, std::size_t count, int buffer, std::size_t part) = 0;
    // After every part was read: the bytes of the frames, one after the
    // other, valid until the next batch is read into the same buffer. Throws
    // TarnError when they cannot be had.
    virtual const std::uint8_t *Frames(std::int64_t first, std::size_t count, int buffer) = 0;
};
