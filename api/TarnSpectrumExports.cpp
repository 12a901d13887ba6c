// TarnCalcSpectrum: the averaged spectrum of a recording in any SigMF
// datatype, from a file or from memory, on the process's thread pool.

#include "tarnscope.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/TarnRecordingInput.h"
#include "api/TarnStatusReport.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnFrameSource.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"

namespace {

// Has to be extended with each new flag the calculation reads, or requests that set it are
// refused.
constexpr std::uint32_t kKnownFlags = TARN_SPECTRUM_HOLD | TARN_SPECTRUM_MEASURED_PLANS;

TarnStatus CalcSpectrum(const TarnSpectrumRequest &request, TarnSpectrumResult &result)
{
    // An unknown bit is an error and is not ignored, so a caller never gets a spectrum that
    // silently lacks an option it asked for.
    if ((request.flags & ~kKnownFlags) != 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "unknown flags in the request");
    const TarnRecordingFields fields = TarnRecordingFields::Of(request);
    TarnRecordingInput input(fields);
    const std::unique_ptr<TarnFrameSource> source = input.Source();

    TarnRecordingSetup setup = input.Setup((request.flags & TARN_SPECTRUM_MEASURED_PLANS) != 0);
    setup.engine.hold = (request.flags & TARN_SPECTRUM_HOLD) != 0;
    TarnSpectrum spectrum = TarnSpectrumEngine::Compute(setup.engine, *source);

    // The result is filled only after Compute has returned, so an exception leaves it in the
    // cleared state set by TarnCalcSpectrum. release() hands the arrays to the caller; they are no
    // longer freed here.
    result.count = static_cast<int32_t>(spectrum.count);
    result.framesAveraged = spectrum.averaged;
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
    // The result is checked and cleared before the request is looked at, so a refused request
    // still leaves zero counts and null pointers to read.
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
    // Copies no more than both sides hold. A request 8 bytes shorter than the struct leaves the
    // last 8 bytes of full at zero; a longer one has its extra tail ignored.
    std::memcpy(&full, request, std::min<std::size_t>(request->size, sizeof full));
    return Guard([&] { return CalcSpectrum(full, *result); });
}

} // extern "C"
