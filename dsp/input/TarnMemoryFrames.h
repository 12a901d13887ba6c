#pragma once

#include "dsp/input/TarnFrameSource.h"

// Frames straight from memory the caller holds, without a copy.
class TarnMemoryFrames : public TarnFrameSource
{
public:
    // The frames start at first, each strideBytes after the one before; the
    // caller has checked that every frame asked for lies in its memory.
    TarnMemoryFrames(const std::uint8_t *first, std::size_t strideBytes) : first(first), strideBytes(strideBytes) {}

    std::size_t Parts(std::size_t) const override { return 0; }
    void Read(std::int64_t, std::size_t, int, std::size_t) override {}
    const std::uint8_t *Frames(std::int64_t frame, std::size_t count, int buffer) override;
    bool ReadsDirect() const override { return true; }
    const std::uint8_t *ReadDirect(std::int64_t frame, std::size_t count, std::uint8_t *into) override;

private:
    const std::uint8_t *first;
    std::size_t strideBytes;
};
