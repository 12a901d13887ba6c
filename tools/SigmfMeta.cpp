#include "tools/SigmfMeta.h"

#include "tools/ToolError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

const QString SigmfMeta::kComplexInt16 = QStringLiteral("ci16_le");
const QString SigmfMeta::kRealInt16 = QStringLiteral("ri16_le");
const QString SigmfMeta::kVersion = QStringLiteral("1.0.0");

namespace {

const QString kDataSuffix = QStringLiteral(".sigmf-data");
const QString kMetaSuffix = QStringLiteral(".sigmf-meta");

QString swapSuffix(const QString &path, const QString &from, const QString &to)
{
    if (!path.endsWith(from) || path.size() == from.size())
        return QString();
    return path.left(path.size() - from.size()) + to;
}

ToolError malformed(const QString &path, const QString &what)
{
    return ToolError::failure(QStringLiteral("malformed SigMF metadata in %1: %2").arg(path, what));
}

// A number field of obj that may be absent; present, it must be a finite number.
std::optional<double> optionalNumber(const QJsonObject &obj, const QString &key, const QString &path)
{
    const QJsonValue value = obj.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isDouble())
        throw malformed(path, QStringLiteral("%1 is not a number").arg(key));
    return value.toDouble();
}

} // namespace

QString SigmfMeta::metaPathFor(const QString &dataPath)
{
    return swapSuffix(dataPath, kDataSuffix, kMetaSuffix);
}

QString SigmfMeta::dataPathFor(const QString &metaPath)
{
    return swapSuffix(metaPath, kMetaSuffix, kDataSuffix);
}

SigmfMeta SigmfMeta::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError::failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw malformed(path, QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        throw malformed(path, QStringLiteral("the document is not a JSON object"));
    const QJsonObject root = document.object();

    const QJsonValue globalValue = root.value(QStringLiteral("global"));
    if (!globalValue.isObject())
        throw malformed(path, QStringLiteral("no \"global\" object"));
    const QJsonObject global = globalValue.toObject();

    SigmfMeta meta;
    const QJsonValue datatype = global.value(QStringLiteral("core:datatype"));
    if (!datatype.isString())
        throw malformed(path, QStringLiteral("no core:datatype string in \"global\""));
    meta.datatype = datatype.toString();
    meta.sampleRate = optionalNumber(global, QStringLiteral("core:sample_rate"), path);
    if (meta.sampleRate && !(*meta.sampleRate > 0.0))
        throw malformed(path, QStringLiteral("core:sample_rate is not positive"));
    meta.description = global.value(QStringLiteral("core:description")).toString();
    meta.recorder = global.value(QStringLiteral("core:recorder")).toString();

    const QJsonValue captures = root.value(QStringLiteral("captures"));
    if (!captures.isUndefined()) {
        if (!captures.isArray())
            throw malformed(path, QStringLiteral("\"captures\" is not an array"));
        const QJsonArray list = captures.toArray();
        if (!list.isEmpty()) {
            if (!list.first().isObject())
                throw malformed(path, QStringLiteral("the first capture is not an object"));
            meta.frequency = optionalNumber(list.first().toObject(), QStringLiteral("core:frequency"), path);
        }
    }

    const QJsonValue annotations = root.value(QStringLiteral("annotations"));
    if (annotations.isArray()) {
        for (const QJsonValue &value : annotations.toArray()) {
            const QJsonObject obj = value.toObject();
            Annotation annotation;
            annotation.sampleStart = static_cast<int64_t>(obj.value(QStringLiteral("core:sample_start")).toDouble());
            annotation.sampleCount = static_cast<int64_t>(obj.value(QStringLiteral("core:sample_count")).toDouble());
            annotation.lowerEdge = obj.value(QStringLiteral("core:freq_lower_edge")).toDouble();
            annotation.upperEdge = obj.value(QStringLiteral("core:freq_upper_edge")).toDouble();
            annotation.label = obj.value(QStringLiteral("core:label")).toString();
            annotation.comment = obj.value(QStringLiteral("core:comment")).toString();
            annotation.generator = obj.value(QStringLiteral("core:generator")).toString();
            meta.annotations << annotation;
        }
    }
    return meta;
}

void SigmfMeta::write(const QString &path) const
{
    QJsonObject global;
    global.insert(QStringLiteral("core:datatype"), datatype);
    if (sampleRate)
        global.insert(QStringLiteral("core:sample_rate"), *sampleRate);
    global.insert(QStringLiteral("core:version"), kVersion);
    if (!description.isEmpty())
        global.insert(QStringLiteral("core:description"), description);
    if (!recorder.isEmpty())
        global.insert(QStringLiteral("core:recorder"), recorder);

    QJsonObject capture;
    capture.insert(QStringLiteral("core:sample_start"), 0);
    capture.insert(QStringLiteral("core:frequency"), frequency.value_or(0.0));

    QJsonArray annotationList;
    for (const Annotation &annotation : annotations) {
        QJsonObject obj;
        obj.insert(QStringLiteral("core:sample_start"), static_cast<double>(annotation.sampleStart));
        obj.insert(QStringLiteral("core:sample_count"), static_cast<double>(annotation.sampleCount));
        obj.insert(QStringLiteral("core:freq_lower_edge"), annotation.lowerEdge);
        obj.insert(QStringLiteral("core:freq_upper_edge"), annotation.upperEdge);
        if (!annotation.label.isEmpty())
            obj.insert(QStringLiteral("core:label"), annotation.label);
        if (!annotation.comment.isEmpty())
            obj.insert(QStringLiteral("core:comment"), annotation.comment);
        if (!annotation.generator.isEmpty())
            obj.insert(QStringLiteral("core:generator"), annotation.generator);
        annotationList << obj;
    }

    QJsonObject root;
    root.insert(QStringLiteral("global"), global);
    root.insert(QStringLiteral("captures"), QJsonArray{capture});
    root.insert(QStringLiteral("annotations"), annotationList);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
        throw ToolError::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}
