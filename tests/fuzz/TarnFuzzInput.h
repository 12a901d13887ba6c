#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Reads the values of one fuzz input in order. Past the end every read gives
// zero bytes, so any input, also an empty one, decodes to a valid run.
class TarnFuzzInput
{
public:
    TarnFuzzInput(const std::uint8_t *data, std::size_t size) : data(data), size(size) {}

    bool Empty() const { return position >= size; }
    std::size_t Remaining() const { return position < size ? size - position : 0; }

    std::uint8_t Byte();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    bool Bool() { return (Byte() & 1) != 0; }
    // Uniform enough in [low, high] (inclusive); low <= high.
    int Int(int low, int high);
    // One of the n values of table.
    template <typename T, std::size_t n>
    T Pick(const T (&table)[n])
    {
        return table[Int(0, static_cast<int>(n) - 1)];
    }
    // Raw bit patterns: every double and float, NaNs and infinities included.
    double RawDouble();
    float RawFloat();
    // Mostly ordinary numbers around scale, sometimes a special value
    // (NaN, infinities, zero of either sign, extremes, denormals, raw bits).
    double Number(double scale);
    // All remaining bytes.
    std::vector<std::uint8_t> Rest();

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t position = 0;
};

// A property of the code under test does not hold: print what was expected and
// abort, which makes libFuzzer keep the input as a crash reproducer.
#define TARN_FUZZ_CHECK(condition, ...)                                                            \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n  ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
