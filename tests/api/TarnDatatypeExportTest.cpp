// TarnDescribeDatatype: every SigMF datatype as TarnCalcSpectrum reads it,
// and refusals as statuses.

#include <gtest/gtest.h>

#include "tarnscope.h"

#include <cstring>
#include <string>

namespace {

// Looks up datatype names through TarnDescribeDatatype and compares the filled fields with a
// table, then passes names and structs that must be refused. The caller sets the size and the name
// before the call; the library answers with a status and fills the remaining fields. A refused
// name must leave those fields cleared.
TEST(DatatypeExport, DescribesEveryDatatype)
{
    struct Case {
        const char *name;
        int isComplex, kind, bits, bigEndian, sampleBytes;
        double fullScale;
    };
    // sampleBytes is bits / 8, doubled for complex: cf64_le takes 16. Full scale is 1 for floats
    // and 2^(bits - 1) for integers, unsigned ones included, so cu16_be has 32768. Names with 8
    // bits carry no byte order and report bigEndian as 0.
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
    // Each name breaks one rule, such as a missing byte order (cf32), a byte order on 8 bits
    // (ci8_le), a trailing space or capital letters.
    for (const char *name : {"", "cf32", "cf16_le", "ci64_le", "ci8_le", "xi16_le", "ci16_le ", "CF32_LE"}) {
        SCOPED_TRACE(name);
        TarnDatatypeInfo info = {};
        info.size = sizeof info;
        info.datatype = name;
        // A value that is not 0, so the check below can tell clearing from leaving alone.
        info.bits = 99;
        const TarnStatus status = TarnDescribeDatatype(&info);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(std::string(status.message).find("is not a SigMF datatype (c or r, then"), std::string::npos)
            << status.message;
        EXPECT_EQ(info.bits, 0) << "out fields cleared";
    }
    TarnDatatypeInfo info = {};
    info.size = sizeof info;
    EXPECT_EQ(TarnDescribeDatatype(&info).code, TARN_ERROR_INVALID_ARGUMENT) << "no datatype";
    info.datatype = "cf32_le";
    // The name is valid by now, which leaves the size, one byte short, as the reason for the
    // refusal.
    info.size = sizeof info - 1;
    EXPECT_EQ(TarnDescribeDatatype(&info).code, TARN_ERROR_INVALID_ARGUMENT) << "short struct";
    EXPECT_EQ(TarnDescribeDatatype(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

} // namespace
