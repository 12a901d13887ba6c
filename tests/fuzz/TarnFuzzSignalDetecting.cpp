// SignalDetecting on arbitrary spectra (NaN, infinities and huge values
// included), bin widths and thresholds. The records and their number equal
// the straightforward scan's, never exceed floor((count - 100) / 202) (a guard
// area after that bound stays untouched) and keep the ordering of starts and
// ends; the spectrum is replaced by exactly its moving average over 99 values.
//
// Input: count, bin width, threshold, then a recipe for the spectrum.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tarnscope.h"
#include "tests/fuzz/TarnFuzzInput.h"
#include "tests/fuzz/TarnFuzzReference.h"

namespace {

using namespace TarnFuzzReference;

constexpr int kMaxCount = 6000;
constexpr int kGuardRecords = 3;
constexpr std::uint8_t kSentinelByte = 0xA5;

// The spectrum: runs of levels (so that signals exist to be found) with
// special values dropped in, or raw float bit patterns.
std::vector<float> MakeSpectrum(TarnFuzzInput &input, int count)
{
    std::vector<float> spectrum(static_cast<std::size_t>(count), -100.0f);
    if (input.Byte() < 48) {
        for (float &v : spectrum)
            v = input.Empty() ? -100.0f : input.RawFloat();
        return spectrum;
    }
    static const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::max(),
                                     -std::numeric_limits<float>::max(),
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::denorm_min()};
    int position = 0;
    while (position < count && !input.Empty()) {
        const std::uint8_t kind = input.Byte();
        if (kind < 24) {
            spectrum[input.Int(0, count - 1)] = input.Pick(specials);
            continue;
        }
        // A run of 1 to 1024 values at one level, with a little ripple.
        const int length = 1 + input.Int(0, 1023);
        const float level = -140.0f + 0.5f * input.Byte();
        const std::uint8_t ripple = input.Byte();
        for (int k = 0; k < length && position < count; ++k, ++position)
            spectrum[position] = level + (ripple != 0 ? 0.01f * static_cast<float>((k * ripple) % 17) : 0.0f);
    }
    return spectrum;
}

// A power of two far enough from both ends of the double range that the
// products and halvings of positions below 2^16 stay exact: a denormal bin
// width loses the low bit when the centre is halved.
bool IsExactScale(double x)
{
    int exponent;
    return std::isfinite(x) && x >= 0x1p-1000 && x <= 0x1p1000 && std::frexp(x, &exponent) == 0.5;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    const std::uint8_t countKind = input.Byte();
    int count;
    if (countKind < 8) {
        const int negative[] = {-1, -200, -303, std::numeric_limits<int>::min()};
        count = input.Pick(negative);
    } else if (countKind < 64) {
        count = input.Int(0, 420); // around the smallest counts that can hold a record
    } else {
        count = input.Int(0, kMaxCount);
    }
    const double binWidths[] = {1.0, 1.0, 0.5, 2.0, 1024.0, 10.0, 0.1, 0.0, -1.0, 12207.03125};
    const double binWidth = input.Byte() < 200 ? input.Pick(binWidths) : input.Number(1000.0);
    const double thresholds[] = {6.0, 3.0, 0.0, 1.0, 10.0, -3.0};
    const double threshold = input.Byte() < 160 ? input.Pick(thresholds) : input.Number(20.0);

    const int bound = count > 100 ? (count - 100) / 202 : 0;
    const int capacity = bound + kGuardRecords;
    std::unique_ptr<TarnSignalRecord[]> records(new TarnSignalRecord[capacity]);
    std::memset(records.get(), kSentinelByte, sizeof(TarnSignalRecord) * capacity);
    const std::unique_ptr<TarnSignalRecord[]> untouched(new TarnSignalRecord[capacity]);
    std::memcpy(untouched.get(), records.get(), sizeof(TarnSignalRecord) * capacity);
    std::int32_t recordCount = 0x5eedf00d;

    if (count <= 0) {
        // Nothing may be read or written but the record count.
        float probe[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        SignalDetecting(probe, count, binWidth, threshold, records.get(), &recordCount);
        TARN_FUZZ_CHECK(recordCount == 0, "count %d: expected 0 records, got %d", count, recordCount);
        TARN_FUZZ_CHECK(probe[0] == 1.0f && probe[1] == 2.0f && probe[2] == 3.0f && probe[3] == 4.0f,
                        "count %d: the spectrum should stay untouched", count);
        TARN_FUZZ_CHECK(std::memcmp(records.get(), untouched.get(), sizeof(TarnSignalRecord) * capacity) == 0,
                        "count %d: no record should be written", count);
        return 0;
    }

    const std::vector<float> original = MakeSpectrum(input, count);
    // Exactly count floats: AddressSanitizer sees any access beyond them.
    std::unique_ptr<float[]> spectrum(new float[count]);
    std::memcpy(spectrum.get(), original.data(), sizeof(float) * count);
    SignalDetecting(spectrum.get(), count, binWidth, threshold, records.get(), &recordCount);

    TARN_FUZZ_CHECK(recordCount >= 0 && recordCount <= bound, "count %d: %d records, at most %d expected", count,
                    recordCount, bound);
    TARN_FUZZ_CHECK(std::memcmp(records.get() + recordCount, untouched.get() + recordCount,
                                sizeof(TarnSignalRecord) * (capacity - recordCount)) == 0,
                    "count %d: records after the %d written ones (guard after %d) should stay untouched", count,
                    recordCount, bound);

    const std::vector<float> smoothed = MovingAverage(original, 100);
    for (int i = 0; i < count; ++i)
        TARN_FUZZ_CHECK(Same(spectrum[i], smoothed[i]), "count %d, position %d: smoothed %.9g, expected %.9g",
                        count, i, spectrum[i], smoothed[i]);

    std::vector<std::pair<int, int>> positions;
    const std::vector<TarnSignalRecord> expected = Detect(smoothed, binWidth, threshold, &positions);
    TARN_FUZZ_CHECK(static_cast<int>(expected.size()) <= bound,
                    "count %d: the scan closes %zu signals, more than the bound %d", count, expected.size(), bound);
    TARN_FUZZ_CHECK(recordCount == static_cast<int>(expected.size()),
                    "count %d, bin width %.17g, threshold %.17g: %d records, expected %zu", count, binWidth,
                    threshold, recordCount, expected.size());
    for (int k = 0; k < recordCount; ++k)
        TARN_FUZZ_CHECK(Same(records[k], expected[k]),
                        "record %d: (%.17g, %.17g, %.17g), expected (%.17g, %.17g, %.17g)", k, records[k].centre,
                        records[k].bandwidth, records[k].level, expected[k].centre, expected[k].bandwidth,
                        expected[k].level);

    // The scan's positions keep the invariants whatever the values: the first
    // start at 200 or later, every signal 101 positions long at least, 101
    // positions at least between one end and the next start, and the last
    // end inside the spectrum.
    int previousEnd = -1;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const int start = positions[k].first, end = positions[k].second;
        TARN_FUZZ_CHECK(k > 0 || start >= 200, "first start %d, expected 200 or more", start);
        TARN_FUZZ_CHECK(end - start >= 101, "signal %zu: end %d - start %d, expected 101 or more", k, end, start);
        TARN_FUZZ_CHECK(previousEnd < 0 || start - previousEnd >= 101,
                        "signal %zu starts at %d, %d after the previous end, expected 101 or more", k, start,
                        start - previousEnd);
        TARN_FUZZ_CHECK(end <= count - 1, "signal %zu ends at %d, beyond the last position %d", k, end, count - 1);
        previousEnd = end;
    }

    // With a power-of-two bin width every product is exact, so the records
    // give back exactly those positions.
    if (IsExactScale(binWidth)) {
        for (int k = 0; k < recordCount; ++k) {
            const double low = records[k].centre - records[k].bandwidth * 0.5;
            const double start = low / binWidth;
            const double end = (low + records[k].bandwidth) / binWidth;
            TARN_FUZZ_CHECK(start == positions[k].first && end == positions[k].second,
                            "record %d: positions %.17g .. %.17g, expected %d .. %d", k, start, end,
                            positions[k].first, positions[k].second);
        }
    }
    return 0;
}
