#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/TarnFrameSource.h"

// Frames read from an open file descriptor, from its current position on,
// one batch per read.
class TarnFileFrames : public TarnFrameSource
{
public:
    enum class AtEnd {
        // A read that comes short throws TARN_ERROR_SHORT_INPUT (the file
        // shrank, or the caller asked for more than it holds).
        Fail,
        // CalcFFT's reading: the rest of a partial frame keeps the bytes of
        // the frame before (zeros before the first), and every frame after it
        // repeats it.
        RepeatLastFrame,
    };

    // Takes ownership of fd. name is used in messages only.
    TarnFileFrames(int fd, std::string name, std::size_t frameBytes, AtEnd atEnd);
    ~TarnFileFrames() override;

    TarnFileFrames(const TarnFileFrames &) = delete;
    TarnFileFrames &operator=(const TarnFileFrames &) = delete;

    const std::uint8_t *Load(std::int64_t first, std::size_t count, int buffer) override;
    void Reserve(std::size_t count, int buffers) override;

private:
    // Reads until bytes are read, the file ends or a read fails; the bytes read.
    std::size_t ReadFully(std::uint8_t *to, std::size_t bytes);

    int fd;
    std::string name;
    std::size_t frameBytes;
    AtEnd atEnd;
    std::vector<std::uint8_t> buffers[2];
    // RepeatLastFrame: the frame buffer of the sequential definition, the last
    // frame read; once the file has ended, every further frame.
    std::vector<std::uint8_t> frame;
    bool ended = false;
};
