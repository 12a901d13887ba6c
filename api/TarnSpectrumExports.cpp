// TarnCalcSpectrum: the averaged spectrum of a recording in any SigMF
// datatype, from a file or from memory, on the process's thread pool.

#include "tarnscope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "api/TarnStatusReport.h"
#include "dsp/TarnError.h"
#include "dsp/TarnFileFrames.h"
#include "dsp/TarnMemoryFrames.h"
#include "dsp/TarnSampleFormat.h"
#include "dsp/TarnSetupCache.h"
#include "dsp/TarnSpectrumEngine.h"
#include "dsp/TarnWindows.h"

namespace {

constexpr std::uint32_t kKnownFlags = TARN_SPECTRUM_HOLD | TARN_SPECTRUM_MEASURED_PLANS;

[[noreturn]] void Fail(TarnStatusCode code, const std::string &message)
{
    throw TarnError(code, message);
}

std::string Count(std::uint64_t value, const char *unit)
{
    return std::to_string(value) + " " + unit + (value == 1 ? "" : "s");
}

// Closes a descriptor unless handed on.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int Release()
    {
        const int released = fd;
        fd = -1;
        return released;
    }
};

TarnStatus CalcSpectrum(const TarnSpectrumRequest &request, TarnSpectrumResult &result)
{
    if ((request.flags & ~kKnownFlags) != 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "unknown flags in the request");
    if (request.datatype == nullptr)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "no datatype given");
    const TarnSampleFormat format = TarnSampleFormat::Parse(request.datatype);
    const int channels = request.channelCount == 0 ? 1 : request.channelCount;
    if (channels < 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a channel count of " + std::to_string(channels));
    if (request.channel < 0 || request.channel >= channels)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "there is no channel " + std::to_string(request.channel) +
                                              " in a recording of " + Count(channels, "channel") +
                                              " (channels are counted from 0)");
    const int maxPower = format.IsComplex() ? TARN_MAX_POWER_COMPLEX : TARN_MAX_POWER_REAL;
    if (request.power < TARN_MIN_POWER || request.power > maxPower)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "power " + std::to_string(request.power) + " is out of range for " +
                                              (format.IsComplex() ? "complex" : "real") + " samples (" +
                                              std::to_string(TARN_MIN_POWER) + " to " + std::to_string(maxPower) +
                                              ")");
    if (request.threads < 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a thread limit of " + std::to_string(request.threads) +
                                              " (0 means all cores)");
    if (request.startSample < 0)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a negative start sample");
    if (request.frameCount < -1)
        Fail(TARN_ERROR_INVALID_ARGUMENT, "a frame count of " + std::to_string(request.frameCount) +
                                              " (-1 means every whole frame)");

    // The input and its size.
    std::string name = "the samples in memory";
    std::uint64_t totalBytes = request.sampleBytes;
    Descriptor file;
    if (request.samples == nullptr) {
        if (request.fileName == nullptr)
            Fail(TARN_ERROR_INVALID_ARGUMENT, "neither a file name nor samples given");
        name = request.fileName;
        file.fd = ::open(request.fileName, O_RDONLY | O_CLOEXEC);
        if (file.fd < 0)
            Fail(TARN_ERROR_IO, "cannot open " + name + ": " + std::strerror(errno));
        struct stat status;
        if (::fstat(file.fd, &status) != 0)
            Fail(TARN_ERROR_IO, "cannot open " + name + ": " + std::strerror(errno));
        if (S_ISDIR(status.st_mode))
            Fail(TARN_ERROR_IO, "cannot open " + name + ": it is a directory");
        if (!S_ISREG(status.st_mode))
            Fail(TARN_ERROR_IO, "cannot open " + name + ": it is not a regular file");
        totalBytes = static_cast<std::uint64_t>(status.st_size);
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
    const std::uint64_t n = std::uint64_t(1) << request.power;
    if (start > samples)
        Fail(TARN_ERROR_SHORT_INPUT, "the start sample " + std::to_string(start) + " lies beyond the end of " + name +
                                         " (" + Count(samples, "sample") + ")");
    const std::uint64_t available = samples - start;
    const std::uint64_t whole = available / n;
    const std::string from = start > 0 ? " from sample " + std::to_string(start) + " on" : "";
    std::int64_t frames = request.frameCount;
    if (frames == -1) {
        if (whole == 0)
            Fail(TARN_ERROR_SHORT_INPUT, name + " holds " + Count(available, "sample") + from +
                                             ", fewer than one frame of " + std::to_string(n) + " (power " +
                                             std::to_string(request.power) + ")");
        frames = static_cast<std::int64_t>(whole);
    } else if (static_cast<std::uint64_t>(frames) > whole) {
        Fail(TARN_ERROR_SHORT_INPUT, "the request asks for " + Count(static_cast<std::uint64_t>(frames), "frame") +
                                         " of " + std::to_string(n) + " samples, but " + name + " holds " +
                                         Count(whole, "whole frame") + from);
    }

    const std::size_t frameBytes = static_cast<std::size_t>(n * span);
    const std::uint64_t offset = request.headerBytes + start * span;
    std::unique_ptr<TarnFrameSource> source;
    if (request.samples != nullptr) {
        source.reset(new TarnMemoryFrames(static_cast<const std::uint8_t *>(request.samples) + offset, frameBytes));
    } else {
        source.reset(new TarnFileFrames(file.Release(), name, offset, frameBytes, TarnFileFrames::AtEnd::Fail));
    }

    const int size = static_cast<int>(n);
    const std::shared_ptr<const double> window = TarnSetupCache::Window(TarnWindowType::BlackmanHarris, size);
    const std::shared_ptr<fftwf_plan_s> plan = (request.flags & TARN_SPECTRUM_MEASURED_PLANS) != 0
                                                   ? TarnSetupCache::MeasuredPlan(size)
                                                   : TarnSetupCache::Plan(size);
    TarnSpectrumSetup setup;
    setup.format = format;
    setup.channels = channels;
    setup.channel = request.channel;
    setup.power = request.power;
    setup.window = window.get();
    setup.plan = plan.get();
    setup.frames = frames;
    setup.threads = request.threads;
    setup.hold = (request.flags & TARN_SPECTRUM_HOLD) != 0;
    if (request.progress != nullptr) {
        const TarnProgressCallback callback = request.progress;
        void *const userData = request.progressUserData;
        setup.progress = [callback, userData](double fraction) { return callback(fraction, userData) != 0; };
    }
    TarnSpectrum spectrum = TarnSpectrumEngine::Compute(setup, *source);

    result.count = static_cast<int32_t>(spectrum.count);
    result.framesAveraged = frames;
    result.levels = spectrum.levels.release();
    result.maxHold = spectrum.maxHold.release();
    result.minHold = spectrum.minHold.release();
    return TarnStatusReport::Ok();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnCalcSpectrum(const TarnSpectrumRequest *request, TarnSpectrumResult *result)
{
    using namespace TarnStatusReport;
    if (result == nullptr || !Covers(result, result->size, sizeof(TarnSpectrumResult)))
        return Make(TARN_ERROR_INVALID_ARGUMENT, "the result is NULL or its size field is not sizeof(TarnSpectrumResult)");
    result->count = 0;
    result->framesAveraged = 0;
    result->levels = nullptr;
    result->maxHold = nullptr;
    result->minHold = nullptr;
    // A request of an earlier, shorter layout reads as zeros in the fields it lacks.
    if (request == nullptr || !Covers(request, request->size, offsetof(TarnSpectrumRequest, dataBytes)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the request is NULL or its size field is not sizeof(TarnSpectrumRequest)");
    TarnSpectrumRequest full = {};
    std::memcpy(&full, request, std::min<std::size_t>(request->size, sizeof full));
    return Guard([&] { return CalcSpectrum(full, *result); });
}

} // extern "C"
