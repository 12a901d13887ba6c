#pragma once

#include "dsp/TarnFrameSource.h"

// Frames straight from memory the caller holds, without a copy.
class TarnMemoryFrames : public TarnFrameSource
{
public:
    // The frames start at first and are frameBytes long; the caller has
    // checked that every frame asked for lies in its memory.
    TarnMemoryFrames(const std::uint8_t *first, std::size_t frameBytes) : first(first), frameBytes(frameBytes) {}

    const std::uint8_t *Load(std::int64_t frame, std::size_t count, int buffer) override;

private:
    const std::uint8_t *first;
    std::size_t frameBytes;
};
