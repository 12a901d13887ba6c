#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dsp/input/TarnSampleFormat.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"
#include "tarnscope.h"

class TarnFrameSource;
class TarnStreamBuffer;

// The recording a computation request names (a file or bytes in memory),
// checked against the frames it asks for. The fields are the ones the
// spectrum and spectrogram requests share.
struct TarnRecordingFields
{
    const char *fileName = nullptr;
    const void *samples = nullptr;
    std::uint64_t sampleBytes = 0;
    const char *datatype = nullptr;
    std::uint64_t headerBytes = 0;
    std::uint64_t dataBytes = 0; // bytes of samples after the header; 0: all up to the end of the input
    std::int32_t channelCount = 0;
    std::int32_t channel = 0;
    std::int32_t power = 0;
    std::int32_t threads = 0;
    std::int64_t startSample = 0;
    std::int64_t frameCount = -1;
    std::int64_t hop = 0; // samples from one frame's start to the next; 0: a frame's length
    TarnProgressCallback progress = nullptr;
    void *progressUserData = nullptr;

    // The recording fields of a spectrum or spectrogram request.
    static TarnRecordingFields Of(const TarnSpectrumRequest &request);
    static TarnRecordingFields Of(const TarnSpectrogramRowsRequest &request);
};

// The engine's setup for a recording, with the window and the transform plan
// it points at, held for as long as the setup is used.
struct TarnRecordingSetup
{
    std::shared_ptr<const double> window;
    std::shared_ptr<fftwf_plan_s> plan;
    TarnSpectrumSetup engine;
};

class TarnRecordingInput
{
public:
    // Checks every field and the recording's size; throws TarnError with a
    // message naming what is wrong. Opens the file (kept for Source); one
    // that is no regular file (a FIFO, a device) is a stream, read to its
    // end first and computed from memory.
    explicit TarnRecordingInput(const TarnRecordingFields &fields);
    ~TarnRecordingInput();

    TarnRecordingInput(const TarnRecordingInput &) = delete;
    TarnRecordingInput &operator=(const TarnRecordingInput &) = delete;

    const TarnSampleFormat &Format() const { return format; }
    int Channels() const { return channels; }
    // The frames the request covers, at least one (whole frames from the
    // start sample on for a frame count of -1).
    std::int64_t Frames() const { return frames; }
    // Samples per channel from the start sample on.
    std::uint64_t Available() const { return available; }
    std::int64_t Hop() const { return hop; }
    std::size_t FrameBytes() const { return frameBytes; }
    std::size_t StrideBytes() const { return strideBytes; }
    const std::string &Name() const { return name; }

    // The frames' source; once only.
    std::unique_ptr<TarnFrameSource> Source();

    // The setup that computes the request's frames: the Blackman-Harris
    // window, the plan CalcFFT uses or a measured one, the request's channel,
    // thread cap and progress callback, frames that are all zero as gaps.
    // Rows, hold traces and the like are the caller's to add.
    TarnRecordingSetup Setup(bool measuredPlans) const;

    // While a stream is read: whether the progress callback (asked with 0,
    // at most every 200 ms, the first time at once or after 200 ms) cancels.
    // Never, without a callback.
    static std::function<bool()> StreamCancellation(TarnProgressCallback callback, void *userData, bool atOnce);

private:
    // The open file's bytes, read to its end (closing it).
    std::unique_ptr<TarnStreamBuffer> ReadStream();

    TarnRecordingFields fields;
    TarnSampleFormat format;
    int channels = 1;
    std::int64_t frames = 0;
    std::uint64_t available = 0;
    std::int64_t hop = 0;
    std::size_t frameBytes = 0, strideBytes = 0;
    std::uint64_t offset = 0;
    std::string name;
    int fd = -1;
    std::unique_ptr<TarnStreamBuffer> stream;
};
