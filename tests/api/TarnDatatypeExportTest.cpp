// TarnDescribeDatatype: every SigMF datatype as TarnCalcSpectrum reads it,
// and refusals as statuses; TarnDatatypeOfFileName and TarnListFileExtension:
// what raw files' names say.

#include <gtest/gtest.h>

#include "tarnscope.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

// Fills request structs, passes them to the datatype exports and checks the fields that come back.
// Each struct carries its own size, which must be set before the call, and holds both the inputs
// and the outputs. Output fields are preset to stale values in places, to show that a refusal
// clears them. The last test joins the three exports: every listed extension is turned into a file
// name, its datatype looked up, and that datatype described.
TEST(DatatypeExport, DescribesEveryDatatype)
{
    struct Case {
        const char *name;
        int isComplex, kind, bits, bigEndian, sampleBytes;
        double fullScale;
    };
    // A sample counts both parts of a complex value, so cf64_le takes 2 * 8 = 16 bytes. Full scale
    // is 1.0 for floats and 2^(bits - 1) for integers, signed or not: 128 for 8 bits, 32768 for
    // 16.
    const Case cases[] = {
        {"cf64_le", 1, TARN_VALUE_FLOAT, 64, 0, 16, 1.0},   {"rf32_be", 0, TARN_VALUE_FLOAT, 32, 1, 4, 1.0},
        {"ci32_be", 1, TARN_VALUE_SIGNED, 32, 1, 8, 2147483648.0}, {"ri16_le", 0, TARN_VALUE_SIGNED, 16, 0, 2, 32768.0},
        {"ci8", 1, TARN_VALUE_SIGNED, 8, 0, 2, 128.0},     {"ru32_le", 0, TARN_VALUE_UNSIGNED, 32, 0, 4, 2147483648.0},
        {"cu16_be", 1, TARN_VALUE_UNSIGNED, 16, 1, 4, 32768.0}, {"cu8", 1, TARN_VALUE_UNSIGNED, 8, 0, 2, 128.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TarnDatatypeInfo info = {};
        info.size = sizeof info;
        info.datatype = c.name;
        const TarnStatus status = TarnDescribeDatatype(&info);
        ASSERT_EQ(status.code, TARN_OK) << status.message;
        EXPECT_STREQ(status.message, "");
        EXPECT_EQ(info.isComplex, c.isComplex);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.bits, c.bits);
        EXPECT_EQ(info.bigEndian, c.bigEndian);
        EXPECT_EQ(info.sampleBytes, c.sampleBytes);
        EXPECT_EQ(info.fullScale, c.fullScale);
    }
}

TEST(DatatypeExport, RefusesWhatIsNoDatatype)
{
    // Wider types need a byte order and 8-bit ones must have none, so cf32 and ci8_le both fail.
    // The match is exact: a trailing space or capital letters are refused too.
    for (const char *name : {"", "cf32", "cf16_le", "ci64_le", "ci8_le", "xi16_le", "ci16_le ", "CF32_LE"}) {
        SCOPED_TRACE(name);
        TarnDatatypeInfo info = {};
        info.size = sizeof info;
        info.datatype = name;
        // Not zero, so that the check after the call can tell a cleared field from an untouched
        // one.
        info.bits = 99;
        const TarnStatus status = TarnDescribeDatatype(&info);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(std::string(status.message).find("is not a SigMF datatype (c or r, then"), std::string::npos)
            << status.message;
        EXPECT_EQ(info.bits, 0) << "out fields cleared";
    }
    // Starts again from a zeroed struct, so the datatype pointer is null in the first call; the
    // second has a valid name and fails on its size alone.
    TarnDatatypeInfo info = {};
    info.size = sizeof info;
    EXPECT_EQ(TarnDescribeDatatype(&info).code, TARN_ERROR_INVALID_ARGUMENT) << "no datatype";
    info.datatype = "cf32_le";
    info.size = sizeof info - 1;
    EXPECT_EQ(TarnDescribeDatatype(&info).code, TARN_ERROR_INVALID_ARGUMENT) << "short struct";
    EXPECT_EQ(TarnDescribeDatatype(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

// Expects TARN_OK even for a name that says nothing, which gives an empty string. Returning
// std::string copies the text out of the local request before it goes away.
std::string DatatypeOfFileName(const char *fileName)
{
    TarnFileNameDatatype request = {};
    request.size = sizeof request;
    request.fileName = fileName;
    const TarnStatus status = TarnDatatypeOfFileName(&request);
    EXPECT_EQ(status.code, TARN_OK) << fileName << ": " << status.message;
    return request.datatype;
}

// The extension is what follows the last dot of the last path component;
// requests that cannot be served are refused.
TEST(DatatypeExport, FileNamesSayTheirDatatype)
{
    // Extensions match in any case, and a name that is only an extension, such as .cu8, counts. A
    // dot in a directory name does not, so dir.cf32/rec gives nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"rec.cf32", "cf32_le"},        {"dir.x/rec.CS16", "ci16_le"}, {"/abs/rec.complex16s", "ci8"},
        {"rec.ci16_be", "ci16_be"},     {"rec.RU16_LE", "ru16_le"},    {".cu8", "cu8"},
        {"rec.cf32.bak", ""},           {"rec.iq", ""},                {"rec.", ""},
        {"rec", ""},                    {"dir.cf32/rec", ""},          {"dir.cf32/", ""},
        {"", ""},                       {"rec.ci8_le", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatatypeOfFileName(c.first), c.second) << c.first;
    TarnFileNameDatatype request = {};
    request.size = sizeof request;
    // Leaves old text in the field, so the empty string checked below must come from the refused
    // call.
    std::strcpy(request.datatype, "stale");
    EXPECT_EQ(TarnDatatypeOfFileName(&request).code, TARN_ERROR_INVALID_ARGUMENT) << "no file name";
    EXPECT_STREQ(request.datatype, "") << "out field cleared";
    request.fileName = "rec.cf32";
    request.size = sizeof request - 1;
    EXPECT_EQ(TarnDatatypeOfFileName(&request).code, TARN_ERROR_INVALID_ARGUMENT) << "short struct";
    EXPECT_EQ(TarnDatatypeOfFileName(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

// Every listed extension says its datatype, which is a SigMF datatype.
TEST(DatatypeExport, ListsTheExtensionsItKnows)
{
    TarnFileExtension info = {};
    info.size = sizeof info;
    ASSERT_EQ(TarnListFileExtension(&info).code, TARN_OK);
    // The total arrives with any valid index, here 0, and is kept apart because the struct is
    // reused for the calls below.
    const int count = info.count;
    EXPECT_GE(count, 30);
    // The struct's own index field is the loop variable, so each pass asks for the next entry
    // without refilling the request.
    for (info.index = 0; info.index < count; ++info.index) {
        ASSERT_EQ(TarnListFileExtension(&info).code, TARN_OK) << info.index;
        SCOPED_TRACE(info.extension);
        EXPECT_EQ(DatatypeOfFileName(("rec." + std::string(info.extension)).c_str()), info.datatype);
        TarnDatatypeInfo described = {};
        described.size = sizeof described;
        described.datatype = info.datatype;
        EXPECT_EQ(TarnDescribeDatatype(&described).code, TARN_OK);
    }
    // The two indices just outside the valid range. The refusal still reports the count but sets
    // the extension to null.
    for (int index : {-1, count}) {
        info.index = index;
        EXPECT_EQ(TarnListFileExtension(&info).code, TARN_ERROR_INVALID_ARGUMENT) << index;
        EXPECT_EQ(info.count, count);
        EXPECT_EQ(info.extension, nullptr);
    }
    info.size = sizeof info - 1;
    EXPECT_EQ(TarnListFileExtension(&info).code, TARN_ERROR_INVALID_ARGUMENT) << "short struct";
    EXPECT_EQ(TarnListFileExtension(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

} // namespace
