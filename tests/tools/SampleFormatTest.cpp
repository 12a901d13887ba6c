// SigMF datatypes, linked directly: which names are datatypes, which raw file
// names say one, and the bytes a value of full scale becomes in each.

#include <gtest/gtest.h>

#include "tools/SampleFormat.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace {

TEST(SampleFormatTest, NamesOfEveryDatatypeAndNothingElse)
{
    struct Case {
        const char *name;
        bool complex;
        SampleFormat::Kind kind;
        int bits;
        bool bigEndian;
        // Counts both halves of a complex sample: cf64 takes 2 x 8 = 16 bytes, while ri16 takes 2.
        int sampleBytes;
    };
    using K = SampleFormat::Kind;
    const Case valid[] = {
        {"cf64_le", true, K::Float, 64, false, 16}, {"rf32_be", false, K::Float, 32, true, 4},
        {"ci32_be", true, K::Signed, 32, true, 8},  {"ri16_le", false, K::Signed, 16, false, 2},
        {"cu16_be", true, K::Unsigned, 16, true, 4}, {"ru32_le", false, K::Unsigned, 32, false, 4},
        {"ci8", true, K::Signed, 8, false, 2},      {"ru8", false, K::Unsigned, 8, false, 1},
    };
    for (const Case &c : valid) {
        SCOPED_TRACE(c.name);
        const std::optional<SampleFormat> format = SampleFormat::fromName(QLatin1String(c.name));
        // An assertion that ends the test, because the lines below dereference the optional.
        ASSERT_TRUE(format);
        // The name must survive the round trip through the parsed parts, byte order included.
        EXPECT_EQ(format->name(), QLatin1String(c.name));
        EXPECT_EQ(format->isComplex(), c.complex);
        EXPECT_EQ(format->kind(), c.kind);
        EXPECT_EQ(format->bits(), c.bits);
        EXPECT_EQ(format->isBigEndian(), c.bigEndian);
        EXPECT_EQ(format->sampleBytes(), c.sampleBytes);
    }
    // Near misses: a type of several bytes without its byte order, an 8-bit type with one, widths
    // that are not offered, an unknown first letter, upper case, and trailing characters, a space
    // among them.
    for (const char *name : {"", "cf32", "ci16", "cf16_le", "ci64_le", "cu8_le", "ci8_be", "xf32_le", "cf32_le ",
                             "CF32_LE", "cf32_me", "cf32_lex", "c", "ci12_le"})
        EXPECT_FALSE(SampleFormat::fromName(QLatin1String(name))) << "'" << name << "'";

    // c/r x f64 f32 i32 i16 u32 u16 in two byte orders, and i8 u8.
    const QVector<SampleFormat> all = SampleFormat::all();
    // A set drops duplicates, so the same count in both shows that no two formats share a name.
    // The count is 2 x (6 x 2 + 2) = 28: real or complex, six wide types in two byte orders, and
    // two 8-bit types without one.
    QSet<QString> names;
    for (const SampleFormat &format : all)
        names << format.name();
    EXPECT_EQ(all.size(), 28);
    EXPECT_EQ(names.size(), 28);
}

TEST(SampleFormatTest, RawFileNamesSayTheirType)
{
    struct Case {
        const char *file;
        const char *datatype;  // empty: the name says none
    };
    // The last suffix decides, so rec.cf32.bak says nothing, and neither does a bare cf32 without
    // a dot. Letter case is ignored here, unlike in datatype names. A suffix that gives no byte
    // order means little-endian. In complex32s the 32 bits are split over the pair, which makes it
    // ci16_le.
    const Case cases[] = {
        {"rec.cf32", "cf32_le"}, {"rec.fc32", "cf32_le"}, {"dir.x/rec.cfile", "cf32_le"}, {"rec.cs16", "ci16_le"},
        {"rec.sc16", "ci16_le"}, {"rec.cs8", "ci8"},      {"rec.sc8", "ci8"},             {"rec.cu8", "cu8"},
        {"rec.uc8", "cu8"},      {"rec.f32", "rf32_le"},  {"rec.s16", "ri16_le"},         {"rec.s8", "ri8"},
        {"rec.u8", "ru8"},       {"rec.cf64", "cf64_le"}, {"rec.CU8", "cu8"},             {"rec.ci16_be", "ci16_be"},
        {"rec.ru16_le", "ru16_le"}, {"rec.raw", ""},      {"rec.bin", ""},                {"rec", ""},
        {"rec.cf32.bak", ""},    {"rec.sigmf-data", ""},  {"cf32", ""},
        // URH's names count the bits of a whole pair; .iq says no type.
        {"rec.complex", "cf32_le"}, {"rec.complex16s", "ci8"}, {"rec.complex16u", "cu8"},
        {"rec.complex32s", "ci16_le"}, {"rec.complex32u", "cu16_le"}, {"rec.Complex16S", "ci8"},
        {"rec.complex64", ""},   {"rec.iq", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<SampleFormat> format = SampleFormat::fromFileName(QLatin1String(c.file));
        // A missing format becomes a null string, which Qt compares as equal to an empty one, so
        // one comparison serves both outcomes.
        EXPECT_EQ(format ? format->name() : QString(), QLatin1String(c.datatype));
    }
}

// The bytes of one value.
QByteArray encoded(const char *datatype, double value, bool *clipped = nullptr)
{
    // The optional is dereferenced unchecked, so datatype must be a valid name.
    const SampleFormat format = *SampleFormat::fromName(QLatin1String(datatype));
    // Sized for one value, not one sample: for cf32_le that is 4 bytes, half of the complex pair.
    // The buffer has to be this large before encode writes through the raw pointer.
    QByteArray bytes(format.valueBytes(), '\0');
    const bool wasClipped = format.encode(value, reinterpret_cast<unsigned char *>(bytes.data()));
    if (clipped)
        *clipped = wasClipped;
    return bytes;
}

TEST(SampleFormatTest, FullScaleOfEachType)
{
    struct Case {
        const char *datatype;
        double value;       // a fraction of full scale
        const char *bytes;  // hex
        bool clipped;
    };
    // Signed types scale by half their range: 0.5 x 32768 = 16384 = 0x4000, stored as 00 40 in
    // little-endian order. Unsigned types add the midpoint: for ru8, 1.0 gives 128 + 128 = 256,
    // which clips to 255 and is reported. A value of -1.0 fits exactly in both, so it does not
    // count as clipped.
    const Case cases[] = {
        {"cf32_le", 0.5, "0000003f", false},
        {"cf32_be", -1.0, "bf800000", false},
        {"rf64_le", 0.25, "000000000000d03f", false},
        {"rf64_be", 2.0, "4000000000000000", false},       // floats hold beyond full scale
        {"ci16_le", 0.5, "0040", false},                   // 16384
        {"ci16_be", -0.5, "c000", false},
        {"ri16_le", 1.0, "ff7f", true},                    // 32768 clips to 32767
        {"ri16_le", -1.0, "0080", false},
        {"ri16_le", 3.0 / 65536, "0200", false},           // 1.5 rounds to even
        {"ci32_le", 0.5, "00000040", false},
        {"ci32_be", -1.0, "80000000", false},
        {"cu32_le", 0.0, "00000080", false},               // the midpoint
        {"cu16_be", 0.5, "c000", false},                   // 32768 + 16384
        {"cu16_le", -1.0, "0000", false},
        {"ci8", 0.5, "40", false},
        {"ci8", -2.0, "80", true},
        {"ri8", -0.25, "e0", false},
        {"cu8", 0.0, "80", false},
        {"ru8", -1.0, "00", false},
        {"ru8", 1.0, "ff", true},
        {"cu8", 0.5, "c0", false},
    };
    for (const Case &c : cases) {
        // std::to_string keeps six decimals, so 3.0 / 65536 shows as 0.000046 in a failure.
        SCOPED_TRACE(std::string(c.datatype) + " " + std::to_string(c.value));
        bool clipped = false;
        // toHex gives lower-case digits, so the table must use them too.
        EXPECT_EQ(encoded(c.datatype, c.value, &clipped).toHex(), QByteArray(c.bytes));
        EXPECT_EQ(clipped, c.clipped);
    }
}

} // namespace
