// The band detector's extension function of the C interface.

#include "tarnscope.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "api/TarnStatusReport.h"
#include "dsp/detect/TarnBandDetector.h"

namespace {

// The request's maxHold, NULL for requests from before it.
const float *MaxHoldOf(const TarnFindBandsRequest *request)
{
    // The test compares size with the end of maxHold, not its start, so a request that stops
    // partway through the field counts as not having it.
    return TarnStatusReport::Covers(request, request->size,
                                    offsetof(TarnFindBandsRequest, maxHold) + sizeof request->maxHold)
               ? request->maxHold
               : nullptr;
}

// Why the request cannot be served, or empty: checked before any work and
// answered without unwinding, as refusals are the common case of a careless
// caller (or a fuzzer).
std::string Refusal(const TarnFindBandsRequest *request)
{
    // This comes first because every later check reads through the pointer.
    if (request == nullptr)
        return "no request given (NULL)";
    // The shortest request served ends with bandCount. The later fields maxHold and occupancy are
    // read only after a Covers test of their own, so a new optional field needs such a test too.
    if (!TarnStatusReport::Covers(request, request->size,
                                  offsetof(TarnFindBandsRequest, bandCount) + sizeof request->bandCount))
        return "the request's size " + std::to_string(request->size) + " is below the " +
               std::to_string(sizeof(TarnFindBandsRequest)) + " bytes of TarnFindBandsRequest";
    if (request->bandCount == nullptr)
        return "no bandCount given (NULL)";
    // A width of zero would collapse every band to a point, and a negative one would swap its
    // edges.
    if (!(std::isfinite(request->binWidth) && request->binWidth > 0.0))
        return "the bin width must be finite and positive";
    if (request->capacity < 0)
        return "the capacity must not be negative";
    // Edges and centres go up to twice the last position times the width.
    if (request->count > 0 && !std::isfinite(2.0 * (request->count - 1.0) * request->binWidth))
        return "the bin width is so large that the band positions overflow";
    // Exactly 0.0 skips the check and goes on to RequestedFalseAlarmRate as it is.
    if (request->falseAlarmRate != 0.0 && !TarnBandDetector::ValidFalseAlarmRate(request->falseAlarmRate))
        return TarnBandDetector::kFalseAlarmRefusal;
    const std::string refusal = TarnBandDetector::Refusal(request->levels, request->count, request->frameCount);
    if (!refusal.empty())
        return refusal;
    const float *maxHold = MaxHoldOf(request);
    // The hold must have as many values as levels, since count bounds both. The reported index
    // starts at 0, so a NaN in the third value is "max hold value 2".
    for (int i = 0; maxHold != nullptr && i < request->count; ++i)
        if (!std::isfinite(maxHold[i]))
            return "max hold value " + std::to_string(i) + " is not a finite number";
    return std::string();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnFindBands(const TarnFindBandsRequest *request)
{
    const std::string refusal = Refusal(request);
    if (!refusal.empty())
        return TarnStatusReport::Make(TARN_ERROR_INVALID_ARGUMENT, refusal);
    // Detection allocates memory and may throw, so it runs inside Guard: nothing may unwind
    // through the C interface.
    return TarnStatusReport::Guard([&] {
        const double falseAlarmRate = TarnBandDetector::RequestedFalseAlarmRate(request->falseAlarmRate);
        TarnBandDetector detector(falseAlarmRate);
        const std::vector<TarnDetectedBand> found =
            detector.Detect(request->levels, request->count, request->frameCount, MaxHoldOf(request));

        // The count is written before the room is checked. A caller can pass no arrays to learn
        // it, or read it after a refusal, and call again with enough room.
        const int total = static_cast<int>(found.size());
        *request->bandCount = total;
        // Requests from before the occupancy leave it out.
        TarnBandOccupancy *occupancy =
            TarnStatusReport::Covers(request, request->size,
                                     offsetof(TarnFindBandsRequest, occupancy) + sizeof request->occupancy)
                ? request->occupancy
                : nullptr;
        // One capacity holds for all three arrays and matters only if at least one is given. With
        // room for 4 and 5 bands found the call fails before any record is written; exactly 5
        // would fit.
        if ((request->records != nullptr || request->bands != nullptr || occupancy != nullptr) &&
            total > request->capacity)
            return TarnStatusReport::Make(TARN_ERROR_INVALID_ARGUMENT,
                                          "room for " + std::to_string(request->capacity) + " bands, but " +
                                              std::to_string(total) + " were found");
        // The detector's edges are positions in bins, and the width scales them to the caller's
        // unit. Edges 10 and 14 at a width of 0.5 give lower 5, upper 7, centre 6 and bandwidth 2.
        const double width = request->binWidth;
        for (int k = 0; k < total; ++k) {
            const TarnDetectedBand &band = found[k];
            const double lower = band.lower * width;
            const double upper = band.upper * width;
            if (request->records != nullptr) {
                request->records[k].centre = (lower + upper) * 0.5;
                request->records[k].bandwidth = upper - lower;
                // The level here is the height above the floor, not the peak level that bands
                // carries.
                request->records[k].level = band.aboveFloor;
            }
            if (request->bands != nullptr) {
                TarnBandRecord &out = request->bands[k];
                out.lower = lower;
                out.upper = upper;
                out.centre = (lower + upper) * 0.5;
                out.bandwidth = upper - lower;
                out.peakLevel = band.peakLevel;
                out.meanLevel = band.meanLevel;
                out.aboveFloor = band.aboveFloor;
                out.floorLevel = band.floorLevel;
            }
            if (occupancy != nullptr) {
                TarnBandOccupancy &out = occupancy[k];
                out.lower20 = band.lower20 * width;
                out.upper20 = band.upper20 * width;
                // This centre is the middle of the lower20 and upper20 edges, so it can differ
                // from the one in bands. With edges 10 and 14, lower20 11 and upper20 12 at a
                // width of 0.5 it is 5.75, not 6.
                out.centre = (out.lower20 + out.upper20) * 0.5;
                out.occupiedLower = band.occupiedLower * width;
                out.occupiedUpper = band.occupiedUpper * width;
            }
        }
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
