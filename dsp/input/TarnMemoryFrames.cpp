/*
 * Serves frames as pointers into the caller's memory, computed from the frame number and the
 * stride.
 */
#include "dsp/input/TarnMemoryFrames.h"

const std::uint8_t *TarnMemoryFrames::Frames(std::int64_t frame, std::size_t, int)
{
    return first + static_cast<std::size_t>(frame) * strideBytes;
}

const std::uint8_t *TarnMemoryFrames::ReadDirect(std::int64_t frame, std::size_t count, std::uint8_t *)
{
    return Frames(frame, count, 0);
}
