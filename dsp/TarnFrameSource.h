#pragma once

#include <cstddef>
#include <cstdint>

// Where the frames of a computation come from. TarnSpectrumEngine asks for
// them batch by batch, in frame order, one request at a time, alternating
// between two buffers so that one batch can be read while the previous one is
// transformed.
class TarnFrameSource
{
public:
    virtual ~TarnFrameSource() = default;

    // The bytes of frames [first, first + count), one frame after the other,
    // valid until the next Load into the same buffer (0 or 1). Throws
    // TarnError when they cannot be had.
    virtual const std::uint8_t *Load(std::int64_t first, std::size_t count, int buffer) = 0;
    // Called once on the computing thread before the first Load, with the
    // largest count Load will be asked for and the buffers it will use.
    virtual void Reserve(std::size_t, int) {}
};
