#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/input/TarnFrameSource.h"

// Frames read from an open file. A regular file is read at positions, each
// batch in parts of about a MiB on several threads at once; anything else
// (a pipe) one read after the other from where it stands.
class TarnFileFrames : public TarnFrameSource
{
public:
    enum class AtEnd {
        // A read that comes short throws TARN_ERROR_SHORT_INPUT (the file
        // shrank, or the caller asked for more than it holds).
        Fail,
        // CalcFFT's reading: the rest of a partial frame keeps the bytes of
        // the frame before (zeros before the first), and every frame after it
        // repeats it. The file ends where the first part of a batch comes short.
        RepeatLastFrame,
    };

    // What the caller knows of fd already.
    enum class Known {
        Nothing,     // fstat tells whether it is a regular file
        RegularFile, // it is one: no fstat
    };

    // Takes ownership of fd; the first frame starts at byte offset of a
    // regular file, each next one strideBytes later (0: right after the one
    // before; less than frameBytes overlaps them, with AtEnd::Fail only).
    // name is used in messages only.
    TarnFileFrames(int fd, std::string name, std::uint64_t offset, std::size_t frameBytes, AtEnd atEnd,
                   std::size_t strideBytes = 0, Known known = Known::Nothing);
    ~TarnFileFrames() override;

    TarnFileFrames(const TarnFileFrames &) = delete;
    TarnFileFrames &operator=(const TarnFileFrames &) = delete;

    void Reserve(std::size_t count, int buffers) override;
    std::size_t Parts(std::size_t count) const override;
    void Read(std::int64_t first, std::size_t count, int buffer, std::size_t part) override;
    const std::uint8_t *Frames(std::int64_t first, std::size_t count, int buffer) override;
    // A regular file read with AtEnd::Fail, frames back to back.
    bool ReadsDirect() const override;
    const std::uint8_t *ReadDirect(std::int64_t first, std::size_t count, std::uint8_t *into) override;
    std::size_t DirectRoom(std::size_t count) const override { return count * frameBytes; }

private:
    struct Batch
    {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::vector<std::size_t> got;  // per part
        std::vector<int> error;        // errno per part, 0 for none
    };

    // The bytes that count frames span.
    std::size_t Span(std::size_t count) const;
    // Reads `bytes` bytes at `at` into `into`: the bytes read, and errno in
    // error (0 for none) when fewer.
    std::size_t ReadAt(std::uint64_t at, std::size_t bytes, std::uint8_t *into, int &error);
    [[noreturn]] void Fail(int error) const;
    // The byte range [from, to) of part `part` of count frames.
    void PartRange(std::size_t count, std::size_t part, std::size_t &from, std::size_t &to) const;

    int fd;
    std::string name;
    std::uint64_t offset;
    std::size_t frameBytes;
    AtEnd atEnd;
    std::size_t strideBytes;
    bool positional;
    Batch batches[2];
    // RepeatLastFrame: the frame buffer of the sequential definition, the last
    // frame read; once the file has ended, every further frame.
    std::vector<std::uint8_t> frame;
    // Set by Frames; read by Read, which may run beside the Frames of the
    // batch before, only to skip reading after the end (Frames then takes no
    // notice of what was read).
    std::atomic<bool> ended{false};
};
