// The band detector's extension function of the C interface.

#include "tarnscope.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "api/TarnStatusReport.h"
#include "dsp/TarnBandDetector.h"
#include "dsp/TarnError.h"

namespace {

void Require(bool condition, const std::string &message)
{
    if (!condition)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, message);
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnFindBands(const TarnFindBandsRequest *request)
{
    return TarnStatusReport::Guard([&] {
        Require(request != nullptr, "no request given (NULL)");
        Require(TarnStatusReport::Covers(request, request->size,
                                         offsetof(TarnFindBandsRequest, bandCount) + sizeof request->bandCount),
                "the request's size " + std::to_string(request->size) + " is below the " +
                    std::to_string(sizeof(TarnFindBandsRequest)) + " bytes of TarnFindBandsRequest");
        Require(request->bandCount != nullptr, "no bandCount given (NULL)");
        Require(std::isfinite(request->binWidth) && request->binWidth > 0.0,
                "the bin width must be finite and positive");
        Require(request->capacity >= 0, "the capacity must not be negative");
        // Edges and centres go up to twice the last position times the width.
        Require(request->count <= 0 || std::isfinite(2.0 * (request->count - 1.0) * request->binWidth),
                "the bin width is so large that the band positions overflow");
        const double falseAlarmRate =
            request->falseAlarmRate == 0.0 ? TarnBandDetector::kDefaultFalseAlarmRate : request->falseAlarmRate;
        TarnBandDetector detector(falseAlarmRate);
        const std::vector<TarnDetectedBand> found =
            detector.Detect(request->levels, request->count, request->frameCount);

        const int total = static_cast<int>(found.size());
        *request->bandCount = total;
        if ((request->records != nullptr || request->bands != nullptr) && total > request->capacity)
            throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "room for " + std::to_string(request->capacity) +
                                                             " bands, but " + std::to_string(total) +
                                                             " were found");
        const double width = request->binWidth;
        for (int k = 0; k < total; ++k) {
            const TarnDetectedBand &band = found[k];
            const double lower = band.lower * width;
            const double upper = band.upper * width;
            if (request->records != nullptr) {
                request->records[k].centre = (lower + upper) * 0.5;
                request->records[k].bandwidth = upper - lower;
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
        }
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
