// CalcFFT on arbitrary files, powers and frame counts. Within the limits the
// result has N/2 or N values, equals the straightforward computation bit for
// bit, holds no NaN and stays between the lowest level a non-zero magnitude
// can have and the highest a 16-bit frame can reach (or 0 dB, the level of an
// all-zero frame). Out-of-limit powers and missing files give null.
//
// Input: flags, power, frame count (and with flag 8 a count of up to three
// reading blocks), a length, then the file's bytes.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "tests/fuzz/TarnFuzzInput.h"
#include "tests/fuzz/TarnFuzzReference.h"

namespace {

using namespace TarnFuzzReference;

const std::string &FilePath()
{
    static const std::string path = [] {
        const char *dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tarn-fuzz-calc-" +
               std::to_string(getpid()) + ".raw";
    }();
    return path;
}

void WriteFile(const std::vector<std::uint8_t> &bytes)
{
    std::FILE *file = std::fopen(FilePath().c_str(), "wb");
    TARN_FUZZ_CHECK(file != nullptr, "cannot write the sample file %s", FilePath().c_str());
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Powers outside [2, 30] (real) or [2, 29] (complex).
int OutOfLimitPower(TarnFuzzInput &input, bool isComplex)
{
    const int table[] = {std::numeric_limits<int>::min(), -1, 0, 1, isComplex ? 30 : 31, 32, 64,
                         std::numeric_limits<int>::max()};
    return input.Pick(table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    const std::uint8_t flags = input.Byte();
    const bool isComplex = (flags & 1) != 0;
    const int fileMode = (flags >> 1) & 3;
    const std::uint8_t powerSelector = input.Byte();
    const bool validPower = powerSelector < 240;
    const int power = validPower ? 2 + powerSelector % 15 : OutOfLimitPower(input, isComplex);
    int frameCount = input.Int(-2, 8);
    if ((flags & 8) != 0 && validPower) {
        // Counts around the reader's blocks of 2^16 samples: up to three
        // blocks' worth, so that whole blocks, a partial block and the frames
        // after the end of the file all occur; or the extreme counts.
        const int frameSamples = (isComplex ? 2 : 1) << power;
        const int blockFrames = std::max(1, 65536 / frameSamples);
        const int extremes[] = {std::numeric_limits<int>::min(), -1000, blockFrames - 1, blockFrames,
                                blockFrames + 1, 2 * blockFrames + 1};
        frameCount = input.Byte() < 200 ? input.Int(0, 3 * blockFrames + 2) : input.Pick(extremes);
    }
    const std::size_t tiledLength = static_cast<std::size_t>(input.U16()) * 32;
    const std::vector<std::uint8_t> content = input.Rest();

    // The file: the bytes as they are, tiled to a length (so that large
    // transforms see data in every frame), empty, or missing.
    std::vector<std::uint8_t> file;
    if (fileMode == 0) {
        file = content;
    } else if (fileMode == 1 && !content.empty()) {
        file.resize(tiledLength);
        for (std::size_t i = 0; i < tiledLength; ++i)
            file[i] = content[i % content.size()];
    }
    const bool missing = fileMode == 3;
    if (missing)
        std::remove(FilePath().c_str());
    else
        WriteFile(file);

    float *result = CalcFFT(FilePath().c_str(), isComplex, power, frameCount);
    if (!validPower || missing) {
        TARN_FUZZ_CHECK(result == nullptr, "power %d (%s), file %s: expected null", power,
                        isComplex ? "complex" : "real", missing ? "missing" : "present");
        return 0;
    }
    TARN_FUZZ_CHECK(result != nullptr, "power %d, frames %d: expected a spectrum", power, frameCount);

    const int n = 1 << power;
    const std::size_t bins = isComplex ? n : n / 2;
    const long long bytes = AllocatedBytes(result);
    TARN_FUZZ_CHECK(bytes < 0 || bytes == static_cast<long long>(bins * sizeof(float)),
                    "power %d %s: expected %zu floats, the array has %lld bytes", power,
                    isComplex ? "complex" : "real", bins, bytes);

    const std::vector<double> w = BlackmanHarris(n);
    const double upper = std::max(0.0, PeakLevel(w, isComplex)) + 1e-3;
    const double lower = FloorLevel() - 1e-3;
    const std::vector<float> expected = Spectrum(file, isComplex, power, frameCount, w);
    for (std::size_t p = 0; p < bins; ++p) {
        const float v = result[p];
        TARN_FUZZ_CHECK(!std::isnan(v), "position %zu of %zu is NaN", p, bins);
        TARN_FUZZ_CHECK(v >= lower && v <= upper, "position %zu: %.9g dB outside [%.6g, %.6g]", p, v, lower,
                        upper);
        TARN_FUZZ_CHECK(Same(v, expected[p]), "power %d %s frames %d, position %zu: %.9g, expected %.9g", power,
                        isComplex ? "complex" : "real", frameCount, p, v, expected[p]);
        if (frameCount <= 0)
            TARN_FUZZ_CHECK(v == 0.0f, "frames %d, position %zu: %.9g, expected 0", frameCount, p, v);
    }
    freeBuffer(result);
    return 0;
}
