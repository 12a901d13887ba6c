// The computation family of the C interface. Every entry point catches all
// exceptions: nothing may unwind into the host.

#include "tarnscope.h"

#include "api/TarnStatusReport.h"
#include "dsp/detect/TarnSignalDetection.h"
#include "dsp/spectrum/TarnFFTCalcByFFTW.h"
#include "dsp/spectrum/TarnWindows.h"

extern "C" {

TARN_API void Init(void) {}

TARN_API float *CalcFFT(const char *fileName, bool isComplex, int32_t power, int32_t frameCount)
{
    try {
        if (!TARN_POWER_IN_RANGE(power, isComplex))
            return nullptr;
        // A calculator of the call's own, on the window and plan every call shares.
        TarnFFTCalcByFFTW calculator;
        calculator.Prepare(power, TarnWindowType::BlackmanHarris);
        return calculator.Calculate(fileName, isComplex, frameCount);
    } catch (...) {
        return nullptr;
    }
}

TARN_API void SignalDetecting(float *spectrum, int32_t count, double binWidth, double threshold,
                              TarnSignalRecord *records, int32_t *recordCount)
{
    int written = 0;
    try {
        // A negative count counts as none; a null record array as room for none.
        if (spectrum != nullptr && count > 0) {
            const int capacity = records != nullptr ? MaxSignalRecords(count) : 0;
            written = DetectSignals(spectrum, count, binWidth, threshold, records, capacity);
        }
    } catch (...) {
        written = 0;
    }
    if (recordCount != nullptr)
        *recordCount = written;
}

TARN_API void freeBuffer(void *buffer)
{
    delete[] static_cast<float *>(buffer);
}

TARN_API TarnStatus TarnGetLimits(TarnLimits *limits)
{
    return TarnStatusReport::Guard([&] {
        if (!TarnStatusReport::Covers(limits, limits ? limits->size : 0, sizeof(TarnLimits)))
            return TarnStatusReport::Make(TARN_ERROR_INVALID_ARGUMENT,
                                          "limits is NULL or its size is below sizeof(TarnLimits)");
        limits->minPower = TARN_MIN_POWER;
        limits->maxPowerReal = TARN_MAX_POWER_REAL;
        limits->maxPowerComplex = TARN_MAX_POWER_COMPLEX;
        limits->recordMargin = TARN_RECORD_MARGIN;
        limits->recordSpacing = TARN_RECORD_SPACING;
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
