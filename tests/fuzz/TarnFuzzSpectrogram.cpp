// TarnCalcSpectrogram on random bytes read as any datatype, from memory, at
// any hop and row count. The status is the one the sizes call for; a result
// has rows x bins levels, the same bits on one thread as on several, one row
// equals TarnCalcSpectrum's spectrum of the same frames, and where the values
// are finite and cannot overflow, no row's mean lies above its maximum.
//
// Input: datatype, power, channels, rows, hop, frame count, flags (maximum,
// header bytes), threads, start sample, then the recording's bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"
#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/fuzz/TarnFuzzInput.h"

namespace {

// Turns one fuzz input into a spectrogram request, runs it, and compares the outcome with answers
// worked out separately here. The entry point predicts the status from the sizes alone and stops
// there if a failure is due. For a success it calls Calc again with changed copies of the same
// request: on one thread, as a single row, and with the maximum flag flipped. All these requests
// point at the same sample bytes, which must therefore outlive every call.
const char *const kDatatypes[] = {
    "cf64_le", "cf32_le", "cf32_be", "ci32_le", "ci16_le", "ci16_be", "cu16_le", "ci8", "cu8",
    "rf64_le", "rf32_be", "ri32_le", "ri16_le", "ru16_be", "ri8",     "ru8",
};

struct Run
{
    TarnStatus status;
    // Calc frees the buffer that result.levels points to before it returns, so read only the
    // counts from here and take the levels from the vector below.
    TarnSpectrogramRowsResult result;
    std::vector<float> levels;
};

// Copies the levels into a vector and frees the library's buffer on both paths, so callers own
// nothing. A failed call must leave levels null and rows 0.
Run Calc(const TarnSpectrogramRowsRequest &request)
{
    Run run;
    // Zeroing first gives the failure check and freeBuffer a null pointer to see unless the call
    // stores one.
    std::memset(&run.result, 0, sizeof run.result);
    run.result.size = sizeof run.result;
    run.status = TarnCalcSpectrogram(&request, &run.result);
    if (run.status.code == TARN_OK)
        run.levels.assign(run.result.levels,
                          run.result.levels + static_cast<std::size_t>(run.result.rows) * run.result.count);
    else
        TARN_FUZZ_CHECK(run.result.levels == nullptr && run.result.rows == 0, "levels after the failure '%s'",
                        run.status.message);
    freeBuffer(run.result.levels);
    return run;
}

using TarnSpectrumTesting::SameBits;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    // The order of these reads defines the input layout; moving one changes what saved inputs
    // mean. Rest must come last, since it takes the remaining bytes as the recording.
    const char *datatype = input.Pick(kDatatypes);
    const TarnSampleFormat format = TarnSampleFormat::Parse(datatype);
    const int power = input.Int(2, 9);
    const int channels = input.Int(1, 3);
    const int rows = input.Int(-1, 6);
    const std::int64_t n = std::int64_t(1) << power;
    // Reaches one step past both ends of the accepted range 0 to n, so both rejections get
    // exercised.
    const std::int64_t hop = input.Int(-1, static_cast<int>(n) + 1);
    const int frameCount = input.Int(-1, 8);
    const std::uint8_t flags = input.Byte();
    const int threads = input.Int(0, 4);
    const std::int64_t startSample = input.Int(0, 70);
    const std::vector<std::uint8_t> bytes = input.Rest();

    TarnSpectrogramRowsRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.flags = (flags & 1) != 0 ? TARN_SPECTROGRAM_MAXIMUM : 0;
    // An empty vector's data() may be null, so the request's own address serves as a non-null
    // pointer; sampleBytes is then 0.
    request.samples = bytes.empty() ? static_cast<const void *>(&request) : bytes.data();
    request.sampleBytes = bytes.size();
    request.datatype = datatype;
    request.headerBytes = (flags >> 1) & 7;
    request.channelCount = channels;
    request.channel = channels - 1;
    request.power = power;
    request.threads = threads;
    request.startSample = startSample;
    request.frameCount = frameCount;
    request.hop = hop;
    request.rowCount = rows;
    const Run run = Calc(request);

    // The status the sizes call for.
    const std::int64_t step = hop == 0 ? n : hop;
    const std::size_t span = static_cast<std::size_t>(channels) * format.SampleBytes();
    std::int32_t expected = TARN_OK;
    std::int64_t frames = frameCount;
    // The order matters: bad arguments win over short input, and the header test must precede the
    // subtractions, which are unsigned and would wrap.
    if (rows < 1 || hop < 0 || hop > n) {
        expected = TARN_ERROR_INVALID_ARGUMENT;
    } else if (request.headerBytes > bytes.size()) {
        expected = TARN_ERROR_SHORT_INPUT;
    } else if ((bytes.size() - request.headerBytes) % span != 0) {
        expected = TARN_ERROR_INVALID_ARGUMENT;
    } else {
        const std::int64_t samples = static_cast<std::int64_t>((bytes.size() - request.headerBytes) / span);
        // Signed, because a start beyond the end makes this negative; whole is then 0.
        const std::int64_t available = samples - startSample;
        // Counts overlapping frames that fit completely. With n = 8, step = 3 and 20 samples
        // available, (20 - 8) / 3 + 1 = 5 frames start at 0, 3, 6, 9 and 12, the last ending
        // exactly at 20.
        const std::int64_t whole = available >= n ? (available - n) / step + 1 : 0;
        if (frameCount == -1)
            frames = whole;
        // Every row needs at least one frame. As rows is at least 1 here, a frame count of 0 also
        // ends as short input.
        if (startSample > samples || (frameCount == -1 && whole == 0) || frameCount > whole || frames < rows)
            expected = TARN_ERROR_SHORT_INPUT;
    }
    TARN_FUZZ_CHECK(run.status.code == expected, "status %d, expected %d: %s", run.status.code, expected,
                    run.status.message);
    if (expected != TARN_OK)
        return 0;
    const std::size_t bins = static_cast<std::size_t>(format.IsComplex() ? n : n / 2);
    TARN_FUZZ_CHECK(run.result.rows == rows && run.result.count == static_cast<std::int32_t>(bins) &&
                        run.result.frames == frames && run.result.hop == step,
                    "%d rows of %d levels, %lld frames at %lld", run.result.rows, run.result.count,
                    static_cast<long long>(run.result.frames), static_cast<long long>(run.result.hop));

    TarnSpectrogramRowsRequest single = request;
    single.threads = 1;
    TARN_FUZZ_CHECK(SameBits(Calc(single).levels, run.levels), "%d threads and one differ", threads);

    // One row at the frame's length is the averaged spectrum (or its maximum hold).
    if (step == n) {
        TarnSpectrogramRowsRequest one = request;
        one.rowCount = 1;
        TarnSpectrumRequest spectrum;
        std::memset(&spectrum, 0, sizeof spectrum);
        spectrum.size = sizeof spectrum;
        spectrum.flags = (request.flags & TARN_SPECTROGRAM_MAXIMUM) != 0 ? TARN_SPECTRUM_HOLD : 0;
        spectrum.samples = request.samples;
        spectrum.sampleBytes = request.sampleBytes;
        spectrum.datatype = datatype;
        spectrum.headerBytes = request.headerBytes;
        spectrum.channelCount = channels;
        spectrum.channel = request.channel;
        spectrum.power = power;
        spectrum.startSample = startSample;
        // Passes the resolved count, so -1 has already become the number of whole frames.
        spectrum.frameCount = frames;
        TarnSpectrumResult result;
        std::memset(&result, 0, sizeof result);
        result.size = sizeof result;
        const TarnStatus status = TarnCalcSpectrum(&spectrum, &result);
        TARN_FUZZ_CHECK(status.code == TARN_OK, "TarnCalcSpectrum: %s", status.message);
        const float *expect = result.maxHold != nullptr ? result.maxHold : result.levels;
        const std::vector<float> row = Calc(one).levels;
        // A row of zero frames only has no data, where the spectrum has the zero-bin level.
        if (result.framesAveraged == 0)
            TARN_FUZZ_CHECK(std::all_of(row.begin(), row.end(), [](float v) { return std::isnan(v); }),
                            "a row of zero frames only that holds a number");
        else
            TARN_FUZZ_CHECK(SameBits(row, std::vector<float>(expect, expect + result.count)),
                            "one row differs from TarnCalcSpectrum");
        // This result did not go through Calc, so its arrays are released here; hold traces that
        // were not made are null, which freeBuffer accepts.
        freeBuffer(result.levels);
        freeBuffer(result.maxHold);
        freeBuffer(result.minHold);
    }

    // Means at or below maxima, where every level is a number.
    TarnSpectrogramRowsRequest other = request;
    // Flipping the flag yields the missing half of the pair, so one of the two runs holds means
    // and the other maxima, whichever the input asked for.
    other.flags ^= TARN_SPECTROGRAM_MAXIMUM;
    const Run second = Calc(other);
    const std::vector<float> &mean = (request.flags & TARN_SPECTROGRAM_MAXIMUM) != 0 ? second.levels : run.levels;
    const std::vector<float> &maximum = (request.flags & TARN_SPECTROGRAM_MAXIMUM) != 0 ? run.levels : second.levels;
    for (std::size_t p = 0; p < mean.size(); ++p) {
        // Skips rows without data, which are NaN, and levels that overflowed to infinity.
        if (!std::isfinite(mean[p]) || !std::isfinite(maximum[p]))
            continue;
        // The slack absorbs rounding and grows with the level: a maximum of -100 allows 0.101,
        // while one of 0 still allows 0.001.
        TARN_FUZZ_CHECK(mean[p] <= maximum[p] + 1e-3 * (1.0 + std::fabs(maximum[p])), "cell %zu: mean %g, max %g", p,
                        double(mean[p]), double(maximum[p]));
    }
    return 0;
}
