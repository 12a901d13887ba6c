// TarnCalcSpectrogram: rows of dB levels over time, each the mean or the
// maximum of its frames, on the spectrum engine.

#include "tarnscope.h"

#include <cstdint>
#include <memory>
#include <string>

#include "api/TarnRecordingInput.h"
#include "api/TarnStatusReport.h"
#include "dsp/core/TarnError.h"
#include "dsp/input/TarnFrameSource.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"

namespace {

// Bits outside this mask are refused. TarnRecordingSpectrogramSource's constructor tests the same
// two flags, so a new flag has to be added in both places.
constexpr std::uint32_t kKnownFlags = TARN_SPECTROGRAM_MAXIMUM | TARN_SPECTROGRAM_MEASURED_PLANS;

// Refuses by throwing TarnError. The result is written only after the engine has returned, so
// anything thrown earlier leaves the zeros and the null levels that TarnCalcSpectrogram stored.
TarnStatus CalcSpectrogram(const TarnSpectrogramRowsRequest &request, TarnSpectrogramRowsResult &result)
{
    if ((request.flags & ~kKnownFlags) != 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "unknown flags in the request");
    if (request.rowCount < 1 || request.rowCount > TARN_MAX_SPECTROGRAM_ROWS)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a row count of " + std::to_string(request.rowCount) +
                                                         " (1 to " + std::to_string(TARN_MAX_SPECTROGRAM_ROWS) + ")");
    if (request.reserved != 0)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "the reserved field is not 0");
    const TarnRecordingFields fields = TarnRecordingFields::Of(request);
    TarnRecordingInput input(fields);
    const std::int64_t frames = input.Frames();
    const std::int64_t rows = request.rowCount;
    // Shifting by power is valid only because the input's constructor has already checked it; keep
    // this after that construction. Power 12 gives 4096 levels a row for complex samples and 2048
    // for real ones.
    const std::uint64_t bins = input.Format().IsComplex() ? (std::uint64_t(1) << request.power)
                                                          : (std::uint64_t(1) << (request.power - 1));
    // Multiplied in 64 bits and tested before anything is computed: 1000 rows of 4096 levels take
    // 16,384,000 bytes.
    const std::uint64_t bytes = static_cast<std::uint64_t>(rows) * bins * sizeof(float);
    if (bytes > TARN_MAX_SPECTROGRAM_BYTES)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT,
                        std::to_string(rows) + " rows of " + std::to_string(bins) + " levels would take " +
                            std::to_string(bytes) + " bytes, more than the " +
                            std::to_string(TARN_MAX_SPECTROGRAM_BYTES) + " allowed; ask for fewer rows or a smaller power");
    if (frames < rows)
        throw TarnError(TARN_ERROR_SHORT_INPUT,
                        input.Name() + " gives " + std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") +
                            " of " + std::to_string(1 << request.power) + " samples, fewer than the " +
                            std::to_string(rows) + " rows asked for (each row needs a frame)");
    const std::unique_ptr<TarnFrameSource> source = input.Source();

    // Held in a local until Compute returns, because engine points at the window and plan that
    // setup's shared pointers keep alive.
    TarnRecordingSetup setup = input.Setup((request.flags & TARN_SPECTROGRAM_MEASURED_PLANS) != 0);
    setup.engine.rows = rows;
    setup.engine.rowMaximum = (request.flags & TARN_SPECTROGRAM_MAXIMUM) != 0;
    TarnSpectrum spectrum = TarnSpectrumEngine::Compute(setup.engine, *source);

    result.count = static_cast<int32_t>(spectrum.count);
    result.rows = static_cast<int32_t>(rows);
    result.frames = frames;
    result.hop = input.Hop();
    // Ownership passes to the caller here, as the last step, so no later failure can leave the
    // levels without an owner.
    result.levels = spectrum.levels.release();
    return TarnStatusReport::Ok();
}

} // namespace

extern "C" {

// The result is checked and cleared before the request is looked at, so a bad request still leaves
// null levels and zero counts. A result that fails its own check is not written to.
TARN_API TarnStatus TarnCalcSpectrogram(const TarnSpectrogramRowsRequest *request, TarnSpectrogramRowsResult *result)
{
    using namespace TarnStatusReport;
    if (result == nullptr || !Covers(result, result->size, sizeof(TarnSpectrogramRowsResult)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the result is NULL or its size field is not sizeof(TarnSpectrogramRowsResult)");
    result->count = 0;
    result->rows = 0;
    result->frames = 0;
    result->hop = 0;
    result->levels = nullptr;
    if (request == nullptr || !Covers(request, request->size, sizeof(TarnSpectrogramRowsRequest)))
        return Make(TARN_ERROR_INVALID_ARGUMENT,
                    "the request is NULL or its size field is not sizeof(TarnSpectrogramRowsRequest)");
    // CalcSpectrogram refuses by throwing, which a C caller cannot catch, so it has to run inside
    // Guard.
    return Guard([&] { return CalcSpectrogram(*request, *result); });
}

} // extern "C"
