// TarnCalcSpectrum on random bytes read as any datatype, from memory. The
// status is the one the sizes call for; a result has the right length, the
// same bits on one thread as on several, no NaN where the values are finite
// and their spectrum cannot overflow a float, levels between the lowest a
// non-zero magnitude can have and the highest the largest value can reach, or
// TARN_ZERO_BIN_LEVEL for a zero magnitude (means of several frames anywhere
// between), frames averaged no more than asked for, and hold traces around
// the mean.
//
// Input: datatype, power, channels, frame count, flags (hold, header bytes),
// threads, start sample, then the recording's bytes.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"
#include "dsp/input/TarnSampleKernels.h"
#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/fuzz/TarnFuzzInput.h"

namespace {

// Decodes one fuzz input into a recording and a spectrum request and checks the result in stages,
// each relying on the one before. The status predicted from the sizes comes first, then trace
// length and equality across thread counts. After that the analysed values are read again straight
// from the bytes to bound the levels, which is possible only once the status check has shown that
// the frames lie inside the recording. Calc wraps the library call and returns copies, so no
// library buffer outlives it.
const char *const kDatatypes[] = {
    "cf64_le", "cf64_be", "cf32_le", "cf32_be", "ci32_le", "ci32_be", "ci16_le", "ci16_be", "cu32_le", "cu32_be",
    "cu16_le", "cu16_be", "ci8",     "cu8",     "rf64_le", "rf64_be", "rf32_le", "rf32_be", "ri32_le", "ri32_be",
    "ri16_le", "ri16_be", "ru32_le", "ru32_be", "ru16_le", "ru16_be", "ri8",     "ru8",
};

struct Run
{
    TarnStatus status;
    std::int64_t averaged = 0;
    std::vector<float> levels, maxHold, minHold;
};

Run Calc(const TarnSpectrumRequest &request)
{
    TarnSpectrumResult result;
    std::memset(&result, 0, sizeof result);
    result.size = sizeof result;
    Run run;
    run.status = TarnCalcSpectrum(&request, &result);
    if (run.status.code == TARN_OK) {
        run.averaged = result.framesAveraged;
        run.levels.assign(result.levels, result.levels + result.count);
        if (result.maxHold != nullptr) {
            run.maxHold.assign(result.maxHold, result.maxHold + result.count);
            run.minHold.assign(result.minHold, result.minHold + result.count);
        }
    } else {
        TARN_FUZZ_CHECK(result.levels == nullptr && result.maxHold == nullptr && result.minHold == nullptr,
                        "arrays after the failure '%s'", run.status.message);
    }
    freeBuffer(result.levels);
    freeBuffer(result.maxHold);
    freeBuffer(result.minHold);
    return run;
}

using TarnSpectrumTesting::SameBits;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    const char *datatype = input.Pick(kDatatypes);
    const TarnSampleFormat format = TarnSampleFormat::Parse(datatype);
    const int power = input.Int(2, 11);
    const int channels = input.Int(1, 3);
    const int channel = input.Int(0, channels - 1);
    const int frameCount = input.Int(-1, 4);
    const std::uint8_t flags = input.Byte();
    const int threads = input.Int(0, 4);
    const std::int64_t startSample = input.Int(0, 70);
    const std::vector<std::uint8_t> bytes = input.Rest();

    TarnSpectrumRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.flags = (flags & 1) != 0 ? TARN_SPECTRUM_HOLD : 0;
    request.samples = bytes.empty() ? static_cast<const void *>(&request) : bytes.data();
    request.sampleBytes = bytes.size();
    request.datatype = datatype;
    request.headerBytes = (flags >> 1) & 7;
    request.channelCount = channels;
    request.channel = channel;
    request.power = power;
    request.threads = threads;
    request.startSample = startSample;
    request.frameCount = frameCount;
    const Run run = Calc(request);

    // The status the sizes call for.
    const std::size_t n = std::size_t(1) << power;
    const std::size_t span = static_cast<std::size_t>(channels) * format.SampleBytes();
    std::int32_t expected = TARN_OK;
    std::int64_t frames = frameCount;
    if (request.headerBytes > bytes.size()) {
        expected = TARN_ERROR_SHORT_INPUT;
    } else if ((bytes.size() - request.headerBytes) % span != 0) {
        expected = TARN_ERROR_INVALID_ARGUMENT;
    } else {
        const std::size_t samples = (bytes.size() - request.headerBytes) / span;
        const std::size_t whole = samples >= static_cast<std::size_t>(startSample)
                                      ? (samples - static_cast<std::size_t>(startSample)) / n
                                      : 0;
        if (frameCount == -1)
            frames = static_cast<std::int64_t>(whole);
        if (static_cast<std::size_t>(startSample) > samples || (frameCount == -1 && whole == 0) ||
            (frameCount > 0 && static_cast<std::size_t>(frameCount) > whole))
            expected = TARN_ERROR_SHORT_INPUT;
    }
    TARN_FUZZ_CHECK(run.status.code == expected, "status %d, expected %d: %s", run.status.code, expected,
                    run.status.message);
    if (expected != TARN_OK)
        return 0;
    TARN_FUZZ_CHECK(run.levels.size() == (format.IsComplex() ? n : n / 2), "%zu levels", run.levels.size());

    // One thread gives the same bits.
    TarnSpectrumRequest single = request;
    single.threads = 1;
    const Run alone = Calc(single);
    TARN_FUZZ_CHECK(SameBits(alone.levels, run.levels) && SameBits(alone.maxHold, run.maxHold) &&
                        SameBits(alone.minHold, run.minHold),
                    "%d threads and one differ", threads);

    // The largest magnitude among the values analysed, and whether all are finite.
    const std::size_t values = format.IsComplex() ? 2 : 1;
    double largest = 0.0;
    bool finite = true;
    const bool swap = format.BigEndian();
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < values; ++k) {
                const std::size_t sample = static_cast<std::size_t>(startSample) + static_cast<std::size_t>(f) * n + i;
                const std::uint8_t *at = bytes.data() + request.headerBytes + sample * span +
                                         static_cast<std::size_t>(channel) * format.SampleBytes() +
                                         k * format.ValueBytes();
                const double v = TarnSampleKernels::Value(format.Encoding(), swap, at);
                finite = finite && std::isfinite(v);
                largest = std::max(largest, std::fabs(v));
            }
    // |X| <= sqrt(2) * largest * N, so |X| / (N/2) <= 2 sqrt(2) * largest.
    const bool bounded = finite && largest * 2.0 * std::sqrt(2.0) * static_cast<double>(n) < FLT_MAX / 2;
    if (!bounded)
        return 0;
    TARN_FUZZ_CHECK(run.averaged >= 0 && run.averaged <= frames, "%lld of %lld frames averaged",
                    static_cast<long long>(run.averaged), static_cast<long long>(frames));
    if (frames == 0) {
        // No frames asked for: zeros, as CalcFFT gives.
        TARN_FUZZ_CHECK(std::all_of(run.levels.begin(), run.levels.end(), [](float v) { return v == 0.0f; }),
                        "levels of no frames that are not 0");
        return 0;
    }
    const double zero = TARN_ZERO_BIN_LEVEL;
    const double highest = largest > 0.0 ? 20.0 * std::log10(2.0 * std::sqrt(2.0) * largest) - format.FullScaleDb() : zero;
    const double lowest = 20.0 * std::log10(1e-46) - format.FullScaleDb();
    // One frame's level (a hold's, or a mean of one) is a zero magnitude's or
    // a nonzero one's; a mean of several may lie between, each end give or
    // take its rounding (a mean of zero magnitudes' levels may round a float
    // step below theirs).
    const auto within = [&](const std::vector<float> &trace, const char *what, bool oneFrame) {
        const double low = oneFrame ? lowest : zero;
        for (std::size_t p = 0; p < trace.size(); ++p)
            // A zero magnitude's level also where values too small for a float's magnitude vanish.
            TARN_FUZZ_CHECK(!std::isnan(trace[p]) && (trace[p] == TARN_ZERO_BIN_LEVEL ||
                                                      (trace[p] <= highest + 0.01 && trace[p] >= low - 0.01)),
                            "%s[%zu] = %.9g outside [%g, %g] (%s)", what, p, double(trace[p]), low, highest, datatype);
    };
    within(run.levels, "level", run.averaged <= 1);
    within(run.maxHold, "max hold", true);
    within(run.minHold, "min hold", true);
    for (std::size_t p = 0; p < run.maxHold.size(); ++p) {
        const double slack = 1e-3 * (1.0 + std::fabs(run.levels[p]));
        TARN_FUZZ_CHECK(run.minHold[p] <= run.levels[p] + slack && run.levels[p] <= run.maxHold[p] + slack,
                        "bin %zu: min %g, mean %g, max %g", p, double(run.minHold[p]), double(run.levels[p]),
                        double(run.maxHold[p]));
    }
    return 0;
}
