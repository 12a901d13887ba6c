#include "api/TarnRecordingInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "dsp/core/TarnError.h"
#include "dsp/input/TarnFileFrames.h"
#include "dsp/input/TarnFrameSource.h"
#include "dsp/input/TarnMemoryFrames.h"
#include "dsp/input/TarnStreamBuffer.h"
#include "dsp/spectrum/TarnSetupCache.h"
#include "dsp/spectrum/TarnWindows.h"
#include "tarnscope.h"

namespace {

// The fields both request types have, under the same names.
template <typename Request>
TarnRecordingFields SharedFields(const Request &request)
{
    // The two request types are unrelated structs, so a template reads the fields by name. The hop
    // is left at its default of 0 because the spectrum request has none.
    TarnRecordingFields fields;
    fields.fileName = request.fileName;
    fields.samples = request.samples;
    fields.sampleBytes = request.sampleBytes;
    fields.datatype = request.datatype;
    fields.headerBytes = request.headerBytes;
    fields.channelCount = request.channelCount;
    fields.channel = request.channel;
    fields.power = request.power;
    fields.threads = request.threads;
    fields.startSample = request.startSample;
    fields.frameCount = request.frameCount;
    fields.dataBytes = request.dataBytes;
    fields.progress = request.progress;
    fields.progressUserData = request.progressUserData;
    return fields;
}

} // namespace

// The hop stays 0, which the constructor turns into a frame's length: a spectrum's frames lie end
// to end.
TarnRecordingFields TarnRecordingFields::Of(const TarnSpectrumRequest &request)
{
    return SharedFields(request);
}

TarnRecordingFields TarnRecordingFields::Of(const TarnSpectrogramRowsRequest &request)
{
    TarnRecordingFields fields = SharedFields(request);
    fields.hop = request.hop;
    return fields;
}


namespace {

// Marked as not returning, so the checks can go on after a call to it with values known to be
// valid.
[[noreturn]] void Fail(TarnStatusCode code, const std::string &message)
{
    throw TarnError(code, message);
}

// Just the value 1 takes the singular: "1 byte", but "0 bytes" and "2 samples".
std::string Count(std::uint64_t value, const char *unit)
{
    return std::to_string(value) + " " + unit + (value == 1 ? "" : "s");
}

} // namespace

TarnRecordingInput::TarnRecordingInput(const TarnRecordingFields &request) : fields(request)
{
    if (request.datatype == nullptr)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "no datatype given");
    format = TarnSampleFormat::Parse(request.datatype);
    channels = request.channelCount == 0 ? 1 : request.channelCount;
    if (channels < 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a channel count of " + std::to_string(channels));
    if (request.channel < 0 || request.channel >= channels)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "there is no channel " + std::to_string(request.channel) +
                                              " in a recording of " + Count(channels, "channel") +
                                              " (channels are counted from 0)");
    if (!TARN_POWER_IN_RANGE(request.power, format.IsComplex()))
        Fail(TARN_ERROR_INVALID_ARGUMENT, "power " + std::to_string(request.power) + " is out of range for " +
                                              (format.IsComplex() ? "complex" : "real") + " samples (" +
                                              std::to_string(TARN_MIN_POWER) + " to " +
                                              std::to_string(TARN_MAX_POWER(format.IsComplex())) + ")");
    if (request.threads < 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a thread limit of " + std::to_string(request.threads) +
                                              " (0 means all cores)");
    if (request.startSample < 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a negative start sample");
    if (request.frameCount < -1)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a frame count of " + std::to_string(request.frameCount) +
                                              " (-1 means every whole frame)");
    const std::uint64_t n = std::uint64_t(1) << request.power;
    if (request.hop < 0 || static_cast<std::uint64_t>(request.hop) > n)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a hop of " + std::to_string(request.hop) + " samples (1 to the frame's " +
                                              std::to_string(n) + "; 0 means the frame's length)");
    hop = request.hop == 0 ? static_cast<std::int64_t>(n) : request.hop;

    // The input and its size.
    name = "the samples in memory";
    std::uint64_t totalBytes = request.sampleBytes;
    if (request.samples == nullptr) {
        if (request.fileName == nullptr)
            Fail(TARN_ERROR_INVALID_ARGUMENT, "neither a file name nor samples given");
        name = request.fileName;
        fd = ::open(request.fileName, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            Fail(TARN_ERROR_IO, "cannot open " + name + ": " + std::strerror(errno));
        struct stat status;
        if (::fstat(fd, &status) != 0)
            Fail(TARN_ERROR_IO, "cannot open " + name + ": " + std::strerror(errno));
        if (S_ISDIR(status.st_mode))
            Fail(TARN_ERROR_IO, "cannot open " + name + ": it is a directory");
        if (S_ISREG(status.st_mode)) {
            totalBytes = static_cast<std::uint64_t>(status.st_size);
        } else {
            // A stream's size is no count of its samples: it is read to its end.
            stream = ReadStream();
            fields.samples = stream->Bytes();
            totalBytes = stream->Size();
        }
    }
    if (request.headerBytes > totalBytes)
        Fail(TARN_ERROR_SHORT_INPUT, "the header of " + Count(request.headerBytes, "byte") + " lies beyond the end of " +
                                         name + " (" + Count(totalBytes, "byte") + ")");
    std::uint64_t dataBytes = totalBytes - request.headerBytes;
    // A recording may end before its input does (a capture followed by others).
    if (request.dataBytes != 0) {
        if (request.dataBytes > dataBytes)
            Fail(TARN_ERROR_SHORT_INPUT, name + " holds " + Count(dataBytes, "byte") + " after its header, fewer than the " +
                                             Count(request.dataBytes, "byte") + " of samples asked for");
        dataBytes = request.dataBytes;
    }
    const std::uint64_t span = static_cast<std::uint64_t>(channels) * format.SampleBytes();
    if (dataBytes % span != 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, name + " holds " + Count(dataBytes, "byte") +
                                              " after its header, not a whole number of " + format.Name() +
                                              " samples of " + Count(span, "byte") +
                                              (channels > 1 ? " (all channels)" : ""));
    const std::uint64_t samples = dataBytes / span;
    const std::uint64_t start = static_cast<std::uint64_t>(request.startSample);
    if (start > samples)
        Fail(TARN_ERROR_SHORT_INPUT, "the start sample " + std::to_string(start) + " lies beyond the end of " + name +
                                         " (" + Count(samples, "sample") + ")");
    available = samples - start;
    const std::uint64_t step = static_cast<std::uint64_t>(hop);
    const std::uint64_t whole = available < n ? 0 : (available - n) / step + 1;
    const std::string from = start > 0 ? " from sample " + std::to_string(start) + " on" : "";
    const std::string frameText = step == n ? "" : " every " + Count(step, "sample");
    frames = request.frameCount;
    if (frames == -1) {
        if (whole == 0)
            Fail(TARN_ERROR_SHORT_INPUT, name + " holds " + Count(available, "sample") + from +
                                             ", fewer than one frame of " + std::to_string(n) + " (power " +
                                             std::to_string(request.power) + ")");
        frames = static_cast<std::int64_t>(whole);
    } else if (static_cast<std::uint64_t>(frames) > whole) {
        Fail(TARN_ERROR_SHORT_INPUT, "the request asks for " + Count(static_cast<std::uint64_t>(frames), "frame") +
                                         " of " + std::to_string(n) + " samples" + frameText + ", but " + name +
                                         " holds " + Count(whole, "whole frame") + from);
    }
    frameBytes = static_cast<std::size_t>(n * span);
    strideBytes = static_cast<std::size_t>(step * span);
    offset = request.headerBytes + start * span;
}

std::function<bool()> TarnRecordingInput::StreamCancellation(TarnProgressCallback callback, void *userData,
                                                            bool atOnce)
{
    if (callback == nullptr)
        return std::function<bool()>();
    using Clock = std::chrono::steady_clock;
    const Clock::duration interval = std::chrono::milliseconds(200);
    Clock::time_point last = Clock::now() - (atOnce ? interval : Clock::duration::zero());
    return [callback, userData, interval, last]() mutable {
        const Clock::time_point now = Clock::now();
        if (now - last < interval)
            return false;
        last = now;
        return callback(0.0, userData) != 0;
    };
}

std::unique_ptr<TarnStreamBuffer> TarnRecordingInput::ReadStream()
{
    std::unique_ptr<TarnStreamBuffer> buffer(new TarnStreamBuffer);
    // The progress callback, at 0 until the stream has ended, may cancel.
    buffer->ReadAll(fd, name, 0, StreamCancellation(fields.progress, fields.progressUserData, false));
    ::close(fd);
    fd = -1;
    return buffer;
}

// The descriptor is -1 for samples in memory and after Source has handed the file on, so nothing
// is closed then.
TarnRecordingInput::~TarnRecordingInput()
{
    if (fd >= 0)
        ::close(fd);
}

std::unique_ptr<TarnFrameSource> TarnRecordingInput::Source()
{
    // Memory sources borrow the caller's bytes and may be asked for repeatedly; the limit of one
    // source applies to files.
    if (fields.samples != nullptr)
        return std::unique_ptr<TarnFrameSource>(
            new TarnMemoryFrames(static_cast<const std::uint8_t *>(fields.samples) + offset, strideBytes));
    if (fd < 0)
        throw TarnError(TARN_ERROR_INTERNAL, "the recording's source was taken already");
    // Ownership moves here. Clearing fd keeps the destructor from closing a descriptor that the
    // source is still reading.
    const int owned = fd;
    fd = -1;
    return std::unique_ptr<TarnFrameSource>(
        new TarnFileFrames(owned, name, offset, frameBytes, TarnFileFrames::AtEnd::Fail, strideBytes,
                           TarnFileFrames::Known::RegularFile));
}

TarnRecordingSetup TarnRecordingInput::Setup(bool measuredPlans) const
{
    const int size = 1 << fields.power;
    TarnRecordingSetup setup;
    setup.window = TarnSetupCache::Window(TarnWindowType::BlackmanHarris, size);
    setup.plan = measuredPlans ? TarnSetupCache::MeasuredPlan(size) : TarnSetupCache::Plan(size);
    TarnSpectrumSetup &engine = setup.engine;
    engine.format = format;
    engine.channels = channels;
    engine.channel = fields.channel;
    engine.power = fields.power;
    engine.window = setup.window.get();
    engine.plan = setup.plan.get();
    engine.frames = frames;
    engine.threads = fields.threads;
    engine.strideBytes = strideBytes;
    engine.gaps = true;
    if (fields.progress != nullptr) {
        const TarnProgressCallback callback = fields.progress;
        void *const userData = fields.progressUserData;
        engine.progress = [callback, userData](double fraction) { return callback(fraction, userData) != 0; };
    }
    return setup;
}
