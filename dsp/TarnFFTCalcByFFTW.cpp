#include "dsp/TarnFFTCalcByFFTW.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "dsp/TarnFrameKernels.h"
#include "dsp/TarnLog10.h"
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

// 20 * log10(32768): levels are relative to the full scale of 16-bit samples.
constexpr double kFullScaleDb = 90.30899869919436;

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Reads up to count little-endian samples and returns the number of bytes
// read. Positions the file does not fill keep their previous values.
std::size_t ReadSamples(std::FILE *file, std::int16_t *samples, std::size_t count)
{
    const std::size_t got = std::fread(samples, 1, count * sizeof(std::int16_t), file);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (std::size_t i = 0; i < got / sizeof(std::int16_t); ++i)
        samples[i] = qFromLittleEndian(samples[i]);
#endif
    return got;
}

// Frames are read this many samples at a time (at least one frame): few
// reads, and a block that stays in the second-level cache until windowed.
constexpr std::size_t kBlockSamples = std::size_t(1) << 16;

// Adds the levels of one transformed frame to the result, in result order:
// descending bins for real input, negative frequencies first for I/Q input.
// Works in chunks small enough for the first-level cache, pass by pass.
class FrameLevels
{
public:
    FrameLevels(std::size_t n, bool isComplex, int frameCount)
        : h(n / 2), isComplex(isComplex), frames(frameCount)
    {
    }

    void Accumulate(const float *out, float *result)
    {
        if (isComplex) {
            Add(out + 2 * h, result, false);
            Add(out, result + h, false);
        } else {
            Add(out, result, true);
        }
    }

private:
    static constexpr std::size_t kChunk = 512;

    // The h bins from bins (reversed: in descending order) into result[0 .. h).
    void Add(const float *bins, float *result, bool reversed)
    {
        for (std::size_t p = 0; p < h; p += kChunk) {
            const std::size_t count = std::min(kChunk, h - p);
            if (reversed)
                TarnFrameKernels::MagnitudesReversed(bins + 2 * (h - p - count), magnitude, count, scale);
            else
                TarnFrameKernels::Magnitudes(bins + 2 * p, magnitude, count, scale);
            Log10fArray(magnitude, log10Magnitude, count);
            TarnFrameKernels::AccumulateLevels(magnitude, log10Magnitude, result + p, count, frames, kFullScaleDb);
        }
    }

    const std::size_t h;
    const bool isComplex;
    const double frames;
    // 1/h is a power of two and |bin| / h never leaves the normal range of
    // double, so multiplying by it rounds exactly as dividing by h.
    const double scale = 1.0 / static_cast<double>(h);
    float magnitude[kChunk];
    float log10Magnitude[kChunk];
};

// Holds the planner lock for one call into FFTW's planner. A contended QMutex
// hands over inside Qt, which ThreadSanitizer does not see, so under it the
// hand-over is announced explicitly.
class PlannerLocker
{
public:
    PlannerLocker() : locker(&TarnFFTCalcByFFTW::plannerLock())
    {
#ifdef TARN_THREAD_SANITIZER
        __tsan_acquire(&TarnFFTCalcByFFTW::plannerLock());
#endif
    }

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
    const std::unique_ptr<double[]> values(generator(n));
    if (!values)
        throw std::invalid_argument("window generator returned no values");
    delete[] window;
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
    if (inBuffer == nullptr || outBuffer == nullptr)
        throw std::bad_alloc();
    {
        const PlannerLocker locked;
        plan = fftwf_plan_dft_1d(sampleCount, inBuffer, outBuffer, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    if (plan == nullptr)
        throw std::runtime_error("FFTW could not plan the transform");
    ++planBuilds;
}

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
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "rb"));
    if (!file)
        return nullptr;

    const std::size_t n = static_cast<std::size_t>(sampleCount);
    const std::size_t bins = isComplex ? n : n / 2;
    std::unique_ptr<float[]> result(new float[bins]());
    if (frameCount <= 0)
        return result.release();

    const std::size_t frameSamples = isComplex ? 2 * n : n;
    const std::size_t frameBytes = frameSamples * sizeof(std::int16_t);
    const std::size_t blockFrames = std::max<std::size_t>(1, kBlockSamples / frameSamples);
    // Whole frames are windowed straight from the block read. A read that
    // comes short writes only the bytes it delivers, so the frame before a
    // partial one is still in the block: among this read's whole frames, or
    // where the last read left its last frame. This read reaches that frame
    // only when it is the block's first, and then the block's first frame
    // already is the frame buffer of the definition (initially zeros).
    std::vector<std::int16_t> block(blockFrames * frameSamples);
    std::size_t previous = 0; // where the last whole frame read lies
    FrameLevels levels(n, isComplex, frameCount);
    float *in = reinterpret_cast<float *>(inBuffer);
    const auto addFrame = [&](const std::int16_t *frame) {
        if (isComplex)
            TarnFrameKernels::WindowComplex(frame, window, in, n);
        else
            TarnFrameKernels::WindowReal(frame, window, in, n);
        fftwf_execute_dft(plan, inBuffer, outBuffer);
        levels.Accumulate(reinterpret_cast<const float *>(outBuffer), result.get());
    };

    std::size_t left = static_cast<std::size_t>(frameCount);
    while (left > 0) {
        const std::size_t wanted = std::min(blockFrames, left);
        const std::size_t got = ReadSamples(file.get(), block.data(), wanted * frameSamples);
        const std::size_t whole = got / frameBytes;
        for (std::size_t f = 0; f < whole; ++f)
            addFrame(block.data() + f * frameSamples);
        left -= whole;
        if (whole < wanted) {
            // The file ended. The frame buffer takes the last whole frame
            // with the bytes of the partial frame over it; every further
            // frame is read into it, which at the end of the file leaves it
            // as it is.
            if (whole > 0)
                previous = (whole - 1) * frameSamples;
            std::vector<std::int16_t> samples(block.begin() + static_cast<std::ptrdiff_t>(previous),
                                              block.begin() + static_cast<std::ptrdiff_t>(previous + frameSamples));
            std::memcpy(samples.data(), block.data() + whole * frameSamples, got - whole * frameBytes);
            addFrame(samples.data());
            for (--left; left > 0; --left) {
                ReadSamples(file.get(), samples.data(), frameSamples);
                addFrame(samples.data());
            }
            break;
        }
        previous = (whole - 1) * frameSamples;
    }
    return result.release();
}
