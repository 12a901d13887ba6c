/*
 * Turns the bytes of a fuzz input into integers, floating-point values and table choices. Wider
 * reads are built from Byte, low part first, and only Byte and Rest move the position. The order
 * of the calls therefore decides which bytes each value gets.
 */
#include "tests/fuzz/TarnFuzzInput.h"

#include <cmath>
#include <cstring>
#include <limits>

std::uint8_t TarnFuzzInput::Byte()
{
    return position < size ? data[position++] : 0;
}

std::uint16_t TarnFuzzInput::U16()
{
    const std::uint16_t low = Byte();
    // The low byte has its own statement above because the operands of | have no fixed evaluation
    // order. Bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(low | (Byte() << 8));
}

std::uint32_t TarnFuzzInput::U32()
{
    const std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
}

std::uint64_t TarnFuzzInput::U64()
{
    const std::uint64_t low = U32();
    return low | (static_cast<std::uint64_t>(U32()) << 32);
}

int TarnFuzzInput::Int(int low, int high)
{
    // 64 bits, as the full int range has 2^32 values.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    // Takes the fewest bytes that cover the span: Int(0, 5) reads one, and 200 gives 200 % 6 = 2.
    const std::uint32_t raw = span <= 0x100 ? Byte() : span <= 0x10000 ? U16() : U32();
    return static_cast<int>(low + static_cast<std::int64_t>(raw % span));
}

double TarnFuzzInput::RawDouble()
{
    const std::uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float TarnFuzzInput::RawFloat()
{
    const std::uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double TarnFuzzInput::Number(double scale)
{
    using limits = std::numeric_limits<double>;
    static const double specials[] = {
        limits::quiet_NaN(), limits::infinity(), -limits::infinity(), 0.0, -0.0, limits::max(),
        -limits::max(), limits::denorm_min(), limits::min(), 1e300, -1e300, 2147483648.0, -2147483649.0,
        9.3e18, 1.9e19, 4294967296.0, 1.0, -1.0,
    };
    const std::uint8_t kind = Byte();
    if (kind < 200) {
        // A signed 16-bit count of 1/256ths of scale.
        return static_cast<std::int16_t>(U16()) * (scale / 256.0);
    }
    if (kind < 240)
        return Pick(specials);
    return RawDouble();
}

std::vector<std::uint8_t> TarnFuzzInput::Rest()
{
    std::vector<std::uint8_t> rest(data + (position < size ? position : size), data + size);
    position = size;
    return rest;
}
