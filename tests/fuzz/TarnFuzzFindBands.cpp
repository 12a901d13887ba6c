// TarnFindBands on arbitrary requests: spectra of runs, ripple, slopes and
// special values (NaN, infinities, huge), bin widths, frame counts,
// capacities, short request sizes and NULL outputs. A refusal is a status
// with a message and leaves the arrays untouched; a success writes at most
// the capacity (a guard area after it stays untouched), and its bands are
// ordered, disjoint, inside the spectrum, with records that give the view
// exactly their edges.
//
// Input: count, frames, bin width, capacity, which outputs, then a recipe for
// the spectrum.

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

// Turns the fuzzer's bytes into one TarnFindBands request and checks the answer against rules
// worked out here. The bytes choose sizes, rates and outputs first, then the levels, and the
// output arrays are filled with a marker byte before the call. A separate verdict on the request
// must agree with the returned status, except that too small a capacity may also cause a refusal.
// After a refusal the arrays must still hold the marker; after a success the bands are checked
// against the spectrum's extent, their neighbours and the records.
constexpr int kMaxCount = 1 << 15;
constexpr int kGuard = 3;
constexpr std::uint8_t kSentinelByte = 0xA5;

// The count must be at least 1, since special values are placed at positions from 0 to count - 1.
// Positions not reached before the input runs out keep -90 dB.
std::vector<float> MakeSpectrum(TarnFuzzInput &input, int count, bool *finite)
{
    std::vector<float> spectrum(static_cast<std::size_t>(count), -90.0f);
    if (input.Byte() < 32) {
        for (float &v : spectrum)
            v = input.Empty() ? -90.0f : input.RawFloat();
    } else {
        static const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::max(),
                                         -std::numeric_limits<float>::max(),
                                         1e30f,
                                         std::numeric_limits<float>::denorm_min(),
                                         0.0f};
        int position = 0;
        std::uint32_t noise = 12345;
        while (position < count && !input.Empty()) {
            const std::uint8_t kind = input.Byte();
            if (kind < 16) {
                // A special value can land at any position and does not advance the run, so a
                // later run may overwrite it. The loop still ends, because each round takes at
                // least one byte.
                spectrum[input.Int(0, count - 1)] = input.Pick(specials);
                continue;
            }
            // A run at one level, sloping, with pseudo-random ripple of a
            // given depth: noise floors, bands, roll-offs.
            const int length = 1 + input.Int(0, 4095);
            const float level = -140.0f + 0.5f * input.Byte();
            // The slope lies between -0.256 and 0.254 dB per position. Over a run of 4096 values
            // that adds up to more than 1000 dB, so finite levels far beyond a real spectrum occur
            // too.
            const float slope = (static_cast<int>(input.Byte()) - 128) * 0.002f;
            const float ripple = 0.02f * input.Byte();
            for (int k = 0; k < length && position < count; ++k, ++position) {
                // Unsigned arithmetic wraps, so the sequence is well defined, and the fixed start
                // value makes the same input give the same spectrum in each run.
                noise = noise * 1664525u + 1013904223u;
                spectrum[position] = level + slope * k + ripple * ((noise >> 8) / 16777216.0f - 0.5f);
            }
        }
    }
    *finite = true;
    // Judged from the final values and not from the recipe: a special value may have been
    // overwritten, and raw floats can be NaN or infinite as well.
    for (float v : spectrum)
        *finite = *finite && std::isfinite(v);
    return spectrum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    const std::uint8_t countKind = input.Byte();
    int count;
    if (countKind < 8) {
        const int odd[] = {-1, 0, 1, 31, 32, std::numeric_limits<int>::min()};
        count = input.Pick(odd);
    } else if (countKind < 96) {
        count = input.Int(0, 600);
    } else {
        count = input.Int(0, kMaxCount);
    }
    const int framesTable[] = {32, 64, 1, 8, 256, 0, -1, std::numeric_limits<int>::min(), 100000};
    const int frames = input.Byte() < 200 ? input.Pick(framesTable) : static_cast<int>(input.U32());
    const double widths[] = {1.0, 61.03515625, 0.5, 1e6, 0.0, -1.0};
    const double binWidth = input.Byte() < 200 ? input.Pick(widths) : input.Number(1000.0);
    const double rates[] = {0.0, 0.0, 1e-3, 0.5, 1e-9, 1.0, -0.1};
    const double falseAlarmRate = input.Byte() < 220 ? input.Pick(rates) : input.Number(0.01);
    const std::uint8_t outputs = input.Byte();
    const bool withRecords = (outputs & 1) == 0;
    const bool withBands = (outputs & 2) == 0;
    // The count pointer is left out only when bits 2 to 5 are all clear, one value in 16. From 250
    // up some of them are set, so a short size is always combined with a count pointer.
    const bool withCount = (outputs & 60) != 0;
    const bool shortSize = outputs >= 250;
    const int maxBands = count > 0 ? TARN_MAX_BANDS(count) : 0;
    int capacity = maxBands;
    const std::uint8_t capacityKind = input.Byte();
    if (capacityKind < 48)
        capacity = input.Int(0, 8);
    else if (capacityKind < 56)
        capacity = -1 - input.Int(0, 5);

    bool finite = true;
    const std::vector<float> original = count > 0 ? MakeSpectrum(input, count, &finite) : std::vector<float>();
    // Exactly count floats: AddressSanitizer sees any access beyond them.
    std::unique_ptr<float[]> levels(new float[count > 0 ? count : 1]);
    if (count > 0)
        std::memcpy(levels.get(), original.data(), sizeof(float) * count);

    // A negative capacity still gets arrays of kGuard records, so a write made in spite of it
    // shows up.
    const int room = (capacity > 0 ? capacity : 0) + kGuard;
    std::unique_ptr<TarnSignalRecord[]> records(new TarnSignalRecord[room]);
    std::unique_ptr<TarnBandRecord[]> bands(new TarnBandRecord[room]);
    std::memset(records.get(), kSentinelByte, sizeof(TarnSignalRecord) * room);
    std::memset(bands.get(), kSentinelByte, sizeof(TarnBandRecord) * room);
    // Starts far above the largest count of 32768, so a success that leaves it unwritten fails the
    // upper limit below.
    std::int32_t found = 0x5eedf00d;

    TarnFindBandsRequest request{};
    // The short size ends where capacity begins, so that field does not count as supplied and the
    // request has to be refused, even though the memory behind it is filled in.
    request.size = shortSize ? static_cast<std::uint32_t>(offsetof(TarnFindBandsRequest, capacity)) : sizeof request;
    request.levels = count > 0 || input.Bool() ? levels.get() : nullptr;
    request.count = count;
    request.frameCount = frames;
    request.binWidth = binWidth;
    request.falseAlarmRate = falseAlarmRate;
    request.records = withRecords ? records.get() : nullptr;
    request.bands = withBands ? bands.get() : nullptr;
    request.capacity = capacity;
    request.bandCount = withCount ? &found : nullptr;
    const TarnStatus status = TarnFindBands(&request);

    // The doubled extent must stay finite: 32768 levels with a width of 1e305 give 2 * 32767 *
    // 1e305, above the largest double, so that request is invalid. A NaN rate fails each
    // comparison. Leaving out both arrays is valid and asks for the count alone.
    const bool valid = !shortSize && withCount && count >= 32 && frames >= 1 && std::isfinite(binWidth) &&
                       binWidth > 0.0 && std::isfinite(2.0 * (count - 1.0) * binWidth) && capacity >= 0 && finite &&
                       (falseAlarmRate == 0.0 || (falseAlarmRate > 0.0 && falseAlarmRate < 1.0));
    // Comes first because later checks print the message with %s, which would read past the array
    // without a terminator.
    TARN_FUZZ_CHECK(std::memchr(status.message, '\0', sizeof status.message) != nullptr,
                    "the message is not zero-terminated");
    const auto untouched = [&](const void *array, std::size_t bytes, std::size_t from) {
        const auto *p = static_cast<const std::uint8_t *>(array);
        for (std::size_t i = from; i < bytes; ++i)
            if (p[i] != kSentinelByte)
                return false;
        return true;
    };
    // A valid request may end up here only if an array was given and the bands did not fit; found
    // must then exceed the capacity, which tells the caller that more room is needed.
    if (status.code != TARN_OK) {
        TARN_FUZZ_CHECK(status.code == TARN_ERROR_INVALID_ARGUMENT, "code %d for a refusal", status.code);
        TARN_FUZZ_CHECK(status.message[0] != '\0', "a refusal without a message");
        TARN_FUZZ_CHECK(untouched(records.get(), sizeof(TarnSignalRecord) * room, 0) &&
                            untouched(bands.get(), sizeof(TarnBandRecord) * room, 0),
                        "refused (%s) but wrote records", status.message);
        // The one refusal of a valid request: more bands than the capacity.
        if (valid)
            TARN_FUZZ_CHECK((withRecords || withBands) && found > capacity && found <= maxBands,
                            "a valid request refused: %s", status.message);
        return 0;
    }
    TARN_FUZZ_CHECK(valid, "count %d frames %d width %.17g rate %.17g capacity %d finite %d accepted", count, frames,
                    binWidth, falseAlarmRate, capacity, finite);
    TARN_FUZZ_CHECK(status.message[0] == '\0', "success with a message: %s", status.message);
    TARN_FUZZ_CHECK(found >= 0 && found <= maxBands, "%d bands for %d levels", found, count);
    // Without arrays nothing is stored, so found may then exceed the capacity.
    if (withRecords || withBands)
        TARN_FUZZ_CHECK(found <= capacity, "%d bands written into room for %d", found, capacity);
    const int written = withRecords || withBands ? found : 0;
    TARN_FUZZ_CHECK(untouched(records.get(), sizeof(TarnSignalRecord) * room, sizeof(TarnSignalRecord) * written) &&
                        untouched(bands.get(), sizeof(TarnBandRecord) * room, sizeof(TarnBandRecord) * written),
                    "written beyond the %d bands", written);
    if (!withBands)
        return 0;
    const double last = (count - 1) * binWidth;
    for (int k = 0; k < found; ++k) {
        const TarnBandRecord &b = bands[k];
        // A NaN edge fails here too, since each comparison with it is false.
        TARN_FUZZ_CHECK(b.lower >= 0.0 && b.lower <= b.upper && b.upper <= last,
                        "band %d: [%.17g, %.17g] outside [0, %.17g] or reversed", k, b.lower, b.upper, last);
        // Strictly apart in positions; a denormal bin width may round them together.
        TARN_FUZZ_CHECK(k == 0 || b.lower >= bands[k - 1].upper, "band %d at %.17g overlaps the one ending at %.17g",
                        k, b.lower, bands[k - 1].upper);
        TARN_FUZZ_CHECK(std::isfinite(b.peakLevel) && std::isfinite(b.meanLevel) && std::isfinite(b.aboveFloor) &&
                            std::isfinite(b.floorLevel),
                        "band %d: a level is not finite", k);
        if (withRecords) {
            const TarnSignalRecord &r = records[k];
            const double low = r.centre - r.bandwidth * 0.5;
            // Relative above 1 and absolute below: an upper edge of 5e6 allows a difference of
            // 0.005. Going from edges to centre and bandwidth and back rounds, so exact equality
            // cannot be asked.
            const double tolerance = 1e-9 * std::max(1.0, std::abs(b.upper));
            TARN_FUZZ_CHECK(std::abs(low - b.lower) <= tolerance && std::abs(low + r.bandwidth - b.upper) <= tolerance,
                            "record %d spans %.17g .. %.17g in the view, the band %.17g .. %.17g", k, low,
                            low + r.bandwidth, b.lower, b.upper);
            TARN_FUZZ_CHECK(r.level == b.aboveFloor, "record %d: level %.17g, band %.17g", k, r.level, b.aboveFloor);
        }
    }
    return 0;
}
