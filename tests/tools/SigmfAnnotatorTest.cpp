// The rules of analyze --annotate, linked directly: which annotations are
// replaced, how the list is ordered, and which lists are refused.

#include <gtest/gtest.h>

#include "tests/tools/ToolErrorCheck.h"
#include "tools/SigmfAnnotator.h"
#include "tools/SignalRow.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace {

// Without a generator the key is left out altogether, as in an annotation somebody wrote by hand.
QJsonObject entry(double start, const char *label, const char *generator = nullptr)
{
    QJsonObject obj{{QStringLiteral("core:sample_start"), start}, {QStringLiteral("core:label"), QLatin1String(label)}};
    if (generator)
        obj.insert(QStringLiteral("core:generator"), QLatin1String(generator));
    return obj;
}

// Reduces a document to its labels in list order, so one comparison checks both what was kept and
// how it was sorted. A root without annotations gives an empty list.
QStringList labels(const QJsonObject &root)
{
    QStringList list;
    for (const QJsonValue &value : root.value(QStringLiteral("annotations")).toArray())
        list << value.toObject().value(QStringLiteral("core:label")).toString();
    return list;
}

// The merge drops old entries whose generator is the tool's own, adds the new ones after the rest
// and sorts by start without disturbing ties. Here "stale" goes, while "band" stays: its
// generator, "tarnscope generate", merely begins with the same word, so the whole text must match.
// The order becomes four entries at 0, then 10, then 300.
TEST(SigmfAnnotatorTest, ReplacesOnlyItsOwnAndSortsStablyByStart)
{
    const QJsonObject root{
        {QStringLiteral("global"), QJsonObject{{QStringLiteral("acme:x"), 1}}},
        {QStringLiteral("annotations"),
         QJsonArray{entry(300, "late", "someone"), entry(0, "stale", "tarnscope"), entry(0, "by hand"),
                    entry(10, "band", "tarnscope generate"), entry(0, "also by hand")}}};
    const QJsonArray ours{entry(0, "signal 1", "tarnscope"), entry(0, "signal 2", "tarnscope")};

    const QJsonObject merged = SigmfAnnotator::merged(root, ours, QStringLiteral("m.sigmf-meta"));
    EXPECT_EQ(labels(merged), (QStringList{QStringLiteral("by hand"), QStringLiteral("also by hand"),
                                           QStringLiteral("signal 1"), QStringLiteral("signal 2"),
                                           QStringLiteral("band"), QStringLiteral("late")}))
        << "equal starts: the others first in their order, then ours";
    // The rest of the document passes through unchanged, including keys of other programs.
    EXPECT_EQ(merged.value(QStringLiteral("global")), root.value(QStringLiteral("global")));
    // The labels from the first merge carry the tool's generator, so a repeat replaces them and
    // does not pile up copies.
    EXPECT_EQ(labels(SigmfAnnotator::merged(merged, ours, QStringLiteral("m.sigmf-meta"))), labels(merged))
        << "a second run gives the same list";
    // A document with no annotations key counts as one with an empty list, not as malformed.
    EXPECT_EQ(labels(SigmfAnnotator::merged(QJsonObject{}, ours, QStringLiteral("m.sigmf-meta"))),
              (QStringList{QStringLiteral("signal 1"), QStringLiteral("signal 2")}));
}

// The start is the sort key, so every existing entry needs one that is a number; the text "0" is
// not accepted. Messages count annotations from 1, so the stray 3 in second place is annotation 2.
TEST(SigmfAnnotatorTest, RefusesAnnotationsItCannotSort)
{
    struct Case {
        QJsonValue annotations;
        const char *message;
    };
    const Case cases[] = {
        {QJsonValue(7), "malformed SigMF metadata in m.sigmf-meta: \"annotations\" is not an array"},
        {QJsonArray{entry(0, "a"), 3}, "annotation 2 has no core:sample_start number"},
        {QJsonArray{QJsonObject{{QStringLiteral("core:label"), QStringLiteral("x")}}},
         "annotation 1 has no core:sample_start number"},
        {QJsonArray{QJsonObject{{QStringLiteral("core:sample_start"), QStringLiteral("0")}}},
         "annotation 1 has no core:sample_start number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const QJsonObject root{{QStringLiteral("annotations"), c.annotations}};
        // The list to add is empty, which shows that the existing entries are checked even when
        // nothing new comes in.
        ExpectToolError([&] { SigmfAnnotator::merged(root, QJsonArray{}, QStringLiteral("m.sigmf-meta")); },
                        ToolError::Failure, QLatin1String(c.message));
    }
}

// The band edges come from the row, while the number in the label, the start and the length are
// passed in by the caller. The level goes into the comment with two decimals, so 12.345 reads
// 12.35.
TEST(SigmfAnnotatorTest, AnnotationOfASignal)
{
    SignalRow row;
    row.lower = 99.9e6;
    row.upper = 100.1e6;
    row.level = 12.345;
    const QJsonObject a = SigmfAnnotator::annotation(row, 3, 1000, 49152);
    EXPECT_EQ(a.value(QStringLiteral("core:sample_start")).toDouble(-1), 1000.0);
    EXPECT_EQ(a.value(QStringLiteral("core:sample_count")).toDouble(), 49152.0);
    EXPECT_EQ(a.value(QStringLiteral("core:freq_lower_edge")).toDouble(), 99.9e6);
    EXPECT_EQ(a.value(QStringLiteral("core:freq_upper_edge")).toDouble(), 100.1e6);
    EXPECT_EQ(a.value(QStringLiteral("core:label")).toString(), QStringLiteral("signal 3"));
    EXPECT_EQ(a.value(QStringLiteral("core:comment")).toString(), QStringLiteral("12.35 dB above the noise floor"));
    // This value is what a later merge recognises as its own; with another one, old results would
    // stay in the list beside the new.
    EXPECT_EQ(a.value(QStringLiteral("core:generator")).toString(), SigmfAnnotator::kGenerator);
}

} // namespace
