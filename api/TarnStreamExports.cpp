// TarnStreamOpen, TarnStreamPush, TarnStreamSpectrum, TarnStreamEvents,
// TarnStreamClose: the running spectrum of samples a host pushes, and the
// packets that end in them.

#include "tarnscope.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "api/TarnStatusReport.h"
#include "api/TarnStreamBursts.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnSampleFormat.h"
#include "dsp/spectrum/TarnRunningSpectrum.h"

// Keeps a running spectrum of the samples a host pushes and, when asked, the packets that end in
// them, behind opaque C handles. Opening checks the request, builds the stream and enters its
// address in a shared set; the push, spectrum and event calls look the handle up there before
// using it, and closing takes it out and frees it. Each push feeds the spectrum first and then the
// packet follower, which reads that same spectrum. Results leave as arrays the host then owns,
// errors as a status.
struct TarnStream
{
    TarnRunningSpectrum spectrum;
    double binWidth;
    double centre;
    double sampleRate;
    // Keeps a reference to spectrum, so it must stay declared after it: members are destroyed in
    // reverse order, and the follower has to go first. Null without the flag.
    std::unique_ptr<TarnStreamBursts> bursts; // with TARN_STREAM_EVENTS
    std::mutex pushing;                       // one push at a time, to both
};

namespace {

// The live handles: a closed or never opened one is refused, not used.
std::mutex g_liveMutex;
std::set<const TarnStream *> &Live()
{
    // Allocated once and never deleted, so a call made while the process runs its static
    // destructors still finds a valid set. Callers hold g_liveMutex.
    static std::set<const TarnStream *> *const live = new std::set<const TarnStream *>;
    return *live;
}

void CheckLive(const TarnStream *stream)
{
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    if (stream == nullptr || Live().count(stream) == 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the handle is not an open stream");
}

TarnStatus Open(const TarnStreamOpenRequest &request)
{
    // Checked before all else because the handle is cleared next; every later failure then leaves
    // the host with a null handle.
    if (request.stream == nullptr)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "no place for the stream's handle (stream is NULL)");
    *request.stream = nullptr;
    if (request.datatype == nullptr)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "no datatype given");
    const TarnSampleFormat format = TarnSampleFormat::Parse(request.datatype);
    const int channels = request.channelCount == 0 ? 1 : request.channelCount;
    if (channels < 0 || request.channel < 0 || request.channel >= channels)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "there is no channel " + std::to_string(request.channel) +
                                                         " in a stream of " + std::to_string(channels) +
                                                         " channels (channels are counted from 0)");
    const int maxPower = format.IsComplex() ? TARN_MAX_POWER_COMPLEX : TARN_MAX_POWER_REAL;
    if (request.power < TARN_MIN_POWER || request.power > maxPower)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "power " + std::to_string(request.power) +
                                                         " is out of range for " +
                                                         (format.IsComplex() ? "complex" : "real") + " samples (" +
                                                         std::to_string(TARN_MIN_POWER) + " to " +
                                                         std::to_string(maxPower) + ")");
    // The negated comparison refuses NaN as well, since NaN > 0.0 is false.
    if (!(request.sampleRate > 0.0) || !std::isfinite(request.sampleRate))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the sample rate must be positive and finite");
    if (!std::isfinite(request.centre))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the centre must be finite");
    if (request.threads < 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a thread limit of " + std::to_string(request.threads) +
                                                         " (0 means all cores)");
    const double n = std::ldexp(1.0, request.power);
    // The mean's length in frames of 2^power samples: 2 seconds at 1024000 samples a second and
    // power 10 give 2000. An overflow to infinity is refused below.
    const double frames = std::round(request.seconds * request.sampleRate / n);
    if (!(request.seconds > 0.0) || !std::isfinite(frames))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the running mean needs a positive, finite number of seconds");
    // Bounds the frame count before its conversion to a 64-bit integer, which a huge finite double
    // would not fit. At the other end, a mean that rounds to 0 frames is raised to 1.
    const double cap = static_cast<double>(TarnRunningSpectrum::maxWindowBytes);
    // The fields a request of an older size does not hold are 0.
    const bool extended = TarnStatusReport::Covers(&request, request.size, sizeof(TarnStreamOpenRequest));
    // timePower and gapSeconds are read only when the flag is set, so only from a request large
    // enough to hold them.
    const std::uint32_t flags = extended ? request.flags : 0;
    if ((flags & ~TARN_STREAM_EVENTS) != 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "unknown flags " + std::to_string(flags & ~TARN_STREAM_EVENTS));
    std::unique_ptr<TarnStream> stream(new TarnStream{
        TarnRunningSpectrum(format, channels, request.channel, request.power,
                            static_cast<std::int64_t>(std::max(1.0, std::min(frames, cap))), request.threads),
        request.sampleRate / n, request.centre, request.sampleRate, nullptr, {}});
    // Built only once the stream is at its final heap address, since the follower refers to the
    // spectrum inside it. If this throws, the unique_ptr frees the stream, which is not yet
    // registered.
    if ((flags & TARN_STREAM_EVENTS) != 0)
        stream->bursts.reset(new TarnStreamBursts(stream->spectrum, format, channels, request.channel, request.power,
                                                  request.sampleRate, request.timePower, request.gapSeconds,
                                                  request.threads));
    {
        const std::lock_guard<std::mutex> lock(g_liveMutex);
        // The unique_ptr still owns the stream here, so a failed insertion frees it and the host's
        // handle stays null.
        Live().insert(stream.get());
    }
    *request.stream = stream.release();
    return TarnStatusReport::Ok();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnStreamOpen(const TarnStreamOpenRequest *request)
{
    using namespace TarnStatusReport;
    // Also accepts the older, shorter request that ends just before flags; Open treats its flags
    // as 0.
    if (request == nullptr || !Covers(request, request->size, offsetof(TarnStreamOpenRequest, flags)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the request is NULL or its size field is not sizeof(TarnStreamOpenRequest)");
    return Guard([&] { return Open(*request); });
}

TARN_API TarnStatus TarnStreamPush(TarnStream *stream, const void *samples, uint64_t bytes)
{
    using namespace TarnStatusReport;
    return Guard([&] {
        CheckLive(stream);
        if (samples == nullptr && bytes > 0)
            throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "no samples given for " + std::to_string(bytes) + " bytes");
        // Held for the whole call, so that pushes from several threads cannot interleave their
        // pieces and both consumers get the bytes in one order.
        const std::lock_guard<std::mutex> lock(stream->pushing);
        const std::uint8_t *at = static_cast<const std::uint8_t *>(samples);
        std::size_t left = static_cast<std::size_t>(bytes);
        if (!stream->bursts) {
            stream->spectrum.Push(at, left);
            return Ok();
        }
        // In pieces, so that the transmitters followed are those of the spectrum so far.
        while (left > 0) {
            // With pieces of 4096 bytes, a push of 10000 goes in as 4096, 4096 and 1808. The
            // spectrum must take each piece before the follower, which looks for transmitters in
            // it.
            const std::size_t piece = std::min(left, stream->bursts->PieceBytes());
            stream->spectrum.Push(at, piece);
            stream->bursts->Push(at, piece);
            at += piece;
            left -= piece;
        }
        return Ok();
    });
}

TARN_API TarnStatus TarnStreamSpectrum(TarnStream *stream, TarnStreamSpectrumResult *result)
{
    using namespace TarnStatusReport;
    if (result == nullptr || !Covers(result, result->size, sizeof(TarnStreamSpectrumResult)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the result is NULL or its size field is not sizeof(TarnStreamSpectrumResult)");
    // Kept across the clearing so that the struct still states its size. Clearing before the
    // handle check leaves null arrays, not leftovers, after a failed call.
    const std::uint32_t size = result->size;
    std::memset(result, 0, sizeof *result);
    result->size = size;
    return Guard([&] {
        CheckLive(stream);
        TarnRunningSpectrum::Reading reading = stream->spectrum.Read();
        result->count = static_cast<int32_t>(reading.count);
        result->framesAveraged = reading.averaged;
        result->frames = reading.frames;
        result->samples = reading.samples;
        result->binWidth = stream->binWidth;
        result->centre = stream->centre;
        result->levels = reading.levels.release();
        result->maxHold = reading.maxHold.release();
        result->minHold = reading.minHold.release();
        return Ok();
    });
}

TARN_API TarnStatus TarnStreamEvents(TarnStream *stream, TarnStreamEventsResult *result)
{
    using namespace TarnStatusReport;
    if (result == nullptr || !Covers(result, result->size, sizeof(TarnStreamEventsResult)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the result is NULL or its size field is not sizeof(TarnStreamEventsResult)");
    const std::uint32_t size = result->size;
    std::memset(result, 0, sizeof *result);
    result->size = size;
    return Guard([&] {
        CheckLive(stream);
        if (!stream->bursts)
            throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the stream was opened without TARN_STREAM_EVENTS");
        // Empties the follower's queue, so a packet is handed out once. The pushing mutex is not
        // needed: Take may run beside a push, under the follower's own mutex.
        const TarnStreamBursts::Taken taken = stream->bursts->Take();
        std::size_t pulseTotal = 0;
        for (const TarnStreamBursts::Event &event : taken.events)
            pulseTotal += event.packet.pulses.size();
        // As freeBuffer releases them: arrays of floats (new[] aligns them for any record).
        const auto allocate = [](std::size_t bytes) {
            // Rounds up to whole floats: with 4-byte floats, 10 bytes take (10 + 3) / 4 = 3. Zero
            // bytes give null, so a result without packets has null arrays.
            return std::unique_ptr<float[]>(bytes == 0 ? nullptr : new float[(bytes + sizeof(float) - 1) / sizeof(float)]);
        };
        std::unique_ptr<float[]> packetMemory = allocate(taken.events.size() * sizeof(TarnPacketRecord));
        std::unique_ptr<float[]> pulseMemory = allocate(pulseTotal * sizeof(TarnPulseRecord));
        TarnPacketRecord *const packets = reinterpret_cast<TarnPacketRecord *>(packetMemory.get());
        TarnPulseRecord *const pulses = reinterpret_cast<TarnPulseRecord *>(pulseMemory.get());
        const int timePower = stream->bursts->TimePower();
        const double rate = stream->sampleRate;
        const double binWidth = stream->binWidth;
        std::size_t pulse = 0;
        for (std::size_t k = 0; k < taken.events.size(); ++k) {
            const TarnStreamBursts::Event &event = taken.events[k];
            TarnPacketRecord &out = packets[k];
            const double frameSamples = std::ldexp(1.0, timePower);
            // A time frame is 2^timePower samples: at time power 6, a start at frame 10 becomes
            // sample 640.
            out.startSample = std::llround(event.packet.start * frameSamples);
            out.endSample = std::llround(event.packet.stop * frameSamples);
            out.start = static_cast<double>(out.startSample) / rate;
            out.end = static_cast<double>(out.endSample) / rate;
            // Positions are only scaled to frequency; the stream's centre is not added, so these
            // count from position 0.
            out.lower = event.lower * binWidth;
            out.upper = event.upper * binWidth;
            out.centre = event.centre * binWidth;
            out.peakAboveFloor = event.packet.peakLevel - event.packet.floorLevel;
            out.meanAboveFloor = event.packet.meanLevel - event.packet.floorLevel;
            // Index into the pulse array shared by all packets: packets with 3 and 2 pulses get 0
            // and 3.
            out.firstPulse = static_cast<int32_t>(pulse);
            out.pulseCount = static_cast<int32_t>(event.packet.pulses.size());
            for (const TarnPulse &p : event.packet.pulses) {
                pulses[pulse].startSample = std::llround(p.start * frameSamples);
                // The difference of two rounded ends, not a rounded length, so that start plus
                // count lands exactly on the rounded stop.
                pulses[pulse].sampleCount = std::llround(p.stop * frameSamples) - pulses[pulse].startSample;
                ++pulse;
            }
        }
        result->count = static_cast<int32_t>(taken.events.size());
        result->pulseCount = static_cast<int32_t>(pulseTotal);
        result->timePower = timePower;
        result->samples = taken.samples;
        result->lost = taken.lost;
        // Given up only once the records are filled, so an earlier throw frees both arrays. The
        // typed pointers still hold the addresses.
        packetMemory.release();
        pulseMemory.release();
        result->packets = packets;
        result->pulses = pulses;
        return Ok();
    });
}

TARN_API TarnStatus TarnStreamClose(TarnStream *stream)
{
    using namespace TarnStatusReport;
    return Guard([&] {
        {
            const std::lock_guard<std::mutex> lock(g_liveMutex);
            // Erasing under the lock decides who frees: of two closes of one handle, the second
            // finds nothing to erase and is refused.
            if (stream == nullptr || Live().erase(stream) == 0)
                throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the handle is not an open stream");
        }
        // Done outside the lock, so that tearing down one stream does not hold up calls on others.
        delete stream;
        return Ok();
    });
}

} // extern "C"
