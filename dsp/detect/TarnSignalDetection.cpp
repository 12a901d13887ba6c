#include "dsp/detect/TarnSignalDetection.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dsp/core/TarnCpuFeatures.h"

namespace {

// Distance between the step position and the position it looks ahead to;
// also the margin the scan keeps from both ends of the spectrum.
constexpr int kLookAhead = TARN_RECORD_MARGIN;
// Each closed signal spans its start, the look-ahead to its end and the
// look-ahead to the next start.
static_assert(TARN_RECORD_SPACING == 2 * kLookAhead + 2, "the record capacity follows the look-ahead");
// MovingAverage's width: 100, a window of 99 values.
constexpr int kSmoothingWidth = 100;

// destination[i] = mean of the w values x[i - half] .. x[i + half] for i in
// [first, end), each window summed in index order exactly as Mean() does.
void WindowAveragesScalar(const double *x, float *destination, int first, int end, int w)
{
    const int half = (w - 1) / 2;
    const double length = w;
    for (int i = first; i < end; ++i) {
        const double *window = x + (i - half);
        double sum = 0.0;
        for (int k = 0; k < w; ++k)
            sum += window[k];
        destination[i] = static_cast<float>(sum / length);
    }
}

#if defined(__x86_64__)
// As WindowAveragesScalar, 32 positions side by side: lane j of accumulator a
// sums the window of position i + 4a + j in index order, so no sum is
// reassociated, and the eight accumulators keep both adders busy.
__attribute__((target("avx2"))) void WindowAveragesAvx2(const double *x, float *destination, int first,
                                                        int end, int w)
{
    constexpr int kLanes = 32;
    const int half = (w - 1) / 2;
    const __m256d length = _mm256_set1_pd(w);
    int i = first;
    for (; i + kLanes <= end; i += kLanes) {
        const double *window = x + (i - half);
        __m256d sum[8];
        for (__m256d &s : sum)
            s = _mm256_setzero_pd();
        for (int k = 0; k < w; ++k) {
            const double *values = window + k;
            sum[0] = _mm256_add_pd(sum[0], _mm256_loadu_pd(values));
            sum[1] = _mm256_add_pd(sum[1], _mm256_loadu_pd(values + 4));
            sum[2] = _mm256_add_pd(sum[2], _mm256_loadu_pd(values + 8));
            sum[3] = _mm256_add_pd(sum[3], _mm256_loadu_pd(values + 12));
            sum[4] = _mm256_add_pd(sum[4], _mm256_loadu_pd(values + 16));
            sum[5] = _mm256_add_pd(sum[5], _mm256_loadu_pd(values + 20));
            sum[6] = _mm256_add_pd(sum[6], _mm256_loadu_pd(values + 24));
            sum[7] = _mm256_add_pd(sum[7], _mm256_loadu_pd(values + 28));
        }
        for (int a = 0; a < 8; ++a)
            _mm_storeu_ps(destination + i + 4 * a, _mm256_cvtpd_ps(_mm256_div_pd(sum[a], length)));
    }
    WindowAveragesScalar(x, destination, i, end, w);
}
#endif

void WindowAverages(const double *x, float *destination, int first, int end, int w)
{
#if defined(__x86_64__)
    if (TarnCpuHasAvx2()) {
        WindowAveragesAvx2(x, destination, first, end, w);
        return;
    }
#endif
    WindowAveragesScalar(x, destination, first, end, w);
}

// The signals found by a scan. The scan closes at most MaxSignalRecords(count)
// signals and has at most one more open, so the arrays are sized up front and
// the scan loop makes no calls.
struct Detection
{
    explicit Detection(int count)
        : capacity(MaxSignalRecords(count)), starts(static_cast<std::size_t>(capacity) + 1),
          ends(static_cast<std::size_t>(capacity)), levels(static_cast<std::size_t>(capacity))
    {
    }

    int capacity;
    int closed = 0; // also the index of the open signal's start
    std::vector<int> starts;
    std::vector<int> ends;
    std::vector<double> levels;
};

// The two-state scan over positions [kLookAhead, count - kLookAhead). The
// run's mean is one running sum, restarted whenever the run's origin moves
// and extended one value per step, in index order: it equals Mean() of the run.
Detection Scan(const float *s, int count, double threshold)
{
    Detection found(count);
    const int limit = count - kLookAhead;
    if (limit <= kLookAhead)
        return found;

    int *const starts = found.starts.data();
    int *const ends = found.ends.data();
    double *const levels = found.levels.data();
    int closed = 0;
    bool inSignal = false;
    int meanOrigin = 0;
    double noiseMean = 0.0;
    double sum = 0.0;
    int next = 0; // first position not yet in sum
    for (int i = kLookAhead; i < limit; ++i) {
        for (; next <= i; ++next)
            sum += s[next];
        const double m = sum / (i - meanOrigin + 1);
        if (!inSignal) {
            noiseMean = m;
            if (s[i] < m + threshold && s[i + kLookAhead] > m + threshold) {
                i += kLookAhead;
                inSignal = true;
                meanOrigin = next = i;
                sum = 0.0;
                starts[closed] = i;
            }
            // The floor drop looks ahead from where a rising edge left i.
            if (i < limit && m - threshold > s[i + kLookAhead]) {
                i += kLookAhead;
                meanOrigin = next = i;
                sum = 0.0;
            }
        } else if (s[i] > m - threshold) {
            if (m - threshold > s[i + kLookAhead]) {
                i += kLookAhead;
                inSignal = false;
                meanOrigin = next = i;
                sum = 0.0;
                if (closed < found.capacity) {
                    levels[closed] = m - noiseMean;
                    ends[closed] = i;
                    ++closed;
                }
            } else if (s[i + kLookAhead] > m + threshold) {
                i += kLookAhead;
                meanOrigin = next = i;
                sum = 0.0;
                starts[closed] = i;
            }
        }
    }
    found.closed = closed;
    return found;
}

} // namespace

double Mean(const float *values, int n)
{
    if (n <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += values[i];
    return sum / n;
}

void MovingAverage(const float *source, float *destination, int count, int width)
{
    if (count <= 0)
        return;
    if (width < 1) {
        std::copy(source, source + count, destination);
        return;
    }
    const int w = width % 2 != 0 ? width : width - 1;
    const int half = (w - 1) / 2;
    const auto shrunk = [&](int i) {
        const int r = std::min({half, i, count - 1 - i});
        destination[i] = static_cast<float>(Mean(source + (i - r), 2 * r + 1));
    };
    if (count <= 2 * half) {
        for (int i = 0; i < count; ++i)
            shrunk(i);
        return;
    }
    for (int i = 0; i < half; ++i)
        shrunk(i);
    // The full windows, a chunk at a time: each chunk's values are widened to
    // double once into a buffer that stays in the cache while it is summed.
    constexpr int kChunk = 4096;
    std::vector<double> widened(static_cast<std::size_t>(kChunk + w - 1));
    for (long long first = half; first < count - half; first += kChunk) {
        const int length = static_cast<int>(std::min<long long>(kChunk, count - half - first));
        std::copy(source + (first - half), source + (first + length + half), widened.begin());
        WindowAverages(widened.data() + half, destination + first, 0, length, w);
    }
    for (int i = count - half; i < count; ++i)
        shrunk(i);
}

int MaxSignalRecords(int count)
{
    return TARN_MAX_SIGNAL_RECORDS(count);
}

int DetectSignals(float *spectrum, int count, double binWidth, double threshold,
                  TarnSignalRecord *records, int capacity)
{
    if (count <= 0)
        return 0;
    const std::unique_ptr<float[]> smoothed(new float[static_cast<std::size_t>(count)]);
    MovingAverage(spectrum, smoothed.get(), count, kSmoothingWidth);
    const Detection found = Scan(smoothed.get(), count, threshold);

    // A signal still open at the end of the scan has no end and no record.
    const int written = std::min(found.closed, capacity);
    for (int k = 0; k < written; ++k) {
        const double start = static_cast<double>(found.starts[k]) * binWidth;
        const double end = static_cast<double>(found.ends[k]) * binWidth;
        records[k].centre = (start + end) * 0.5;
        records[k].bandwidth = end - start;
        records[k].level = found.levels[k];
    }
    std::copy(smoothed.get(), smoothed.get() + count, spectrum);
    return written;
}
