// TarnFindBursts on arbitrary requests: rows of runs, bands that come and go,
// special values and rows without data (all NaN), row and frame counts, hops, rates, start times, bin
// widths, capacities, short request sizes and NULL outputs. A refusal is a
// status with a message and writes nothing; a success writes at most the
// capacity (a guard area after it stays untouched), and its bursts lie inside
// the spectrogram, ordered, with times that follow from their frames.
//
// Input: rows, count, frames, hop, frame samples, rate, start time, bin width,
// capacity, which outputs, then a recipe for the levels.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tarnscope.h"
#include "tests/fuzz/TarnFuzzInput.h"

namespace {

// Spare records after the stated capacity, filled with the sentinel so that a write past the end
// shows up. They also keep the array non-empty when the capacity is 0 or -1.
constexpr int kGuard = 3;
constexpr std::uint8_t kSentinelByte = 0xA5;

// Rows of a pseudo-random floor with bands switched on and off from row to
// row; finite: every row finite or all NaN (a row without data).
std::vector<float> MakeLevels(TarnFuzzInput &input, int rows, int count, bool *finite)
{
    // At most 12 rows of 600 values, 7200 in all, so the narrowing to int for the random index
    // below loses nothing.
    const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(count);
    std::vector<float> levels(total, -90.0f);
    std::uint32_t noise = 2024;
    // The seed is fixed, so the same input always gives the same floor. The upper 24 bits of the
    // state scale to [0, 1), which puts each level within 0.3 dB of -90.
    for (float &v : levels) {
        noise = noise * 1664525u + 1013904223u;
        v = -90.0f + 0.6f * ((noise >> 8) / 16777216.0f - 0.5f);
    }
    static const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                     1e30f, 0.0f};
    // Each round takes at least the kind byte, so the loop ends with the input. A step cut short
    // by the end still completes, because further reads give zero bytes.
    while (!input.Empty() && total > 0) {
        const std::uint8_t kind = input.Byte();
        if (kind < 8) {
            levels[static_cast<std::size_t>(input.Int(0, static_cast<int>(total) - 1))] = input.Pick(specials);
            continue;
        }
        // A whole row of NaN counts as a row without data and keeps the request valid. Bands added
        // to it later leave it NaN.
        if (kind == 8) {
            std::fill_n(levels.begin() + static_cast<std::ptrdiff_t>(input.Int(0, rows - 1)) * count, count,
                        std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        // A band over rows first .. last.
        const int first = input.Int(0, rows - 1);
        const int last = input.Int(first, rows - 1);
        const int lower = input.Int(0, count - 1);
        // 1 to 256 values wide, cut off at the end of the row by the inner loop. Heights run from
        // 0 to 25.5 dB, and overlapping bands add up.
        const int width = 1 + input.Int(0, 255);
        const float height = 0.1f * input.Byte();
        for (int r = first; r <= last; ++r)
            for (int k = lower; k < lower + width && k < count; ++k)
                levels[static_cast<std::size_t>(r) * static_cast<std::size_t>(count) + static_cast<std::size_t>(k)] +=
                    height;
    }
    *finite = true;
    // Judged only after all steps, since a later one can change the verdict: a row with a single
    // infinity is valid again once it is overwritten with NaN, and one finite value dropped into a
    // NaN row makes it invalid.
    for (int r = 0; r < rows; ++r) {
        const auto row = levels.begin() + static_cast<std::ptrdiff_t>(r) * count;
        *finite = *finite && (std::all_of(row, row + count, [](float v) { return std::isfinite(v); }) ||
                              std::all_of(row, row + count, [](float v) { return std::isnan(v); }));
    }
    return levels;
}

} // namespace

// Decodes a request, works out independently whether it should be accepted, calls TarnFindBursts
// and compares. A failed check aborts, so later checks may rely on earlier ones. The order of the
// reads defines the input format: a read added in between changes what existing inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    const int rowTable[] = {1, 2, 5, 12, 0, -1, std::numeric_limits<int>::min()};
    const int rows = input.Pick(rowTable);
    const int countTable[] = {64, 32, 200, 31, 0, -5, 600};
    const int count = input.Pick(countTable);
    const std::int64_t frameTable[] = {32, 1, 64, 100000, 0, -1, std::numeric_limits<std::int64_t>::max()};
    const std::int64_t perRow = input.Pick(frameTable);
    // The remainder of up to rows - 1 makes row boundaries uneven: 5 rows of 32 give 160 to 164
    // frames. The 2^40 limit keeps the largest 64-bit value out of the multiplication, where it
    // would overflow; it is passed on as it is.
    const std::int64_t frames = perRow > 0 && rows > 0 && perRow < (std::int64_t(1) << 40)
                                    ? perRow * rows + input.Int(0, rows > 1 ? rows - 1 : 0)
                                    : perRow;
    const std::int64_t hops[] = {1024, 512, 1, 0, -1};
    const std::int64_t hop = input.Pick(hops);
    const std::int64_t frameSamples = input.Pick(hops);
    const double rates[] = {1e6, 1.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e-300};
    const double sampleRate = input.Pick(rates);
    const double starts[] = {0.0, 2.5, -1.0, std::numeric_limits<double>::infinity()};
    const double startTime = input.Pick(starts);
    const double widths[] = {1.0, 976.5625, 0.0, -1.0, 1e308};
    const double binWidth = input.Pick(widths);
    const double alarmRates[] = {0.0, 0.0, 1e-3, 0.5, 1.0, -0.1};
    const double falseAlarmRate = input.Pick(alarmRates);
    // Bit 0 set drops the burst array, and bits 1 and 2 both clear drop the count, so 0 asks for
    // bursts without a count and 3 for a count without bursts.
    const std::uint8_t outputs = input.Byte();
    const bool withBursts = (outputs & 1) == 0;
    const bool withCount = (outputs & 6) != 0;
    const bool shortSize = outputs >= 250;
    int capacity = input.Int(0, 16);
    if (input.Byte() < 16)
        capacity = -1;
    const bool withLevels = input.Byte() >= 8;

    bool finite = true;
    // MakeLevels uses up the rest of the input, so every other value has to be read before it.
    // Without a usable shape a single float keeps the pointer non-null.
    const std::vector<float> levels =
        rows > 0 && count > 0 ? MakeLevels(input, rows, count, &finite) : std::vector<float>(1, 0.0f);

    const int room = (capacity > 0 ? capacity : 0) + kGuard;
    std::unique_ptr<TarnBurstRecord[]> bursts(new TarnBurstRecord[room]);
    std::memset(bursts.get(), kSentinelByte, sizeof(TarnBurstRecord) * room);
    std::int32_t found = 0x5eedf00d;

    TarnFindBurstsRequest request{};
    // The short size ends just before capacity, leaving that field and those after it outside the
    // stated request.
    request.size = shortSize ? static_cast<std::uint32_t>(offsetof(TarnFindBurstsRequest, capacity)) : sizeof request;
    request.levels = withLevels ? levels.data() : nullptr;
    request.rowCount = rows;
    request.count = count;
    request.frames = frames;
    request.hop = hop;
    request.frameSamples = frameSamples;
    request.sampleRate = sampleRate;
    request.startTime = startTime;
    request.binWidth = binWidth;
    request.falseAlarmRate = falseAlarmRate;
    request.bursts = withBursts ? bursts.get() : nullptr;
    request.capacity = capacity;
    request.burstCount = withCount ? &found : nullptr;
    const TarnStatus status = TarnFindBursts(&request);

    // The expected verdict, built from the inputs alone. The doubled span must be finite too: a
    // bin width of 1e308 overflows it at every accepted count.
    const bool valid = !shortSize && withCount && withLevels && rows >= 1 && count >= 32 && frames >= rows &&
                       hop >= 1 && frameSamples >= 1 && std::isfinite(sampleRate) && sampleRate > 0.0 &&
                       std::isfinite(startTime) && std::isfinite(binWidth) && binWidth > 0.0 &&
                       std::isfinite(2.0 * (count - 1.0) * binWidth) && capacity >= 0 && finite &&
                       (falseAlarmRate == 0.0 || (falseAlarmRate > 0.0 && falseAlarmRate < 1.0));
    // Comes first because the checks below print the message with %s, which needs the terminator.
    TARN_FUZZ_CHECK(std::memchr(status.message, '\0', sizeof status.message) != nullptr,
                    "the message is not zero-terminated");
    // Compares bytes rather than fields from the given byte offset to the end of the guard, so
    // padding is covered as well.
    const auto untouched = [&](std::size_t from) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(bursts.get());
        for (std::size_t i = from; i < sizeof(TarnBurstRecord) * room; ++i)
            if (p[i] != kSentinelByte)
                return false;
        return true;
    };
    if (status.code != TARN_OK) {
        TARN_FUZZ_CHECK(status.code == TARN_ERROR_INVALID_ARGUMENT, "code %d for a refusal", status.code);
        TARN_FUZZ_CHECK(status.message[0] != '\0', "a refusal without a message");
        TARN_FUZZ_CHECK(untouched(0), "refused (%s) but wrote bursts", status.message);
        // The one reason left to refuse a valid request is a burst array too small for the number
        // found.
        if (valid)
            TARN_FUZZ_CHECK(withBursts && found > capacity, "a valid request refused: %s", status.message);
        return 0;
    }
    TARN_FUZZ_CHECK(valid, "rows %d count %d frames %lld accepted", rows, count, static_cast<long long>(frames));
    TARN_FUZZ_CHECK(status.message[0] == '\0', "success with a message: %s", status.message);
    TARN_FUZZ_CHECK(found >= 0 && found <= rows * TARN_MAX_BANDS(count), "%d bursts for %d rows", found, rows);
    // Without a burst array the capacity does not limit the count, and the whole buffer must still
    // hold the sentinel.
    const int written = withBursts ? found : 0;
    TARN_FUZZ_CHECK(written <= capacity || !withBursts, "%d bursts written into room for %d", written, capacity);
    TARN_FUZZ_CHECK(untouched(sizeof(TarnBurstRecord) * static_cast<std::size_t>(written)),
                    "written beyond the %d bursts", written);
    const double last = (count - 1) * binWidth;
    for (int k = 0; k < written; ++k) {
        const TarnBurstRecord &b = bursts[k];
        TARN_FUZZ_CHECK(b.firstRow >= 0 && b.firstRow <= b.lastRow && b.lastRow < rows, "burst %d: rows %d .. %d of %d",
                        k, b.firstRow, b.lastRow, rows);
        TARN_FUZZ_CHECK(k == 0 || b.firstRow > bursts[k - 1].firstRow ||
                            (b.firstRow == bursts[k - 1].firstRow && b.lower >= bursts[k - 1].lower),
                        "burst %d out of order", k);
        // The row boundaries in exact integer arithmetic (the product can pass 2^63).
        const auto rowStart = [&](int row) {
            return static_cast<std::int64_t>(static_cast<__int128>(row) * frames / rows);
        };
        // The end frame is exclusive, being the start of the row after the last. With 163 frames
        // in 5 rows, row 1 covers 32 up to 65, and a burst reaching the last row ends at 163.
        TARN_FUZZ_CHECK(b.firstFrame == rowStart(b.firstRow) && b.endFrame == rowStart(b.lastRow + 1),
                        "burst %d: frames %lld .. %lld", k, static_cast<long long>(b.firstFrame),
                        static_cast<long long>(b.endFrame));
        // Equal times pass, also two infinities, which a rate of 1e-300 can produce from large
        // frame numbers.
        TARN_FUZZ_CHECK(!(b.start > b.end) && b.start >= startTime, "burst %d: %.17g s .. %.17g s", k, b.start, b.end);
        TARN_FUZZ_CHECK(b.lower >= 0.0 && b.lower <= b.upper && b.upper <= last,
                        "burst %d: [%.17g, %.17g] outside [0, %.17g] or reversed", k, b.lower, b.upper, last);
        TARN_FUZZ_CHECK(std::isfinite(b.peakLevel) && std::isfinite(b.aboveFloor), "burst %d: a level is not finite",
                        k);
    }
    return 0;
}
