// The computation family of the C interface. Every entry point catches all
// exceptions: nothing may unwind into the host.

#include "tarnscope.h"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include "dsp/TarnFFTCalcByFFTW.h"
#include "dsp/TarnSignalDetection.h"
#include "dsp/TarnWindows.h"

namespace {

constexpr int kMinPower = 2;
// Sample counts are 32-bit: N must fit for real input, 2N for I/Q input.
constexpr int kMaxRealPower = 30;
constexpr int kMaxComplexPower = 29;

// A file that opens for reading and is not a directory: the C library opens a
// directory too, but every read of it fails, which would pass for silence.
bool Readable(const char *fileName)
{
    std::FILE *file = std::fopen(fileName, "rb");
    if (file == nullptr)
        return false;
    struct stat status;
    const bool directory = fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
    std::fclose(file);
    return !directory;
}

} // namespace

extern "C" {

TARN_API void Init(void) {}

TARN_API float *CalcFFT(const char *fileName, bool isComplex, int32_t power, int32_t frameCount)
{
    try {
        if (power < kMinPower || power > (isComplex ? kMaxComplexPower : kMaxRealPower))
            return nullptr;
        // Checked before anything is planned or allocated for it.
        if (fileName == nullptr || !Readable(fileName))
            return nullptr;
        const std::unique_ptr<TarnFFTCalc> calculator(new TarnFFTCalcByFFTW);
        calculator->Prepare(power, TarnWindowType::BlackmanHarris);
        return calculator->Calculate(fileName, isComplex, frameCount);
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

} // extern "C"
