// Where a recording's captures lie in its data file, linked directly: sample
// ranges, header bytes, core:offset, joined segments, and files that do not
// fit their metadata.

#include <gtest/gtest.h>

#include "tests/tools/ToolErrorCheck.h"
#include "tools/RecordingLayout.h"
#include "tools/SigmfMeta.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace {

// Builds metadata by pasting two JSON fragments into a fixed frame. globalExtra must bring its own
// leading comma, since it follows core:datatype; captures is the inside of the array, so an empty
// string gives an empty list. The datatype written here is ci16_le for every case: the tests hand
// the layout its sample format separately. Both fragments go into one arg call, which replaces the
// two markers in a single pass.
SigmfMeta meta(const char *globalExtra, const char *captures)
{
    return SigmfMeta::parse(QStringLiteral(R"({"global": {"core:datatype": "ci16_le"%1}, "captures": [%2]})")
                                .arg(QLatin1String(globalExtra), QLatin1String(captures))
                                .toUtf8(),
                            QStringLiteral("rec.sigmf-meta"));
}

// One expected range: first and last capture, SigMF index, file sample,
// header bytes so far, samples, frequency (0 for none).
struct Range {
    int first, last;
    int64_t index, fileSample, headerBytes, count;
    double frequency;
};

// Compares ranges field by field, for captures and segments alike, as both are lists of the same
// type. A failed ASSERT leaves this helper but not the calling test, which goes on to its next
// check.
void expectRanges(const QVector<RecordingLayout::Segment> &got, const std::vector<Range> &expected)
{
    // The sizes must agree before the loop, which indexes got by the length of expected.
    ASSERT_EQ(static_cast<size_t>(got.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("range " + std::to_string(i));
        const RecordingLayout::Segment &s = got.at(static_cast<int>(i));
        const Range &e = expected[i];
        EXPECT_EQ(s.firstCapture, e.first);
        EXPECT_EQ(s.lastCapture, e.last);
        EXPECT_EQ(s.sampleIndex, e.index);
        EXPECT_EQ(s.fileSample, e.fileSample);
        EXPECT_EQ(s.headerBytes, e.headerBytes);
        EXPECT_EQ(s.sampleCount, e.count);
        // A range without a frequency reads as 0 here, which is how the tables write it.
        EXPECT_EQ(s.frequency.value_or(0.0), e.frequency);
    }
}

// Each case gives the expected list twice: one range per capture, then the segments after
// neighbours are joined. Captures join when the frequency is the same and no header bytes lie
// between them; a new frequency or a header starts a new segment.
TEST(RecordingLayoutTest, CapturesAndTheSegmentsTheyForm)
{
    struct Case {
        const char *name;
        const char *global;
        const char *captures;
        const char *datatype;
        int64_t channels;
        int64_t fileSize;
        std::vector<Range> captureRanges;
        std::vector<Range> segments;
    };
    // Header bytes add up along the file: in the cu8 case with headers, 4 + 500 * 2 + 4 + 500 * 2
    // = 2008 bytes, so the second range has 8 header bytes before its samples. With core:offset
    // 1000, a capture at 1250 begins at file sample 1250 - 1000 = 250, and the 1000 bytes of
    // ri16_le hold 500 samples in all. A last capture runs to the end of the file.
    const Case cases[] = {
        {"no captures: the whole file", "", "", "ci16_le", 1, 4000, {{0, 0, 0, 0, 0, 1000, 0}}, {{0, 0, 0, 0, 0, 1000, 0}}},
        {"one frequency, one segment", "",
         R"({"core:sample_start": 0, "core:frequency": 1e8}, {"core:sample_start": 300, "core:frequency": 1e8})",
         "ci16_le", 1, 4000, {{0, 0, 0, 0, 0, 300, 1e8}, {1, 1, 300, 300, 0, 700, 1e8}},
         {{0, 1, 0, 0, 0, 1000, 1e8}}},
        {"two frequencies", "",
         R"({"core:sample_start": 0, "core:frequency": 1e8}, {"core:sample_start": 300, "core:frequency": 2e8})",
         "cu8", 1, 2000, {{0, 0, 0, 0, 0, 300, 1e8}, {1, 1, 300, 300, 0, 700, 2e8}},
         {{0, 0, 0, 0, 0, 300, 1e8}, {1, 1, 300, 300, 0, 700, 2e8}}},
        {"headers before each chunk part them", "",
         R"({"core:sample_start": 0, "core:header_bytes": 4}, {"core:sample_start": 500, "core:header_bytes": 4})",
         "cu8", 1, 2008, {{0, 0, 0, 0, 4, 500, 0}, {1, 1, 500, 500, 8, 500, 0}},
         {{0, 0, 0, 0, 4, 500, 0}, {1, 1, 500, 500, 8, 500, 0}}},
        {"core:offset counts the file's first sample", R"(, "core:offset": 1000)",
         R"({"core:sample_start": 1000}, {"core:sample_start": 1250})", "ri16_le", 1, 1000,
         {{0, 0, 1000, 0, 0, 250, 0}, {1, 1, 1250, 250, 0, 250, 0}}, {{0, 1, 1000, 0, 0, 500, 0}}},
        {"a late first capture skips the samples before it", "", R"({"core:sample_start": 100})", "ci16_le", 1, 4000,
         {{0, 0, 100, 100, 0, 900, 0}}, {{0, 0, 100, 100, 0, 900, 0}}},
        {"channels widen every sample", R"(, "core:num_channels": 2)", R"({"core:sample_start": 0})", "cf32_le", 2,
         1600, {{0, 0, 0, 0, 0, 100, 0}}, {{0, 0, 0, 0, 0, 100, 0}}},
        {"an empty file", "", "", "ci16_le", 1, 0, {{0, 0, 0, 0, 0, 0, 0}}, {{0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SigmfMeta m = meta(c.global, c.captures);
        // The format is dereferenced unchecked, so each datatype in the table must be a valid
        // name.
        const RecordingLayout layout = RecordingLayout::of(&m, *SampleFormat::fromName(QLatin1String(c.datatype)),
                                                           c.channels, c.fileSize, QStringLiteral("rec.sigmf-data"));
        expectRanges(layout.captures, c.captureRanges);
        expectRanges(layout.segments, c.segments);
    }

    // Without metadata the whole file is one range: 8000 bytes at 8 per cf32_le sample are 1000
    // samples.
    const RecordingLayout raw = RecordingLayout::of(nullptr, *SampleFormat::fromName(QStringLiteral("cf32_le")), 1,
                                                    8000, QStringLiteral("rec.cf32"));
    expectRanges(raw.segments, {{0, 0, 0, 0, 0, 1000, 0}});
    EXPECT_EQ(raw.segments.first().byteOffset(raw.stride), 0);
}

// Sizes that leave a partial sample and captures that start past the end must both fail with a
// message, not give a shortened layout.
TEST(RecordingLayoutTest, RefusesFilesThatDoNotFitTheirMetadata)
{
    struct Case {
        const char *captures;
        int64_t fileSize;
        const char *message;
    };
    // At 4 bytes a sample, 4001 bytes leave 1 over, and capture 1 at sample 1001 would start at
    // byte 4004 of 4000. A header counts too: 4000 - 3 = 3997 bytes are 999 samples and 1 byte.
    // The start of 9000000000000000000 fits in 64 bits, but its position in bytes, four times
    // that, does not; it must still be reported as beyond the file.
    const Case cases[] = {
        {"", 4001, "rec.sigmf-data ends in 1 bytes that are not a whole sample (4 bytes of ci16_le in 1 channel)"},
        {R"({"core:sample_start": 0, "core:header_bytes": 5000})", 4000,
         "rec.sigmf-data holds 4000 bytes, and capture 0 starts beyond them"},
        {R"({"core:sample_start": 0}, {"core:sample_start": 1001})", 4000, "capture 1 starts beyond them"},
        {R"({"core:sample_start": 0}, {"core:sample_start": 500, "core:header_bytes": 3})", 4000,
         "ends in 1 bytes that are not a whole sample"},
        {R"({"core:sample_start": 9000000000000000000})", 4000, "capture 0 starts beyond them"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.captures);
        const SigmfMeta m = meta("", c.captures);
        ExpectToolError(
            [&] {
                RecordingLayout::of(&m, *SampleFormat::fromName(QStringLiteral("ci16_le")), 1, c.fileSize,
                                    QStringLiteral("rec.sigmf-data"));
            },
            ToolError::Failure, QLatin1String(c.message));
    }
}

} // namespace
