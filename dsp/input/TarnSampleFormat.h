#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The encoding of one value of a recording (a real sample, or one part of an
// I/Q pair).
enum class TarnValueEncoding : int {
    F64,
    F32,
    I32,
    I16,
    I8,
    U32,
    U16,
    U8,
};

// A SigMF datatype ("ci16_le", "cf32_be", "ru8", ...): how the samples of a
// recording are stored, and how a frame of them becomes the windowed input of
// the transform. Every value is taken as a double exactly (unsigned values
// centred on their midpoint), multiplied by the window in double and rounded
// to float; levels are relative to the full scale of the type.
class TarnSampleFormat
{
public:
    // Throws TarnError (TARN_ERROR_INVALID_ARGUMENT) naming text when it is
    // not a SigMF datatype: c or r, one of f64 f32 i32 i16 u32 u16 i8 u8, and
    // _le or _be exactly when a value has more than one byte.
    static TarnSampleFormat Parse(const std::string &text);
    // The 16-bit little-endian format CalcFFT reads.
    static TarnSampleFormat Int16(bool isComplex);

    // A raw file's extension (without its dot, lower case) and the datatype it says.
    struct FileExtension
    {
        const char *extension;
        const char *datatype;
    };
    static std::size_t FileExtensionCount();
    static const FileExtension &FileExtensionAt(std::size_t index);
    // The datatype a raw file's name says: its extension (what follows the
    // last dot of its last path component), in any case, by the table of
    // FileExtensionAt or as a datatype itself; empty when it says none.
    static std::string DatatypeOfFileName(const std::string &fileName);

    TarnSampleFormat() = default;

    std::string Name() const;
    bool IsComplex() const { return complex; }
    TarnValueEncoding Encoding() const { return encoding; }
    bool BigEndian() const { return bigEndian; }
    // Bytes of one value and of one sample (two values when complex).
    std::size_t ValueBytes() const;
    std::size_t SampleBytes() const { return ValueBytes() * (complex ? 2 : 1); }
    // 1.0 for floating-point types, 2^(bits - 1) for integer types: the
    // amplitude 0 dB stands for.
    double FullScale() const;
    // 20 * log10(FullScale()), subtracted from every level.
    double FullScaleDb() const;

    // The windowed transform input of one frame: n samples of channel
    // `channel` of `channels` interleaved ones, starting at frame (which
    // holds n * channels samples), as interleaved (re, im) floats in `in`;
    // the imaginary parts of real samples are 0. scratch needs room for
    // n * SampleBytes() bytes when channels > 1.
    void WindowFrame(const std::uint8_t *frame, int channels, int channel, const double *window, float *in,
                     std::size_t n, std::uint8_t *scratch) const;

private:
    bool complex = true;
    TarnValueEncoding encoding = TarnValueEncoding::I16;
    bool bigEndian = false;
};
