/*
 * Computes averaged spectra with FFTW, split into a set-up that is kept and a calculation that
 * borrows it. Prepare rebuilds only what a change of size or window type requires and sets
 * planPower last, which marks the calculator as ready; Calculate returns nothing until then.
 * Calculate opens the file and passes the descriptor down through CalculateWith and CalculateOn,
 * where a frame source takes it over and the spectrum engine does the work. Making and destroying
 * plans goes through one process-wide lock.
 */
#include "dsp/TarnFFTCalcByFFTW.h"

#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

#include "dsp/TarnFileFrames.h"
#include "dsp/TarnSampleFormat.h"
#include "dsp/TarnSpectrumEngine.h"
#include "tarnscope.h"

#if defined(__SANITIZE_THREAD__)
#define TARN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARN_THREAD_SANITIZER 1
#endif
#endif
#ifdef TARN_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Sample counts are 32-bit signed: N = 2^30 is the largest transform.
constexpr int kMaxPower = TARN_MAX_POWER_REAL;

// Holds the planner lock for one call into FFTW's planner. A contended QMutex
// hands over inside Qt, which ThreadSanitizer does not see, so under it the
// hand-over is announced explicitly.
class PlannerLocker
{
public:
    // The member takes the lock first, so the acquire in the body is announced with the lock
    // already held.
    PlannerLocker() : locker(&TarnFFTCalcByFFTW::plannerLock())
    {
#ifdef TARN_THREAD_SANITIZER
        __tsan_acquire(&TarnFFTCalcByFFTW::plannerLock());
#endif
    }

    // The body runs before the member locker is destroyed, so the release is announced while the
    // lock is still held.
    ~PlannerLocker()
    {
#ifdef TARN_THREAD_SANITIZER
        __tsan_release(&TarnFFTCalcByFFTW::plannerLock());
#endif
    }

    PlannerLocker(const PlannerLocker &) = delete;
    PlannerLocker &operator=(const PlannerLocker &) = delete;

private:
    QMutexLocker locker;
};

} // namespace

TarnFFTCalcByFFTW::TarnFFTCalcByFFTW() = default;

TarnFFTCalcByFFTW::~TarnFFTCalcByFFTW()
{
    ReleasePlan();
    delete[] window;
}

QMutex &TarnFFTCalcByFFTW::plannerLock()
{
    // Never destroyed: calculators may still be released during static destruction.
    static QMutex *const lock = new QMutex;
    return *lock;
}

void TarnFFTCalcByFFTW::Prepare(int power, int type)
{
    if (power > kMaxPower) {
        planPower = -1;
        throw std::invalid_argument("the transform size does not fit a 32-bit sample count");
    }
    sampleCount = static_cast<int>(std::pow(2.0, power));
    // Compared before planPower is reset below. After a failed Prepare planPower is -1, so the
    // next one rebuilds both window and plan.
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
    const int n = sampleCount;
    const WindowGenerator generator = SelectWindowGenerator(*this, type);
    // Owns the generator's array, so it is freed even if the allocation below throws.
    const std::unique_ptr<double[]> values(generator(n));
    if (!values)
        throw std::invalid_argument("window generator returned no values");
    delete[] window;
    // Cleared before the allocation: if new throws, the destructor must not delete the old array a
    // second time.
    window = nullptr;
    window = new double[static_cast<std::size_t>(n)];
    std::copy(values.get(), values.get() + n, window);
    ++windowBuilds;
}

void TarnFFTCalcByFFTW::BuildPlan()
{
    ReleasePlan();
    const std::size_t bytes = sizeof(fftwf_complex) * static_cast<std::size_t>(sampleCount);
    inBuffer = static_cast<fftwf_complex *>(fftwf_malloc(bytes));
    outBuffer = static_cast<fftwf_complex *>(fftwf_malloc(bytes));
    // If only one allocation succeeded, its pointer stays in the member and the next ReleasePlan
    // frees it.
    if (inBuffer == nullptr || outBuffer == nullptr)
        throw std::bad_alloc();
    {
        const PlannerLocker locked;
        // FFTW_ESTIMATE picks a plan without timing trial transforms, which keeps the time under
        // the lock short.
        plan = fftwf_plan_dft_1d(sampleCount, inBuffer, outBuffer, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    if (plan == nullptr)
        throw std::runtime_error("FFTW could not plan the transform");
    ++planBuilds;
}

// Can be called repeatedly and on a half-built set-up, as each pointer is checked and then
// cleared. Destroying a plan needs the planner lock too; freeing the buffers does not.
void TarnFFTCalcByFFTW::ReleasePlan()
{
    if (plan != nullptr) {
        const PlannerLocker locked;
        fftwf_destroy_plan(plan);
    }
    plan = nullptr;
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
    return CalculateWith(window, plan, planPower, fileName, isComplex, frameCount);
}

float *TarnFFTCalcByFFTW::CalculateWith(const double *window, fftwf_plan plan, int power, const char *fileName,
                                        bool isComplex, int frameCount)
{
    // O_CLOEXEC keeps the descriptor from leaking into programs the process starts.
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return CalculateOn(window, plan, power, fd, fileName, isComplex, frameCount);
}

float *TarnFFTCalcByFFTW::CalculateOn(const double *window, fftwf_plan plan, int power, int fd, const char *fileName,
                                      bool isComplex, int frameCount)
{
    const TarnSampleFormat format = TarnSampleFormat::Int16(isComplex);
    const std::size_t n = std::size_t(1) << power;
    // Takes over fd and closes it when it goes out of scope, also when Compute throws. One frame
    // is 2^power samples, read from the start of the file.
    TarnFileFrames source(fd, fileName, 0, n * format.SampleBytes(), TarnFileFrames::AtEnd::RepeatLastFrame);
    TarnSpectrumSetup setup;
    setup.format = format;
    setup.power = power;
    setup.window = window;
    setup.plan = plan;
    // A negative frame count is treated as 0.
    setup.frames = std::max(frameCount, 0);
    // Gives up ownership of the levels, which the caller then has to free.
    return TarnSpectrumEngine::Compute(setup, source).levels.release();
}
