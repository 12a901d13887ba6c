// The burst finder's extension function of the C interface.

#include "tarnscope.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "api/TarnStatusReport.h"
#include "dsp/detect/TarnBandDetector.h"
#include "api/TarnRecordingBursts.h"
#include "dsp/detect/TarnBurstFinder.h"

namespace {

bool FinitePositive(double value)
{
    // Infinity would pass the comparison alone, so isfinite has to refuse it.
    return std::isfinite(value) && value > 0.0;
}

// The recording the request names, from a request long enough to hold one.
const TarnSpectrumRequest *Recording(const TarnFindBurstsRequest *request)
{
    // The whole structure must be covered here, while Refusal asks only for the part up to
    // burstCount. A shorter request is therefore served from its rows, as one with a NULL
    // recording is.
    if (!TarnStatusReport::Covers(request, request->size, sizeof(TarnFindBurstsRequest)))
        return nullptr;
    return request->recording;
}

// Refusal calls this only after Recording has returned a recording, so the dereference below holds
// and every field of the request may be read.
std::string RecordingRefusal(const TarnFindBurstsRequest &request)
{
    const TarnSpectrumRequest &recording = *request.recording;
    if (!FinitePositive(request.sampleRate))
        return "the sample rate must be finite and positive";
    // The start time only shifts the reported times, so it may be negative or zero.
    if (!std::isfinite(request.startTime))
        return "the start time must be finite";
    if (!FinitePositive(request.binWidth))
        return "the bin width must be finite and positive";
    // Both capacities are checked even when the arrays they belong to are NULL.
    if (request.capacity < 0 || request.pulseCapacity < 0)
        return "the capacity must not be negative";
    if (!std::isfinite(request.gapSeconds) || request.gapSeconds < 0.0)
        return "the gap must be finite and not negative";
    // Zero leaves the choice to AutoTimePower. Otherwise a time frame may not be longer than the
    // spectrum's frame, because band positions are divided by 2^(power - time power): with powers
    // 16 and 10, bin 6400 of the spectrum becomes bin 100 of a time frame.
    if (request.timePower != 0 && (request.timePower < TARN_MIN_POWER || request.timePower > recording.power))
        return "a time power of " + std::to_string(request.timePower) + " (" + std::to_string(TARN_MIN_POWER) +
               " to the recording's power " + std::to_string(recording.power) + ")";
    if (request.falseAlarmRate != 0.0 && !TarnBandDetector::ValidFalseAlarmRate(request.falseAlarmRate))
        return TarnBandDetector::kFalseAlarmRefusal;
    // Levels are optional with a recording: without them TarnRecordingBursts computes the spectrum
    // itself.
    if (request.levels != nullptr) {
        if (request.rowCount != 1)
            return "a recording's spectrum is one row (rowCount 1)";
        // The frame count is capped at 2^30 before it is narrowed to int, so a very long recording
        // cannot turn into a negative count.
        return TarnBandDetector::Refusal(request.levels, request.count,
                                         static_cast<int>(std::min<int64_t>(request.frames, 1 << 30)));
    }
    return std::string();
}

// Packets of a recording, written to the request's arrays.
TarnStatus FindPackets(const TarnFindBurstsRequest &request)
{
    // The constructor does the whole search. For silence, or when no band is found, it leaves no
    // bursts, and the counts below become 0.
    const TarnRecordingBursts found(request);
    const std::vector<TarnRecordingBursts::Burst> &bursts = found.Bursts();
    const int total = static_cast<int>(bursts.size());
    // The pulses are added up first so that both counts reach the caller before any room is
    // checked.
    int pulses = 0;
    for (const TarnRecordingBursts::Burst &burst : bursts)
        pulses += static_cast<int>(burst.packet.pulses.size());
    *request.burstCount = total;
    if (request.pulseCount != nullptr)
        *request.pulseCount = pulses;
    // The pulse array is left out here because it has a capacity of its own.
    const bool wanted = request.bursts != nullptr || request.packets != nullptr;
    if (wanted && total > request.capacity)
        return TarnStatusReport::Make(TARN_ERROR_INVALID_ARGUMENT, "room for " + std::to_string(request.capacity) +
                                                                       " bursts, but " + std::to_string(total) +
                                                                       " were found");
    // Both room checks come before the first write, so a refused call leaves the arrays untouched
    // while the counts tell how much room is needed.
    if (request.pulses != nullptr && pulses > request.pulseCapacity)
        return TarnStatusReport::Make(TARN_ERROR_INVALID_ARGUMENT, "room for " +
                                                                       std::to_string(request.pulseCapacity) +
                                                                       " pulses, but " + std::to_string(pulses) +
                                                                       " were found");
    // A packet's start and stop are in time frames and may be fractional. With a time power of 10
    // a frame is 1024 samples, so a start of 2.5 is sample 2560, which at a rate of 1000000 lies
    // 2.56 ms after startTime.
    const int64_t frameSamples = int64_t(1) << found.TimePower();
    const double rate = request.sampleRate;
    const auto seconds = [&](int64_t sample) { return request.startTime + static_cast<double>(sample) / rate; };
    // This index runs on over all bursts, as their pulses lie one after another in a single array.
    // Two bursts of 3 and 2 pulses get firstPulse 0 and 3.
    int pulse = 0;
    for (int k = 0; k < total; ++k) {
        const TarnRecordingBursts::Burst &burst = bursts[static_cast<size_t>(k)];
        const TarnPacket &packet = burst.packet;
        if (request.bursts != nullptr) {
            TarnBurstRecord &out = request.bursts[k];
            // A recording has no rows, so the row fields carry time frames, held at INT32_MAX
            // where they would not fit; firstFrame and endFrame keep the full values.
            out.firstRow = static_cast<int32_t>(std::min<int64_t>(packet.first, INT32_MAX));
            // A packet's end is exclusive and lastRow inclusive: frames 5 up to end 9 give lastRow
            // 8.
            out.lastRow = static_cast<int32_t>(std::min<int64_t>(packet.end - 1, INT32_MAX));
            out.firstFrame = packet.first;
            out.endFrame = packet.end;
            // Rounding to a whole sample before the conversion gives the same time as the packet
            // record's start below.
            out.start = seconds(std::llround(packet.start * static_cast<double>(frameSamples)));
            out.end = seconds(std::llround(packet.stop * static_cast<double>(frameSamples)));
            out.lower = burst.lower * request.binWidth;
            out.upper = burst.upper * request.binWidth;
            out.peakLevel = packet.peakLevel;
            out.aboveFloor = packet.peakLevel - packet.floorLevel;
        }
        if (request.packets != nullptr) {
            TarnPacketRecord &out = request.packets[k];
            out.startSample = std::llround(packet.start * static_cast<double>(frameSamples));
            out.endSample = std::llround(packet.stop * static_cast<double>(frameSamples));
            out.start = seconds(out.startSample);
            out.end = seconds(out.endSample);
            out.lower = burst.lower * request.binWidth;
            out.upper = burst.upper * request.binWidth;
            out.centre = burst.centre * request.binWidth;
            // Both levels are taken relative to the packet's own floor: a peak of -40 over a floor
            // of -95 gives 55.
            out.peakAboveFloor = packet.peakLevel - packet.floorLevel;
            out.meanAboveFloor = packet.meanLevel - packet.floorLevel;
            out.firstPulse = pulse;
            out.pulseCount = static_cast<int32_t>(packet.pulses.size());
        }
        for (const TarnPulse &p : packet.pulses) {
            if (request.pulses != nullptr) {
                const int64_t start = std::llround(p.start * static_cast<double>(frameSamples));
                request.pulses[pulse].startSample = start;
                // The count is the difference of the rounded edges, so startSample plus
                // sampleCount is exactly the rounded end. Edges at 10.4 and 20.6 give 10 and 21,
                // hence 11 samples, where rounding the length of 10.2 would give 10.
                request.pulses[pulse].sampleCount = std::llround(p.stop * static_cast<double>(frameSamples)) - start;
            }
            // The index advances even without a pulse array, so firstPulse stays right for a
            // caller that asks for packets only.
            ++pulse;
        }
    }
    return TarnStatusReport::Ok();
}

// Why the request cannot be served, or empty, checked before any work.
std::string Refusal(const TarnFindBurstsRequest *request)
{
    if (request == nullptr)
        return "no request given (NULL)";
    if (!TarnStatusReport::Covers(request, request->size,
                                  offsetof(TarnFindBurstsRequest, burstCount) + sizeof request->burstCount))
        return "the request's size " + std::to_string(request->size) + " is below the " +
               std::to_string(sizeof(TarnFindBurstsRequest)) + " bytes of TarnFindBurstsRequest";
    if (request->burstCount == nullptr)
        return "no burstCount given (NULL)";
    // A recording is judged by its own rules. The hop and the frame's samples checked below serve
    // only to time rows, so a recording request need not set them.
    if (Recording(request) != nullptr)
        return RecordingRefusal(*request);
    if (request->levels == nullptr)
        return "no levels given (NULL)";
    if (request->rowCount < 1)
        return "the row count must be at least 1";
    // Every row needs a frame of its own, or the frames per row computed below would come out as
    // 0. The division there also relies on the row count having been checked above.
    if (request->frames < request->rowCount)
        return "fewer frames (" + std::to_string(request->frames) + ") than rows (" +
               std::to_string(request->rowCount) + ")";
    if (request->hop < 1 || request->frameSamples < 1)
        return "the hop and the frame's samples must be at least 1";
    if (!FinitePositive(request->sampleRate))
        return "the sample rate must be finite and positive";
    if (!std::isfinite(request->startTime))
        return "the start time must be finite";
    if (!FinitePositive(request->binWidth))
        return "the bin width must be finite and positive";
    if (request->count > 0 && !std::isfinite(2.0 * (request->count - 1.0) * request->binWidth))
        return "the bin width is so large that the band positions overflow";
    if (request->capacity < 0)
        return "the capacity must not be negative";
    if (request->falseAlarmRate != 0.0 && !TarnBandDetector::ValidFalseAlarmRate(request->falseAlarmRate))
        return TarnBandDetector::kFalseAlarmRefusal;
    // Every row holds at least frames / rows frames.
    const int rowFrames = static_cast<int>(std::min<int64_t>(request->frames / request->rowCount, 1 << 30));
    // A negative count becomes a stride of 0 instead of wrapping to a huge unsigned value.
    const size_t stride = static_cast<size_t>(std::max(request->count, 0));
    for (int32_t r = 0; r < request->rowCount; ++r) {
        // Rows lie one after another without gaps: at 1024 levels each, row 2 starts at level
        // 2048. The product is formed in size_t so that a large spectrogram does not overflow 32
        // bits.
        const float *row = request->levels + static_cast<size_t>(r) * stride;
        // A row without data (its frames all zero) has no bands; the others must be numbers.
        if (request->count >= TarnBandDetector::kMinCount && TarnBurstFinder::NoData(row, request->count))
            continue;
        const std::string why = TarnBandDetector::Refusal(row, request->count, rowFrames);
        // The row is named only when there are several; for a single row the detector's reason
        // stands alone.
        if (!why.empty())
            return request->rowCount == 1 ? why : "row " + std::to_string(r) + ": " + why;
    }
    return std::string();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnFindBursts(const TarnFindBurstsRequest *request)
{
    const std::string refusal = Refusal(request);
    if (!refusal.empty())
        return TarnStatusReport::Make(TARN_ERROR_INVALID_ARGUMENT, refusal);
    // The same test as in Refusal picks the path, so the request has already passed the checks
    // that belong to it.
    if (Recording(request) != nullptr)
        return TarnStatusReport::Guard([&] { return FindPackets(*request); });
    return TarnStatusReport::Guard([&] {
        const double falseAlarmRate = TarnBandDetector::RequestedFalseAlarmRate(request->falseAlarmRate);
        TarnBurstFinder finder(falseAlarmRate);
        const std::vector<TarnDetectedBurst> found =
            finder.Find(request->levels, request->rowCount, request->count, request->frames);

        const int total = static_cast<int>(found.size());
        *request->burstCount = total;
        // Without an array the call only counts, and the capacity is not looked at.
        if (request->bursts == nullptr)
            return TarnStatusReport::Ok();
        if (total > request->capacity)
            return TarnStatusReport::Make(TARN_ERROR_INVALID_ARGUMENT,
                                          "room for " + std::to_string(request->capacity) + " bursts, but " +
                                              std::to_string(total) + " were found");
        const int rows = request->rowCount;
        const double rate = request->sampleRate;
        for (int k = 0; k < total; ++k) {
            const TarnDetectedBurst &burst = found[static_cast<size_t>(k)];
            TarnBurstRecord &out = request->bursts[k];
            out.firstRow = burst.firstRow;
            out.lastRow = burst.lastRow;
            out.firstFrame = TarnBurstFinder::RowStart(burst.firstRow, rows, request->frames);
            // The start of the row after the last one is the exclusive end of the burst's frames.
            out.endFrame = TarnBurstFinder::RowStart(burst.lastRow + 1, rows, request->frames);
            // Frame n starts n hops after startTime: frame 100 with a hop of 512 at a rate of
            // 51200 starts 1 s in.
            out.start =
                request->startTime + static_cast<double>(out.firstFrame) * static_cast<double>(request->hop) / rate;
            // The burst ends where its last frame ends, not where the next one starts, since
            // frames may be longer than the hop. With endFrame 200, hop 512, 1024 samples a frame
            // and a rate of 51200, that is (199 * 512 + 1024) / 51200 = 2.01 s.
            out.end = request->startTime +
                      (static_cast<double>(out.endFrame - 1) * static_cast<double>(request->hop) +
                       static_cast<double>(request->frameSamples)) / rate;
            out.lower = burst.lower * request->binWidth;
            out.upper = burst.upper * request->binWidth;
            out.peakLevel = burst.peakLevel;
            out.aboveFloor = burst.aboveFloor;
        }
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
