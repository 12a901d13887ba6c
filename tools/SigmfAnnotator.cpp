/*
 * Turns detected signals and bursts into SigMF annotations and merges them into the metadata
 * beside the recording. The constructor settles the path and refuses contradictions before any
 * work; write then numbers the rows and bursts of each span, converts them to JSON and hands them
 * to merged, which works on the document already read or on a fresh root when there is none. The
 * generator string ties runs together: annotation sets it, and merged drops old entries that carry
 * it.
 */
#include "tools/SigmfAnnotator.h"

#include "tools/SigmfMeta.h"
#include "tools/ToolError.h"

#include <QJsonValue>

#include <algorithm>

const QString SigmfAnnotator::kGenerator = QStringLiteral("tarnscope");

namespace {

const QString kAnnotations = QStringLiteral("annotations");
const QString kSampleStart = QStringLiteral("core:sample_start");
const QString kGeneratorKey = QStringLiteral("core:generator");

ToolError contradiction(const QString &path, const QString &key, const QString &there, const QString &given)
{
    return ToolError::usage(QStringLiteral("cannot annotate %1: its %2 is %3 but the options give %4, and the "
                                           "annotations would not match it")
                                .arg(path, key, there, given));
}

QString number(double value)
{
    // 17 significant digits tell any two doubles apart, so a reported mismatch does not show two
    // equal numbers.
    return QString::number(value, 'g', 17);
}

} // namespace

SigmfAnnotator::SigmfAnnotator(const AnalyzeCommand::Input &input) : m_input(input)
{
    m_metaPath = SigmfMeta::metaPathFor(input.dataPath);
    if (m_metaPath.isEmpty())
        throw ToolError::usage(QStringLiteral("cannot annotate %1: only a file named NAME.sigmf-data has SigMF "
                                              "metadata (NAME.sigmf-meta) beside it")
                                   .arg(input.dataPath));
    // An empty metaPath means no metadata to compare with, so the checks below are skipped. Past
    // this point input.meta is dereferenced and must be set.
    m_exists = !input.metaPath.isEmpty();
    if (!m_exists)
        return;

    // The metadata as analyze read it.
    const SigmfMeta &meta = *input.meta;
    if (meta.datatype != input.fileDatatype)
        throw contradiction(m_metaPath, QStringLiteral("core:datatype"), meta.datatype, input.fileDatatype);
    // With iqChannel at 0 or above, channelCount counts I/Q pairs while the metadata counts single
    // channels: 2 pairs must match a core:num_channels of 4.
    const int64_t channels = input.iqChannel >= 0 ? 2 * input.channelCount : input.channelCount;
    if (meta.channelCount != channels)
        throw contradiction(m_metaPath, QStringLiteral("core:num_channels"), QString::number(meta.channelCount),
                            QString::number(channels));
    if (meta.sampleRate && *meta.sampleRate != input.sampleRate)
        throw contradiction(m_metaPath, QStringLiteral("core:sample_rate"), number(*meta.sampleRate),
                            number(input.sampleRate));
    // Taken from the analysed segment. Like the sample rate, it is compared exactly when present,
    // and its absence contradicts nothing.
    const std::optional<double> &frequency = input.segment.frequency;
    if (frequency && *frequency != input.centre)
        throw contradiction(m_metaPath, QStringLiteral("core:frequency"), number(*frequency), number(input.centre));
    // For example, 9007199254740993 (2^53 + 1) has no exact double and would come back as
    // 9007199254740992.
    const QByteArray altered = meta.alteredInteger();
    if (!altered.isEmpty())
        throw ToolError::failure(QStringLiteral("cannot annotate %1: its integer %2 is too large to be written back "
                                                "exactly (beyond 2^53); the file is left as it is")
                                     .arg(m_metaPath, QString::fromLatin1(altered)));
}

QJsonObject SigmfAnnotator::annotation(const SignalRow &row, int number, int64_t sampleStart, int64_t sampleCount)
{
    SigmfMeta::Annotation annotation;
    annotation.sampleStart = sampleStart;
    annotation.sampleCount = sampleCount;
    annotation.lowerEdge = row.lower;
    annotation.upperEdge = row.upper;
    annotation.label = QStringLiteral("signal %1").arg(number);
    // Two fixed decimals: a level of 12.5 reads "12.50 dB above the noise floor".
    annotation.comment = QStringLiteral("%1 dB above the noise floor").arg(row.level, 0, 'f', 2);
    annotation.generator = kGenerator;
    return annotation.toJson();
}

QJsonObject SigmfAnnotator::annotation(const BurstAnalysis::Burst &burst, int number)
{
    SigmfMeta::Annotation annotation;
    annotation.sampleStart = burst.sampleStart;
    annotation.sampleCount = burst.sampleCount;
    annotation.lowerEdge = burst.lower;
    annotation.upperEdge = burst.upper;
    annotation.label = QStringLiteral("burst %1").arg(number);
    annotation.comment = QStringLiteral("%1 dB above the noise floor").arg(burst.peak, 0, 'f', 2);
    annotation.generator = kGenerator;
    return annotation.toJson();
}

QJsonObject SigmfAnnotator::merged(const QJsonObject &root, const QJsonArray &ours, const QString &path)
{
    QVector<QJsonObject> list;
    const QJsonValue existing = root.value(kAnnotations);
    // A missing key is fine and yields an empty list; a value of another type is refused rather
    // than overwritten.
    if (!existing.isUndefined() && !existing.isArray())
        throw SigmfMeta::malformed(path, QStringLiteral("\"annotations\" is not an array"));
    const QJsonArray old = existing.toArray();
    for (int i = 0; i < old.size(); ++i) {
        const QJsonObject obj = old.at(i).toObject();
        // Checked for each old entry, even one about to be dropped, because the sort below needs a
        // numeric start. The message counts from 1.
        if (!old.at(i).isObject() || !obj.value(kSampleStart).isDouble())
            throw SigmfMeta::malformed(path,
                                       QStringLiteral("annotation %1 has no %2 number").arg(i + 1).arg(kSampleStart));
        // An entry without a generator reads as an empty string, which differs from kGenerator, so
        // it is kept.
        if (obj.value(kGeneratorKey).toString() != kGenerator)
            list << obj;
    }
    for (const QJsonValue &value : ours)
        list << value.toObject();
    // Ours were appended last, so others at 0 and 500 with ours at 0 come out as other 0, ours 0,
    // other 500.
    std::stable_sort(list.begin(), list.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(kSampleStart).toDouble() < b.value(kSampleStart).toDouble();
    });

    QJsonArray annotations;
    for (const QJsonObject &obj : list)
        annotations << obj;
    QJsonObject result = root;
    result.insert(kAnnotations, annotations);
    return result;
}

QJsonObject SigmfAnnotator::newRoot() const
{
    SigmfMeta meta;
    meta.datatype = m_input.datatype;
    meta.sampleRate = m_input.sampleRate;
    meta.frequency = m_input.centre;
    return meta.toJson();
}

bool SigmfAnnotator::Span::annotates(const SignalRow &row) const
{
    // The comparisons are strict, so ranges that merely touch do not overlap: a burst from 100 to
    // 200 leaves a signal from 200 to 300 annotated. An empty burst list keeps every row, as a
    // null one does.
    return bursts == nullptr || std::none_of(bursts->begin(), bursts->end(), [&](const BurstAnalysis::Burst &b) {
               return b.lower < row.upper && row.lower < b.upper;
           });
}

QString SigmfAnnotator::write(const std::vector<SignalRow> &rows, int64_t sampleCount) const
{
    // The span leaves bursts null, so no row is held back.
    return write(std::vector<Span>{{&rows, m_input.segment.sampleIndex, sampleCount}});
}

QString SigmfAnnotator::write(const std::vector<Span> &spans) const
{
    QJsonArray ours;
    // Signals and bursts count separately, and a row left out for its bursts uses up no number, so
    // the labels have no gaps.
    int number = 0;
    int burstNumber = 0;
    for (const Span &span : spans) {
        for (const SignalRow &row : *span.rows)
            if (span.annotates(row))
                ours << annotation(row, ++number, span.sampleStart, span.sampleCount);
        if (span.bursts != nullptr)
            for (const BurstAnalysis::Burst &burst : *span.bursts)
                ours << annotation(burst, ++burstNumber);
    }
    // merged runs to its end before writeDocument is entered, so a malformed annotation list
    // throws with the file untouched.
    return SigmfMeta::writeDocument(merged(m_exists ? m_input.meta->document() : newRoot(), ours, m_metaPath), m_metaPath);
}
