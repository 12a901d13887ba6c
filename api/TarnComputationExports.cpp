// The computation family of the C interface. Every entry point catches all
// exceptions: nothing may unwind into the host.

#include "tarnscope.h"

#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/TarnStatusReport.h"
#include "dsp/TarnFFTCalcByFFTW.h"
#include "dsp/TarnSetupCache.h"
#include "dsp/TarnSignalDetection.h"
#include "dsp/TarnWindows.h"

namespace {

// The file opened for reading, or -1 when it cannot be or is a directory: a
// directory opens too, but every read of it fails, which would pass for
// silence. Opened once, for the computation too: a stream (a named pipe)
// cannot be opened twice.
int OpenReadable(const char *fileName)
{
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes a descriptor unless it was handed on.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

} // namespace

extern "C" {

TARN_API void Init(void) {}

TARN_API float *CalcFFT(const char *fileName, bool isComplex, int32_t power, int32_t frameCount)
{
    try {
        if (power < TARN_MIN_POWER || power > (isComplex ? TARN_MAX_POWER_COMPLEX : TARN_MAX_POWER_REAL))
            return nullptr;
        // Checked before anything is planned or allocated for it.
        if (fileName == nullptr)
            return nullptr;
        Descriptor file{OpenReadable(fileName)};
        if (file.fd < 0)
            return nullptr;
        // The window and plan TarnFFTCalcByFFTW would build, shared by all calls.
        const int n = 1 << power;
        const std::shared_ptr<const double> window = TarnSetupCache::Window(TarnWindowType::BlackmanHarris, n);
        const std::shared_ptr<fftwf_plan_s> plan = TarnSetupCache::Plan(n);
        return TarnFFTCalcByFFTW::CalculateOn(window.get(), plan.get(), power, file.Release(), fileName, isComplex,
                                              frameCount);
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
