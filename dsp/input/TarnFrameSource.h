#pragma once

#include <cstddef>
#include <cstdint>

// Where the frames of a computation come from. TarnSpectrumEngine takes them
// batch by batch, in frame order: where ReadsDirect holds, a group at a time
// by the task that computes them; otherwise alternating between two buffers,
// so that one batch is read while the one before is transformed, each batch
// read in parts (tasks of their own, run at once on any threads) and handed
// over by Frames, batch after batch, one call at a time, on any thread.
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
    // After every part was read, and after the batch before's: the bytes of
    // the frames, one after the other, valid until the next batch is read
    // into the same buffer. Throws TarnError when they cannot be had.
    virtual const std::uint8_t *Frames(std::int64_t first, std::size_t count, int buffer) = 0;

    // Whether frames may instead be had one group at a time by the task that
    // computes them, with ReadDirect: from memory, or from a file whose every
    // short read is an error.
    virtual bool ReadsDirect() const { return false; }
    // Frames [first, first + count), each strideBytes after the one before:
    // read into `into` (room for the frames' bytes) or found in memory; on
    // any thread, several at once. Throws TarnError when they cannot be had.
    virtual const std::uint8_t *ReadDirect(std::int64_t first, std::size_t count, std::uint8_t *into);
    // The room ReadDirect needs at `into` for count frames (0: none).
    virtual std::size_t DirectRoom(std::size_t) const { return 0; }
};
