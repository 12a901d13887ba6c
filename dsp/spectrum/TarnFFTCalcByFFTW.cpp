#include "dsp/spectrum/TarnFFTCalcByFFTW.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "dsp/input/TarnFileFrames.h"
#include "dsp/input/TarnSampleFormat.h"
#include "dsp/spectrum/TarnSetupCache.h"
#include "dsp/spectrum/TarnSpectrumEngine.h"
#include "tarnscope.h"

namespace {

// The file opened for reading, or -1 when it cannot be or is a directory: a
// directory opens too, but every read of it fails, which would pass for
// silence.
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

} // namespace

TarnFFTCalcByFFTW::TarnFFTCalcByFFTW() = default;

TarnFFTCalcByFFTW::~TarnFFTCalcByFFTW()
{
    ReleasePlan();
}

void TarnFFTCalcByFFTW::Prepare(int power, int type)
{
    // Sample counts are 32-bit signed: N = 2^30 is the largest transform.
    if (power > TARN_MAX_POWER_REAL) {
        planPower = -1;
        throw std::invalid_argument("the transform size does not fit a 32-bit sample count");
    }
    sampleCount = static_cast<int>(std::pow(2.0, power));
    const bool sizeChanged = power != planPower;
    if (sizeChanged || type != windowType) {
        // Nothing counts as set up until the whole Prepare has succeeded: a
        // failure (no window for the length, no memory) leaves Calculate
        // nothing to work with instead of a window or plan of another size.
        planPower = -1;
        BuildWindow(type);
    }
    if (sizeChanged)
        BuildPlan();
    planPower = power;
    windowType = type;
}

void TarnFFTCalcByFFTW::BuildWindow(int type)
{
    window.reset();
    window = TarnSetupCache::Window(SelectWindowGenerator(*this, type), sampleCount);
    ++windowBuilds;
}

void TarnFFTCalcByFFTW::BuildPlan()
{
    ReleasePlan();
    const std::size_t bytes = sizeof(fftwf_complex) * static_cast<std::size_t>(sampleCount);
    inBuffer = static_cast<fftwf_complex *>(fftwf_malloc(bytes));
    outBuffer = static_cast<fftwf_complex *>(fftwf_malloc(bytes));
    if (inBuffer == nullptr || outBuffer == nullptr)
        throw std::bad_alloc();
    plan = TarnSetupCache::Plan(sampleCount);
    ++planBuilds;
}

void TarnFFTCalcByFFTW::ReleasePlan()
{
    plan.reset();
    if (inBuffer != nullptr)
        fftwf_free(inBuffer);
    if (outBuffer != nullptr)
        fftwf_free(outBuffer);
    inBuffer = nullptr;
    outBuffer = nullptr;
}

float *TarnFFTCalcByFFTW::Calculate(const char *fileName, bool isComplex, int frameCount)
{
    if (planPower < 0 || fileName == nullptr)
        return nullptr;
    const int fd = OpenReadable(fileName);
    if (fd < 0)
        return nullptr;
    const TarnSampleFormat format = TarnSampleFormat::Int16(isComplex);
    const std::size_t n = std::size_t(1) << planPower;
    TarnFileFrames source(fd, fileName, 0, n * format.SampleBytes(), TarnFileFrames::AtEnd::RepeatLastFrame);
    TarnSpectrumSetup setup;
    setup.format = format;
    setup.power = planPower;
    setup.window = window.get();
    setup.plan = plan.get();
    setup.frames = std::max(frameCount, 0);
    return TarnSpectrumEngine::Compute(setup, source).levels.release();
}
