#include "tools/SigmfAnnotator.h"

#include "tools/SigmfMeta.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

#include <algorithm>

const QString SigmfAnnotator::kGenerator = QStringLiteral("tarnscope");

namespace {

const QString kAnnotations = QStringLiteral("annotations");
const QString kSampleStart = QStringLiteral("core:sample_start");
const QString kGeneratorKey = QStringLiteral("core:generator");

// Integers of up to 15 digits are exact in a double and written back as they are.
constexpr int kSafeIntegerDigits = 15;

ToolError malformed(const QString &path, const QString &what)
{
    return ToolError::failure(QStringLiteral("malformed SigMF metadata in %1: %2").arg(path, what));
}

ToolError contradiction(const QString &path, const QString &key, const QString &there, const QString &given)
{
    return ToolError::usage(QStringLiteral("cannot annotate %1: its %2 is %3 but the options give %4, and the "
                                           "annotations would not match it")
                                .arg(path, key, there, given));
}

QString number(double value)
{
    return QString::number(value, 'g', 17);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

SigmfAnnotator::SigmfAnnotator(const AnalyzeCommand::Input &input) : m_input(input)
{
    m_metaPath = SigmfMeta::metaPathFor(input.dataPath);
    if (m_metaPath.isEmpty())
        throw ToolError::usage(QStringLiteral("cannot annotate %1: only a file named NAME.sigmf-data has SigMF "
                                              "metadata (NAME.sigmf-meta) beside it")
                                   .arg(input.dataPath));
    m_exists = !input.metaPath.isEmpty();
    if (!m_exists)
        return;

    const SigmfMeta meta = SigmfMeta::read(m_metaPath);
    const QString datatype = input.isComplex ? SigmfMeta::kComplexInt16 : SigmfMeta::kRealInt16;
    if (meta.datatype != datatype)
        throw contradiction(m_metaPath, QStringLiteral("core:datatype"), meta.datatype, datatype);
    if (meta.sampleRate && *meta.sampleRate != input.sampleRate)
        throw contradiction(m_metaPath, QStringLiteral("core:sample_rate"), number(*meta.sampleRate),
                            number(input.sampleRate));
    if (meta.frequency && *meta.frequency != input.centre)
        throw contradiction(m_metaPath, QStringLiteral("core:frequency"), number(*meta.frequency),
                            number(input.centre));
}

QJsonObject SigmfAnnotator::annotation(const SignalRow &row, int number, int64_t sampleCount)
{
    QJsonObject obj;
    obj.insert(kSampleStart, 0);
    obj.insert(QStringLiteral("core:sample_count"), static_cast<qint64>(sampleCount));
    obj.insert(QStringLiteral("core:freq_lower_edge"), row.lower);
    obj.insert(QStringLiteral("core:freq_upper_edge"), row.upper);
    obj.insert(QStringLiteral("core:label"), QStringLiteral("signal %1").arg(number));
    obj.insert(QStringLiteral("core:comment"),
               QStringLiteral("%1 dB above the noise floor").arg(row.level, 0, 'f', 2));
    obj.insert(kGeneratorKey, kGenerator);
    return obj;
}

QJsonObject SigmfAnnotator::merged(const QJsonObject &root, const QJsonArray &ours, const QString &path)
{
    QVector<QJsonObject> list;
    const QJsonValue existing = root.value(kAnnotations);
    if (!existing.isUndefined() && !existing.isArray())
        throw malformed(path, QStringLiteral("\"annotations\" is not an array"));
    const QJsonArray old = existing.toArray();
    for (int i = 0; i < old.size(); ++i) {
        const QJsonObject obj = old.at(i).toObject();
        if (!old.at(i).isObject() || !obj.value(kSampleStart).isDouble())
            throw malformed(path, QStringLiteral("annotation %1 has no %2 number").arg(i + 1).arg(kSampleStart));
        if (obj.value(kGeneratorKey).toString() != kGenerator)
            list << obj;
    }
    for (const QJsonValue &value : ours)
        list << value.toObject();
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

QByteArray SigmfAnnotator::alteredInteger(const QByteArray &json)
{
    const int size = json.size();
    int i = 0;
    while (i < size) {
        const char c = json.at(i);
        if (c == '"') {
            // Strings hold the only digits outside numbers; skip them whole.
            for (++i; i < size && json.at(i) != '"'; ++i) {
                if (json.at(i) == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        const int start = i;
        bool integral = true;
        for (++i; i < size; ++i) {
            const char d = json.at(i);
            if (d == '.' || d == 'e' || d == 'E')
                integral = false;
            else if (!isDigit(d) && d != '+' && d != '-')
                break;
        }
        const QByteArray token = json.mid(start, i - start);
        if (!integral || token.size() <= kSafeIntegerDigits)
            continue;
        // What the document writes for it, between the brackets of a one-element array.
        const QByteArray written = QJsonDocument(QJsonArray{token.toDouble()}).toJson(QJsonDocument::Compact);
        if (written.mid(1, written.size() - 2) != token)
            return token;
    }
    return QByteArray();
}

QJsonObject SigmfAnnotator::existingRoot() const
{
    QFile file(m_metaPath);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError::failure(QStringLiteral("cannot open %1: %2").arg(m_metaPath, file.errorString()));
    const QByteArray text = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw malformed(m_metaPath,
                        QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        throw malformed(m_metaPath, QStringLiteral("the document is not a JSON object"));
    const QByteArray altered = alteredInteger(text);
    if (!altered.isEmpty())
        throw ToolError::failure(QStringLiteral("cannot annotate %1: its integer %2 is too large to be written back "
                                                "exactly (beyond 2^53); the file is left as it is")
                                     .arg(m_metaPath, QString::fromLatin1(altered)));
    return document.object();
}

QJsonObject SigmfAnnotator::newRoot() const
{
    QJsonObject global;
    global.insert(QStringLiteral("core:datatype"), m_input.isComplex ? SigmfMeta::kComplexInt16 : SigmfMeta::kRealInt16);
    global.insert(QStringLiteral("core:sample_rate"), m_input.sampleRate);
    global.insert(QStringLiteral("core:version"), SigmfMeta::kVersion);
    QJsonObject capture;
    capture.insert(kSampleStart, 0);
    capture.insert(QStringLiteral("core:frequency"), m_input.centre);
    QJsonObject root;
    root.insert(QStringLiteral("global"), global);
    root.insert(QStringLiteral("captures"), QJsonArray{capture});
    return root;
}

void SigmfAnnotator::write(const std::vector<SignalRow> &rows, int64_t sampleCount) const
{
    QJsonArray ours;
    for (size_t i = 0; i < rows.size(); ++i)
        ours << annotation(rows[i], static_cast<int>(i + 1), sampleCount);
    const QJsonObject root = merged(m_exists ? existingRoot() : newRoot(), ours, m_metaPath);

    // QSaveFile writes a temporary file beside the target and renames it over
    // the target on commit: readers see the old file or the new one, never a
    // part, and a failed or interrupted run leaves the old one.
    QSaveFile file(m_metaPath);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
        throw ToolError::failure(QStringLiteral("cannot write %1: %2").arg(m_metaPath, file.errorString()));
}
