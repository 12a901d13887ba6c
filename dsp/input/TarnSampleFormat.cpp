/*
 * Turns datatype names and file extensions into a sample format, and uses that format to turn raw
 * frames into windowed floats. Parse and Name convert between text and the three fields, both
 * relying on the kEncodings table, which also gives the sizes and bit counts behind the full-scale
 * levels. WindowFrame first isolates one channel if there are several, then picks a kernel by
 * encoding, byte order and alignment.
 */
#include "dsp/input/TarnSampleFormat.h"

#include <QtGlobal>

#include <cmath>
#include <iterator>

#include "dsp/core/TarnError.h"
#include "dsp/core/TarnFrameKernels.h"
#include "dsp/input/TarnSampleKernels.h"

namespace {

struct EncodingName
{
    const char *name;
    TarnValueEncoding encoding;
    std::size_t bytes;
    int bits; // of an integer; 0 for floating point
};

constexpr EncodingName kEncodings[] = {
    {"f64", TarnValueEncoding::F64, 8, 0}, {"f32", TarnValueEncoding::F32, 4, 0},
    {"i32", TarnValueEncoding::I32, 4, 32}, {"i16", TarnValueEncoding::I16, 2, 16},
    {"i8", TarnValueEncoding::I8, 1, 8},    {"u32", TarnValueEncoding::U32, 4, 32},
    {"u16", TarnValueEncoding::U16, 2, 16}, {"u8", TarnValueEncoding::U8, 1, 8},
};

const EncodingName &Describe(TarnValueEncoding encoding)
{
    for (const EncodingName &e : kEncodings)
        if (e.encoding == encoding)
            return e;
    // Index 3 is i16, the encoding a default-constructed format has, so reordering kEncodings
    // would change this fallback.
    return kEncodings[3];
}

// Raw files' extensions by the conventions of the field's recorders and
// viewers: c/r or a leading/trailing letter for the kind, bits, and
// little-endian byte order (the order of every common receiver). The
// "complex" family counts the bits of a whole I/Q pair (.complex16s: two
// signed bytes), .complex alone is float pairs.
constexpr TarnSampleFormat::FileExtension kFileExtensions[] = {
    {"complex", "cf32_le"}, {"complex16s", "ci8"}, {"complex16u", "cu8"}, {"complex32s", "ci16_le"},
    {"complex32u", "cu16_le"},
    {"cfile", "cf32_le"}, {"cf32", "cf32_le"}, {"fc32", "cf32_le"}, {"cf64", "cf64_le"}, {"fc64", "cf64_le"},
    {"cs32", "ci32_le"},  {"sc32", "ci32_le"}, {"cs16", "ci16_le"}, {"sc16", "ci16_le"}, {"cs8", "ci8"},
    {"sc8", "ci8"},       {"cu32", "cu32_le"}, {"uc32", "cu32_le"}, {"cu16", "cu16_le"}, {"uc16", "cu16_le"},
    {"cu8", "cu8"},       {"uc8", "cu8"},      {"f32", "rf32_le"},  {"f64", "rf64_le"},  {"s32", "ri32_le"},
    {"s16", "ri16_le"},   {"s8", "ri8"},       {"u32", "ru32_le"},  {"u16", "ru16_le"},  {"u8", "ru8"},
};

// 20 * log10(32768), the full scale CalcFFT has always used for 16 bits.
constexpr double kInt16FullScaleDb = 90.30899869919436;

constexpr bool kHostBigEndian = Q_BYTE_ORDER == Q_BIG_ENDIAN;

} // namespace

TarnSampleFormat TarnSampleFormat::Parse(const std::string &text)
{
    const auto invalid = [&text]() {
        return TarnError(TARN_ERROR_INVALID_ARGUMENT,
                         "'" + text +
                             "' is not a SigMF datatype (c or r, then f64 f32 i32 i16 u32 u16 i8 or u8, "
                             "then _le or _be for more than one byte: cf32_le, ri16_be, cu8, ...)");
    };
    // The shortest valid names have three characters, such as cu8; the check also keeps the
    // comparisons from position 1 within the text.
    if (text.size() < 3 || (text[0] != 'c' && text[0] != 'r'))
        throw invalid();
    TarnSampleFormat format;
    format.complex = text[0] == 'c';
    // No encoding name is the beginning of another, so the first match decides and the table's
    // order does not matter here. For ri16_be the match is i16, which leaves the suffix _be.
    for (const EncodingName &e : kEncodings) {
        const std::string name = e.name;
        if (text.compare(1, name.size(), name) != 0)
            continue;
        const std::string suffix = text.substr(1 + name.size());
        format.encoding = e.encoding;
        if (e.bytes == 1 && suffix.empty())
            return format;
        if (e.bytes > 1 && (suffix == "_le" || suffix == "_be")) {
            format.bigEndian = suffix == "_be";
            return format;
        }
        // The encoding matched but its suffix did not fit: cu8_le and ci16 both end here.
        throw invalid();
    }
    throw invalid();
}

TarnSampleFormat TarnSampleFormat::Int16(bool isComplex)
{
    // Encoding and byte order come from the member defaults, I16 and little-endian; changing those
    // defaults changes this format too.
    TarnSampleFormat format;
    format.complex = isComplex;
    return format;
}

std::size_t TarnSampleFormat::FileExtensionCount()
{
    return std::size(kFileExtensions);
}

const TarnSampleFormat::FileExtension &TarnSampleFormat::FileExtensionAt(std::size_t index)
{
    // The index is not checked and must be below FileExtensionCount().
    return kFileExtensions[index];
}

std::string TarnSampleFormat::DatatypeOfFileName(const std::string &fileName)
{
#ifdef _WIN32
    const std::size_t separator = fileName.find_last_of("/\\");
#else
    const std::size_t separator = fileName.find_last_of('/');
#endif
    // The path is cut off first so that a dot in a folder name is not taken for an extension:
    // /a.b/rec says nothing.
    const std::string name = separator == std::string::npos ? fileName : fileName.substr(separator + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return std::string();
    std::string suffix = name.substr(dot + 1);
    // Only ASCII letters are folded, so the result does not depend on the locale.
    for (char &c : suffix)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (suffix.empty())
        return suffix;
    // The table goes first because it accepts short forms that Parse rejects: cf32 lacks a byte
    // order, and the table supplies cf32_le.
    for (const FileExtension &extension : kFileExtensions)
        if (suffix == extension.extension)
            return extension.datatype;
    // Parse reports an unknown name by throwing, which here just means that the extension says no
    // datatype. Going through Name gives the canonical spelling.
    try {
        return Parse(suffix).Name();
    } catch (const TarnError &) {
        return std::string();
    }
}

std::string TarnSampleFormat::Name() const
{
    const EncodingName &e = Describe(encoding);
    return std::string(complex ? "c" : "r") + e.name + (e.bytes == 1 ? "" : bigEndian ? "_be" : "_le");
}

std::size_t TarnSampleFormat::ValueBytes() const
{
    return Describe(encoding).bytes;
}

double TarnSampleFormat::FullScale() const
{
    const int bits = Describe(encoding).bits;
    // The magnitude of the most negative signed value: 128 for 8 bits, 32768 for 16.
    return bits == 0 ? 1.0 : std::ldexp(1.0, bits - 1);
}

double TarnSampleFormat::FullScaleDb() const
{
    const int bits = Describe(encoding).bits;
    // 16 bits use the fixed constant, so their levels do not depend on the result of the library's
    // log10.
    if (bits == 16)
        return kInt16FullScaleDb;
    return bits == 0 ? 0.0 : 20.0 * std::log10(FullScale());
}

void TarnSampleFormat::WindowFrame(const std::uint8_t *frame, int channels, int channel, const double *window,
                                   float *in, std::size_t n, std::uint8_t *scratch) const
{
    const std::uint8_t *values = frame;
    // After this step values holds one channel's samples back to back, so the kernels below need
    // not know about channels. A single channel is used in place, without a copy.
    if (channels > 1) {
        TarnSampleKernels::Deinterleave(frame, channels, channel, SampleBytes(), scratch, n);
        values = scratch;
    }
    // Single-byte formats keep bigEndian false, so on a big-endian host swap is true for them as
    // well.
    const bool swap = bigEndian != kHostBigEndian;
    // The 16-bit kernels CalcFFT has always used, where the samples are native
    // and aligned for them; the general kernels give the same values.
    if (encoding == TarnValueEncoding::I16 && !swap &&
        reinterpret_cast<std::uintptr_t>(values) % alignof(std::int16_t) == 0) {
        const auto *samples = reinterpret_cast<const std::int16_t *>(values);
        if (complex)
            TarnFrameKernels::WindowComplex(samples, window, in, n);
        else
            TarnFrameKernels::WindowReal(samples, window, in, n);
        return;
    }
    TarnSampleKernels::Window(encoding, swap, complex, values, window, in, n);
}
