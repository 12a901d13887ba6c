/*
 * Computes expected results plainly, for comparison with those of the library. MovingAverage
 * smooths a spectrum, Detect scans values that are already smoothed, and Same compares the outcome
 * bit for bit, so the order of the floating-point operations here matters. PeakLevel and
 * FloorLevel give bounds for levels, and AllocatedBytes asks the AddressSanitizer allocator.
 */
#include "tests/fuzz/TarnFuzzReference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARN_FUZZ_ASAN 1
#endif
#ifdef TARN_FUZZ_ASAN
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's runtime has these functions without shipping their header.
extern "C" int __sanitizer_get_ownership(const volatile void *p);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif
#endif

namespace TarnFuzzReference {

double PeakLevel(const std::vector<double> &w, bool isComplex)
{
    double sum = 0.0;
    for (double v : w)
        sum += std::fabs(v);
    // The window needs two values or more, otherwise h is zero. Eight ones give a sum of 8 and h =
    // 4, so a real peak of 65536, about 6.02 dB above full scale.
    const double h = static_cast<double>(w.size() / 2);
    // |(-32768, -32768)| = 32768 * sqrt(2) for I/Q samples.
    const double peak = (isComplex ? 32768.0 * std::sqrt(2.0) : 32768.0) * sum / h;
    return 20.0 * std::log10(peak) - kFullScaleDb;
}

double FloorLevel()
{
    return 20.0 * std::log10(static_cast<double>(std::numeric_limits<float>::denorm_min())) - kFullScaleDb;
}

namespace {

double Mean(const float *values, int n)
{
    if (n <= 0)
        return 0.0;
    // Summed in double and in index order; another order could change the last bits.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += values[i];
    return sum / n;
}

} // namespace

std::vector<float> MovingAverage(const std::vector<float> &values, int width)
{
    const int count = static_cast<int>(values.size());
    if (width < 1)
        return values;
    // An even width drops to the next odd one so that the window has a centre: 100 becomes 99,
    // with 49 values on each side.
    const int w = width % 2 != 0 ? width : width - 1;
    const int half = (w - 1) / 2;
    std::vector<float> result(values.size());
    for (int i = 0; i < count; ++i) {
        // The first and last values are copied; position 10 averages 0 to 20.
        const int r = std::min({half, i, count - 1 - i});
        result[i] = static_cast<float>(Mean(values.data() + (i - r), 2 * r + 1));
    }
    return result;
}

std::vector<TarnSignalRecord> Detect(const std::vector<float> &s, double binWidth, double threshold,
                                     std::vector<std::pair<int, int>> *positions)
{
    const int count = static_cast<int>(s.size());
    // Keeps s[i + 100] inside the spectrum for every i below limit.
    const int limit = count - 100;
    std::vector<int> starts, ends;
    std::vector<double> levels;
    if (limit > 100) {
        bool inSignal = false;
        int meanOrigin = 0;
        double noiseMean = 0.0;
        // The running mean of s[meanOrigin .. i], summed in index order as Mean does.
        int sumOrigin = -1, sumNext = 0;
        double sum = 0.0;
        // Adds only the values new since the last call and starts again when the origin moves,
        // which gives the same sum as a fresh pass.
        auto runMean = [&](int i) {
            if (sumOrigin != meanOrigin) {
                sumOrigin = meanOrigin;
                sumNext = meanOrigin;
                sum = 0.0;
            }
            for (; sumNext <= i; ++sumNext)
                sum += s[sumNext];
            return sum / (i - meanOrigin + 1);
        };
        for (int i = 100; i < limit; ++i) {
            const double m = runMean(i);
            if (!inSignal) {
                // Frozen while in a signal, then subtracted from the signal's mean when it closes.
                noiseMean = m;
                // A rise is seen 100 positions ahead. With -100 up to 499, -80 from 500 and
                // threshold 6, i = 400 finds it and the start becomes 500.
                if (double(s[i]) < m + threshold && double(s[i + 100]) > m + threshold) {
                    i += 100;
                    inSignal = true;
                    meanOrigin = i;
                    starts.push_back(i);
                }
                // The branch above may just have moved i by 100, so the limit is tested again
                // before reading ahead.
                if (i < limit && m - threshold > double(s[i + 100])) {
                    i += 100;
                    meanOrigin = i;
                }
            } else if (double(s[i]) > m - threshold) {
                if (m - threshold > double(s[i + 100])) {
                    i += 100;
                    inSignal = false;
                    meanOrigin = i;
                    levels.push_back(m - noiseMean);
                    ends.push_back(i);
                } else if (double(s[i + 100]) > m + threshold) {
                    i += 100;
                    meanOrigin = i;
                    // A further rise moves the start of the open signal instead of opening a
                    // second one.
                    starts.back() = i;
                }
            }
        }
    }
    // Sized by the ends: a signal still open when the scan stops has a start but no end, and gives
    // no record.
    std::vector<TarnSignalRecord> records(ends.size());
    for (std::size_t k = 0; k < ends.size(); ++k) {
        const double start = static_cast<double>(starts[k]) * binWidth;
        const double end = static_cast<double>(ends[k]) * binWidth;
        records[k] = TarnSignalRecord{(start + end) * 0.5, end - start, levels[k]};
        if (positions != nullptr)
            positions->emplace_back(starts[k], ends[k]);
    }
    return records;
}

bool Same(float a, float b)
{
    // Comparing bytes tells 0.0 from -0.0, which == would not.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(const TarnSignalRecord &a, const TarnSignalRecord &b)
{
    return Same(a.centre, b.centre) && Same(a.bandwidth, b.bandwidth) && Same(a.level, b.level);
}

long long AllocatedBytes(const void *p)
{
#ifdef TARN_FUZZ_ASAN
    // Ownership comes first because asking for the size of a block the allocator does not own is
    // itself reported as an error.
    return p != nullptr && __sanitizer_get_ownership(p) ? static_cast<long long>(__sanitizer_get_allocated_size(p))
                                                        : -1;
#else
    (void)p;
    return -1;
#endif
}

} // namespace TarnFuzzReference
