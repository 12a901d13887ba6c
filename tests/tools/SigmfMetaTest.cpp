// The tool's SigMF metadata reader and writer, linked directly: what it reads
// from a file, what it refuses and with which words, and what it writes back.

#include <gtest/gtest.h>

#include "tests/tools/ToolErrorCheck.h"
#include "tools/SigmfMeta.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace {

// No file of this name is opened by parse, which gets its bytes from the caller; the path is there
// to be named in error messages.
const QString kPath = QStringLiteral("rec.sigmf-meta");

SigmfMeta parse(const char *json)
{
    return SigmfMeta::parse(QByteArray(json), kPath);
}

TEST(SigmfMetaTest, PairedFileNames)
{
    struct Case {
        const char *data;
        const char *meta;
    };
    // Both directions are checked on the same pair, so the two functions must be inverses. The
    // second name shows that a directory and a further dot in the stem are left alone.
    for (const Case &c : {Case{"a.sigmf-data", "a.sigmf-meta"}, Case{"dir/x.y.sigmf-data", "dir/x.y.sigmf-meta"}}) {
        EXPECT_EQ(SigmfMeta::metaPathFor(QLatin1String(c.data)), QLatin1String(c.meta));
        EXPECT_EQ(SigmfMeta::dataPathFor(QLatin1String(c.meta)), QLatin1String(c.data));
    }
    // Each name is tried in both directions and must give an empty path. A bare suffix has no stem
    // to pair, the suffix must come last, and its case matters.
    for (const char *other : {"a.raw", ".sigmf-data", ".sigmf-meta", "a.sigmf-data.bak", "a.SIGMF-DATA"}) {
        EXPECT_TRUE(SigmfMeta::metaPathFor(QLatin1String(other)).isEmpty()) << other;
        EXPECT_TRUE(SigmfMeta::dataPathFor(QLatin1String(other)).isEmpty()) << other;
    }
}

TEST(SigmfMetaTest, AnnotationsShowTheirLabelElseCommentElseGenerator)
{
    // Each row empties one more field, so the next in order has to take over; with nothing set,
    // the result is empty rather than some placeholder.
    const struct {
        const char *label;
        const char *comment;
        const char *generator;
        const char *shown;
    } cases[] = {
        {"key fob", "433 MHz OOK", "tarnscope", "key fob"},
        {"", "433 MHz OOK", "tarnscope", "433 MHz OOK"},
        {"", "", "tarnscope", "tarnscope"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        SigmfMeta::Annotation a;
        a.label = QString::fromUtf8(c.label);
        a.comment = QString::fromUtf8(c.comment);
        a.generator = QString::fromUtf8(c.generator);
        EXPECT_EQ(a.shownLabel().toStdString(), c.shown);
    }
}

TEST(SigmfMetaTest, ReadsTheFieldsAndKeepsTheDocument)
{
    // Holds a key of each kind the reader knows plus a foreign one, acme:x, whose value must come
    // through untouched.
    const SigmfMeta meta = parse(R"({
        "global": {"core:datatype": "ri16_le", "core:sample_rate": 48000, "core:description": "d",
                   "core:recorder": "r", "acme:x": [1, 2]},
        "captures": [{"core:sample_start": 0, "core:frequency": 1.5e9}],
        "annotations": [{"core:sample_start": 10, "core:sample_count": 20, "core:freq_lower_edge": 1,
                         "core:freq_upper_edge": 2, "core:label": "l", "core:comment": "c",
                         "core:generator": "g"}]})");
    EXPECT_EQ(meta.datatype, QStringLiteral("ri16_le"));
    EXPECT_EQ(meta.sampleRate, 48000.0);
    EXPECT_EQ(meta.frequency, 1.5e9);
    EXPECT_EQ(meta.description, QStringLiteral("d"));
    EXPECT_EQ(meta.recorder, QStringLiteral("r"));
    ASSERT_EQ(meta.annotations.size(), 1);
    const SigmfMeta::Annotation &a = meta.annotations.first();
    EXPECT_EQ(a.sampleStart, 10);
    EXPECT_EQ(a.sampleCount, 20);
    EXPECT_EQ(a.lowerEdge, 1.0);
    EXPECT_EQ(a.upperEdge, 2.0);
    // Joins the three texts so that one comparison also catches two of them being swapped.
    EXPECT_EQ(a.label + a.comment + a.generator, QStringLiteral("lcg"));
    EXPECT_EQ(meta.document().value(QStringLiteral("global")).toObject().value(QStringLiteral("acme:x")),
              QJsonArray({1, 2}))
        << "keys the tool does not use are kept";

    // The datatype alone is enough. Rate and frequency stay unset rather than zero, so a caller
    // can tell an absent value from a given one, while the channel count and offset fall back to 1
    // and 0.
    const SigmfMeta bare = parse(R"({"global": {"core:datatype": "ci16_le"}})");
    EXPECT_FALSE(bare.sampleRate);
    EXPECT_FALSE(bare.frequency);
    EXPECT_TRUE(bare.annotations.isEmpty());
    EXPECT_EQ(bare.channelCount, 1);
    EXPECT_EQ(bare.offset, 0);
    EXPECT_TRUE(bare.captures.isEmpty());

    // The first capture starts exactly at core:offset, the earliest start accepted. The second
    // start, 9000000000000000000, lies just below the largest 64-bit signed integer,
    // 9223372036854775807, so it shows that large sample numbers are read without loss.
    const SigmfMeta split = parse(R"({
        "global": {"core:datatype": "cu8", "core:num_channels": 4, "core:offset": 5000},
        "captures": [{"core:sample_start": 5000, "core:header_bytes": 16, "core:frequency": 1e8},
                     {"core:sample_start": 9000000000000000000}]})");
    EXPECT_EQ(split.channelCount, 4);
    EXPECT_EQ(split.offset, 5000);
    // Ends the test if the count is wrong, before the indexing below could run past the end.
    ASSERT_EQ(split.captures.size(), 2);
    EXPECT_EQ(split.captures[0].sampleStart, 5000);
    EXPECT_EQ(split.captures[0].headerBytes, 16);
    EXPECT_EQ(split.captures[0].frequency, 1e8);
    EXPECT_EQ(split.frequency, 1e8) << "the first capture's";
    EXPECT_EQ(split.captures[1].sampleStart, 9000000000000000000);
    // A capture without a frequency stays without one; it does not inherit that of the capture
    // before it.
    EXPECT_FALSE(split.captures[1].frequency);
}

TEST(SigmfMetaTest, RefusesMalformedMetadataNamingTheFile)
{
    struct Case {
        const char *json;
        const char *message;  // after "malformed SigMF metadata in rec.sigmf-meta: "
    };
    // Captures are counted from 0 in the messages but annotations from 1, so the empty second
    // annotation is "annotation 2" while a bad second capture is "capture 1". Capture starts must
    // strictly increase: 10 after 10 is refused. A null frequency is an error, not the same as a
    // missing one. The offset 1e19 is a whole number but too large for a signed 64-bit integer, so
    // it gets the same words as -1.
    const Case cases[] = {
        {R"({"global": {"core:datatype": "ci16_le")", "unterminated string at offset"},
        {R"([1, 2])", "the document is not a JSON object"},
        {R"({"captures": []})", "no \"global\" object"},
        {R"({"global": 3})", "no \"global\" object"},
        {R"({"global": {}})", "no core:datatype string in \"global\""},
        {R"({"global": {"core:datatype": 5}})", "no core:datatype string in \"global\""},
        {R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": "1e6"}})", "core:sample_rate is not a number"},
        {R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 0}})", "core:sample_rate is not positive"},
        {R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": -1}})", "core:sample_rate is not positive"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": {}})", "\"captures\" is not an array"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": [7]})", "the first capture is not an object"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": [{"core:frequency": "1e6"}]})",
         "core:frequency is not a number"},
        {R"({"global": {"core:datatype": "ci16_le", "core:description": 5}})", "core:description is not a string"},
        {R"({"global": {"core:datatype": "ci16_le", "core:num_channels": 0}})",
         "core:num_channels is not an integer of at least 1"},
        {R"({"global": {"core:datatype": "ci16_le", "core:num_channels": 1.5}})",
         "core:num_channels is not an integer of at least 1"},
        {R"({"global": {"core:datatype": "ci16_le", "core:num_channels": "2"}})",
         "core:num_channels is not an integer of at least 1"},
        {R"({"global": {"core:datatype": "ci16_le", "core:offset": -1}})", "core:offset is not an integer of at least 0"},
        {R"({"global": {"core:datatype": "ci16_le", "core:offset": 1e19}})", "core:offset is not an integer of at least 0"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": [{"core:frequency": 1e6}]})",
         "core:sample_start is missing (capture 0)"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": [{"core:sample_start": 0}, 4]})",
         "capture 1 is not an object"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": [{"core:sample_start": 0}, {"core:sample_start": 5, "core:frequency": null}]})",
         "core:frequency is not a number (capture 1)"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": [{"core:sample_start": 0, "core:header_bytes": -4}]})",
         "core:header_bytes is not an integer of at least 0 (capture 0)"},
        {R"({"global": {"core:datatype": "ci16_le"}, "captures": [{"core:sample_start": 10}, {"core:sample_start": 10}]})",
         "capture 1 starts at sample 10, not after capture 0 at 10"},
        {R"({"global": {"core:datatype": "ci16_le", "core:offset": 100}, "captures": [{"core:sample_start": 0}]})",
         "capture 0 starts at sample 0, before core:offset 100"},
        {R"({"global": {"core:datatype": "ci16_le"}, "annotations": {}})", "\"annotations\" is not an array"},
        {R"({"global": {"core:datatype": "ci16_le"}, "annotations": [{"core:sample_start": 0}, {}]})",
         "annotation 2 has no core:sample_start number"},
        {R"({"global": {"core:datatype": "ci16_le"}, "annotations": [{"core:sample_start": 0.5}]})",
         "core:sample_start is not an integer of at least 0 (annotation 1)"},
        {R"({"global": {"core:datatype": "ci16_le"}, "annotations": [{"core:sample_start": 0, "core:sample_count": "9"}]})",
         "core:sample_count is not an integer of at least 0 (annotation 1)"},
        {R"({"global": {"core:datatype": "ci16_le"}, "annotations": [{"core:sample_start": 0, "core:freq_upper_edge": true}]})",
         "core:freq_upper_edge is not a number (annotation 1)"},
        {R"({"global": {"core:datatype": "ci16_le"}, "annotations": [{"core:sample_start": 0, "core:label": 3}]})",
         "core:label is not a string (annotation 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // Content that cannot be used is a Failure, not a Usage error, and the message has to lead
        // with the file's name, since that is what the user needs to find it.
        ExpectToolError([&] { parse(c.json); }, ToolError::Failure,
                        QStringLiteral("malformed SigMF metadata in rec.sigmf-meta: ") + QLatin1String(c.message));
    }
    // A file that cannot be opened has its own wording, distinct from the malformed ones, and read
    // reports it by throwing instead of returning empty metadata.
    ExpectToolError([] { SigmfMeta::read(QStringLiteral("no/such.sigmf-meta")); }, ToolError::Failure,
                    QStringLiteral("cannot open no/such.sigmf-meta"));
}

TEST(SigmfMetaTest, WritesWhatItReads)
{
    // The recorder and the annotation's comment and generator are left unset on purpose; the
    // checks at the end look at what becomes of unset texts.
    SigmfMeta meta;
    meta.datatype = SigmfMeta::kComplexInt16;
    meta.sampleRate = 2.4e6;
    meta.frequency = 433.92e6;
    // A letter outside ASCII and embedded quotes, so the text comes back equal only if both
    // encoding and escaping work.
    meta.description = QStringLiteral("Ω \"quoted\"");
    SigmfMeta::Annotation annotation;
    annotation.sampleStart = 5;
    annotation.sampleCount = 1 << 20;
    annotation.lowerEdge = 433.9e6;
    annotation.upperEdge = 433.95e6;
    annotation.label = QStringLiteral("band 1");
    meta.annotations << annotation;

    // Goes through JSON text rather than handing the object straight back, so the number
    // formatting and string escaping are part of the trip. The rate and frequency are then
    // compared exactly, which allows no digits to be lost.
    const QByteArray text = QJsonDocument(meta.toJson()).toJson();
    const SigmfMeta back = SigmfMeta::parse(text, kPath);
    EXPECT_EQ(back.datatype, meta.datatype);
    EXPECT_EQ(back.sampleRate, meta.sampleRate);
    EXPECT_EQ(back.frequency, meta.frequency);
    EXPECT_EQ(back.description, meta.description);
    EXPECT_TRUE(back.recorder.isEmpty());
    // Guards the first() calls below, which need a non-empty list.
    ASSERT_EQ(back.annotations.size(), 1);
    EXPECT_EQ(back.annotations.first().sampleCount, 1 << 20);
    EXPECT_EQ(back.annotations.first().label, QStringLiteral("band 1"));
    // Looks at the written object, because reading back would give an empty comment whether the
    // key was left out or written as an empty string.
    EXPECT_FALSE(back.annotations.first().toJson().contains(QStringLiteral("core:comment"))) << "empty texts left out";
    // The version was never set above, so toJson has to add it itself.
    EXPECT_EQ(back.document().value(QStringLiteral("global")).toObject().value(QStringLiteral("core:version")),
              SigmfMeta::kVersion);
}

TEST(SigmfMetaTest, FindsIntegersThatWouldNotSurviveARewrite)
{
    struct Case {
        const char *json;
        const char *altered;  // empty: every number is written back as it was
    };
    // A double holds each integer up to 2^53 = 9007199254740992 exactly. The next one,
    // 9007199254740993, falls between two doubles and would be rewritten as 9007199254740992, so
    // it is reported, with its sign if negative. Numbers with a fraction or exponent are not
    // reported, nor are digits inside a string. The row with an escaped quote matters because a
    // scan that took \" for the end of the string would mistake the digits after it for a number.
    // In the array, 1 and 2 are passed over before 2^64 + 1 is found.
    const Case cases[] = {
        {R"({"a": 9007199254740992})", ""},
        {R"({"a": 9007199254740993})", "9007199254740993"},
        {R"({"a": -9007199254740993})", "-9007199254740993"},
        {R"({"a": 123456789012345})", ""},
        {R"({"a": 1.2345678901234567e300, "b": 0.1})", ""},
        {R"({"a": "9007199254740993"})", ""},
        {R"({"a": "x\"9007199254740993"})", ""},
        {R"({"a": [1, 2, 18446744073709551617]})", "18446744073709551617"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // Works on the raw bytes, and the result is compared as text: it has to be the digits as
        // they stood in the file, which a converted number could no longer supply.
        EXPECT_EQ(SigmfMeta::alteredInteger(QByteArray(c.json)), QByteArray(c.altered));
    }
}

} // namespace
