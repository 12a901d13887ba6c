/*
 * Reads and writes SigMF metadata, turning JSON text into checked fields and fields back into
 * JSON. Reading a file hands its whole text to the parser, which checks the global object, then
 * the captures, then the annotations, and throws at the first fault, so a caller gets complete
 * metadata or none. The order matters because captures are compared with the offset from the
 * global object. The parsed root and the raw text are kept beside the fields: the root carries
 * keys that have no field, the text lets a caller find integers a double cannot hold. Writing goes
 * through an OutputFile that is committed only after the complete text has been written.
 */
#include "tools/SigmfMeta.h"

#include "tools/OutputFile.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

const QString SigmfMeta::kComplexInt16 = QStringLiteral("ci16_le");
const QString SigmfMeta::kRealInt16 = QStringLiteral("ri16_le");
const QString SigmfMeta::kVersion = QStringLiteral("1.0.0");

namespace {

const QString kDataSuffix = QStringLiteral(".sigmf-data");
const QString kMetaSuffix = QStringLiteral(".sigmf-meta");

// Exchanges the suffix, case-sensitively, and returns an empty string when path does not end in
// from. "a.sigmf-data" has 12 characters and its suffix 11, so one character stays and the result
// is "a.sigmf-meta".
QString swapSuffix(const QString &path, const QString &from, const QString &to)
{
    // A path that is nothing but the suffix has no name to carry over and counts as no match.
    if (!path.endsWith(from) || path.size() == from.size())
        return QString();
    return path.left(path.size() - from.size()) + to;
}

// Integers of up to 15 digits are exact in a double and written back as they are.
constexpr int kSafeIntegerDigits = 15;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Sample indices and counts of SigMF reach 2^63 - 1; a double holds them up to
// 2^63 (exclusive), exactly up to 2^53.
constexpr double kIntegerLimit = 9223372036854775808.0;

// A number field of obj that may be absent; present, it must be a finite
// number. where names the object the field belongs to in errors, if not "global".
std::optional<double> optionalNumber(const QJsonObject &obj, const QString &key, const QString &path,
                                     const QString &where = QString())
{
    const QJsonValue value = obj.value(key);
    // Only a missing key counts as absent; an explicit JSON null is not undefined, so it fails the
    // number test below.
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isDouble())
        throw SigmfMeta::malformed(path, QStringLiteral("%1 is not a number%2").arg(key, where));
    return value.toDouble();
}

// An integer field of obj of at least minimum; fallback when absent.
int64_t integerField(const QJsonObject &obj, const QString &key, const QString &path, int64_t minimum,
                     std::optional<int64_t> fallback, const QString &where = QString())
{
    // Without a fallback the field is required. The fallback is returned as it is, without being
    // held against minimum.
    const QJsonValue value = obj.value(key);
    if (value.isUndefined() && fallback)
        return *fallback;
    if (value.isUndefined())
        throw SigmfMeta::malformed(path, QStringLiteral("%1 is missing%2").arg(key, where));
    const double number = value.toDouble(-1.0);
    // The floor comparison refuses fractions: 2.5 fails, while 1e3 passes as 1000. The upper limit
    // must be tested before the cast, since converting a double of 2^63 or more to int64_t is
    // undefined.
    if (!value.isDouble() || number != std::floor(number) || number < static_cast<double>(minimum)
        || number >= kIntegerLimit)
        throw SigmfMeta::malformed(
            path, QStringLiteral("%1 is not an integer of at least %2%3").arg(key).arg(minimum).arg(where));
    return static_cast<int64_t>(number);
}

// A string field of obj that may be absent.
QString optionalString(const QJsonObject &obj, const QString &key, const QString &path,
                       const QString &where = QString())
{
    const QJsonValue value = obj.value(key);
    // Absent and empty strings look the same to the caller: an undefined value passes this test
    // and toString() then gives an empty string.
    if (!value.isUndefined() && !value.isString())
        throw SigmfMeta::malformed(path, QStringLiteral("%1 is not a string%2").arg(key, where));
    return value.toString();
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

// Builds the error without throwing it, so that callers write the throw themselves. The helpers
// above and parse() all use it, which gives their messages the same opening with the file's path.
ToolError SigmfMeta::malformed(const QString &path, const QString &what)
{
    return ToolError::failure(QStringLiteral("malformed SigMF metadata in %1: %2").arg(path, what));
}

SigmfMeta SigmfMeta::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ToolError::failure(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    return parse(file.readAll(), path);
}

// Fills a local SigmfMeta from top to bottom and returns it only when every check has passed. The
// path is used for messages alone; nothing is opened here.
SigmfMeta SigmfMeta::parse(const QByteArray &text, const QString &path)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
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
    // The root is kept whole, including keys without a field, and the text is kept because the
    // numbers in the root are already converted when alteredInteger() looks for losses.
    meta.m_document = root;
    meta.m_text = text;
    const QJsonValue datatype = global.value(QStringLiteral("core:datatype"));
    if (!datatype.isString())
        throw malformed(path, QStringLiteral("no core:datatype string in \"global\""));
    meta.datatype = datatype.toString();
    meta.sampleRate = optionalNumber(global, QStringLiteral("core:sample_rate"), path);
    // The negated comparison refuses zero and negative rates, and would refuse a NaN too, which
    // "<= 0.0" would let through.
    if (meta.sampleRate && !(*meta.sampleRate > 0.0))
        throw malformed(path, QStringLiteral("core:sample_rate is not positive"));
    meta.description = optionalString(global, QStringLiteral("core:description"), path);
    meta.recorder = optionalString(global, QStringLiteral("core:recorder"), path);
    // A file without core:num_channels has one channel, and one without core:offset starts at
    // sample 0. The offset must be known before the captures are checked against it.
    meta.channelCount = integerField(global, QStringLiteral("core:num_channels"), path, 1, 1);
    meta.offset = integerField(global, QStringLiteral("core:offset"), path, 0, 0);

    const QJsonValue captures = root.value(QStringLiteral("captures"));
    if (!captures.isUndefined() && !captures.isArray())
        throw malformed(path, QStringLiteral("\"captures\" is not an array"));
    // A missing "captures" gives an empty array here, so the loop does not run and the frequency
    // stays unset.
    const QJsonArray list = captures.toArray();
    for (int i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            throw malformed(path, i == 0 ? QStringLiteral("the first capture is not an object")
                                         : QStringLiteral("capture %1 is not an object").arg(i));
        const QJsonObject obj = list.at(i).toObject();
        const QString where = QStringLiteral(" (capture %1)").arg(i);
        Capture capture;
        capture.frequency = optionalNumber(obj, QStringLiteral("core:frequency"), path, i == 0 ? QString() : where);
        // The start has no fallback, so a capture without core:sample_start is refused, while a
        // missing core:header_bytes means 0.
        capture.sampleStart = integerField(obj, QStringLiteral("core:sample_start"), path, 0, std::nullopt, where);
        capture.headerBytes = integerField(obj, QStringLiteral("core:header_bytes"), path, 0, 0, where);
        // With core:offset 1000, a capture at 1000 is the first sample of this file and passes;
        // one at 999 would lie before the file's data.
        if (capture.sampleStart < meta.offset)
            throw malformed(path, QStringLiteral("capture %1 starts at sample %2, before core:offset %3 (sample "
                                                 "indices count from the first sample of the recording, of which "
                                                 "this file holds those from core:offset on)")
                                      .arg(i)
                                      .arg(capture.sampleStart)
                                      .arg(meta.offset));
        // Comparing with the previous capture alone is enough to keep the list strictly ascending,
        // as that one passed the same test. Equal starts are refused: 0, 500, 500 fails at capture
        // 2.
        if (i > 0 && capture.sampleStart <= meta.captures.last().sampleStart)
            throw malformed(path, QStringLiteral("capture %1 starts at sample %2, not after capture %3 at %4 "
                                                 "(captures are sorted by core:sample_start)")
                                      .arg(i)
                                      .arg(capture.sampleStart)
                                      .arg(i - 1)
                                      .arg(meta.captures.last().sampleStart));
        meta.captures << capture;
    }
    // The recording's frequency is that of the first capture and stays unset when that capture has
    // none, even if a later one names a frequency.
    if (!meta.captures.isEmpty())
        meta.frequency = meta.captures.first().frequency;

    const QJsonValue annotations = root.value(QStringLiteral("annotations"));
    if (!annotations.isUndefined() && !annotations.isArray())
        throw malformed(path, QStringLiteral("\"annotations\" is not an array"));
    const QJsonArray notes = annotations.toArray();
    for (int i = 0; i < notes.size(); ++i) {
        const QJsonObject obj = notes.at(i).toObject();
        const QString sampleStart = QStringLiteral("core:sample_start");
        // toObject() gives an empty object for an entry of another type, so both mistakes can be
        // reported by one message. Annotations are numbered from 1 in errors, captures from 0.
        if (!notes.at(i).isObject() || !obj.value(sampleStart).isDouble())
            throw malformed(path, QStringLiteral("annotation %1 has no %2 number").arg(i + 1).arg(sampleStart));
        const QString where = QStringLiteral(" (annotation %1)").arg(i + 1);
        Annotation annotation;
        annotation.sampleStart = integerField(obj, sampleStart, path, 0, std::nullopt, where);
        annotation.sampleCount = integerField(obj, QStringLiteral("core:sample_count"), path, 0, 0, where);
        // Unlike the frequency of a capture, an absent edge is not kept apart from zero: both read
        // as 0.0.
        annotation.lowerEdge = optionalNumber(obj, QStringLiteral("core:freq_lower_edge"), path, where).value_or(0.0);
        annotation.upperEdge = optionalNumber(obj, QStringLiteral("core:freq_upper_edge"), path, where).value_or(0.0);
        annotation.label = optionalString(obj, QStringLiteral("core:label"), path, where);
        annotation.comment = optionalString(obj, QStringLiteral("core:comment"), path, where);
        annotation.generator = optionalString(obj, QStringLiteral("core:generator"), path, where);
        meta.annotations << annotation;
    }
    return meta;
}

QString SigmfMeta::Annotation::shownLabel() const
{
    return !label.isEmpty() ? label : !comment.isEmpty() ? comment : generator;
}

// Edges are written even when 0.0, whereas empty strings are left out. Sample positions go through
// a double, which is exact up to 2^53.
QJsonObject SigmfMeta::Annotation::toJson() const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("core:sample_start"), static_cast<double>(sampleStart));
    obj.insert(QStringLiteral("core:sample_count"), static_cast<double>(sampleCount));
    obj.insert(QStringLiteral("core:freq_lower_edge"), lowerEdge);
    obj.insert(QStringLiteral("core:freq_upper_edge"), upperEdge);
    if (!label.isEmpty())
        obj.insert(QStringLiteral("core:label"), label);
    if (!comment.isEmpty())
        obj.insert(QStringLiteral("core:comment"), comment);
    if (!generator.isEmpty())
        obj.insert(QStringLiteral("core:generator"), generator);
    return obj;
}

// Builds the document from the fields alone and does not merge in document(), so keys that have no
// field are not in the result. An unset sample rate is omitted, while an unset frequency is
// written as 0.
QJsonObject SigmfMeta::toJson() const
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
    for (const Annotation &annotation : annotations)
        annotationList << annotation.toJson();

    QJsonObject root;
    root.insert(QStringLiteral("global"), global);
    root.insert(QStringLiteral("captures"), QJsonArray{capture});
    root.insert(QStringLiteral("annotations"), annotationList);
    return root;
}

QByteArray SigmfMeta::encoded(const QJsonObject &document)
{
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Nothing takes the place of path before commit(); an exception while writing leaves this function
// before that call. The warning is asked for after the commit.
QString SigmfMeta::writeDocument(const QJsonObject &document, const QString &path)
{
    OutputFile file(path);
    file.write(encoded(document));
    file.commit();
    return file.ownerWarning();
}

// Scans the raw text rather than the parsed document, where the original digits are gone. It walks
// the bytes once and expects valid JSON, which a text accepted by parse() is.
QByteArray SigmfMeta::alteredInteger(const QByteArray &json)
{
    const int size = json.size();
    int i = 0;
    while (i < size) {
        const char c = json.at(i);
        if (c == '"') {
            // Strings hold the only digits outside numbers; skip them whole.
            for (++i; i < size && json.at(i) != '"'; ++i) {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string early.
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
        // Signs are taken into the token for the sake of exponents such as 1e-5. The loop stops on
        // the first character after the number, where the outer loop goes on.
        for (++i; i < size; ++i) {
            const char d = json.at(i);
            if (d == '.' || d == 'e' || d == 'E')
                integral = false;
            else if (!isDigit(d) && d != '+' && d != '-')
                break;
        }
        const QByteArray token = json.mid(start, i - start);
        // Fractions and exponent forms are not examined. The length counts a minus sign too, which
        // at worst sends a harmless 15-digit negative number through the full comparison.
        if (!integral || token.size() <= kSafeIntegerDigits)
            continue;
        // What the document writes for it, between the brackets of a one-element array.
        const QByteArray written = QJsonDocument(QJsonArray{token.toDouble()}).toJson(QJsonDocument::Compact);
        // Dropping the first and last character turns "[123]" into "123". The integer
        // 9007199254740993 (2^53 + 1) becomes the double 9007199254740992, so the texts differ and
        // the original token is returned.
        if (written.mid(1, written.size() - 2) != token)
            return token;
    }
    return QByteArray();
}
