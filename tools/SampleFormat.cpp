/*
 * Makes sample formats from SigMF datatype names and writes single values in them. The library
 * interprets the names: lookups by name, file name and option, and the list of all formats, go
 * through fromName, while withComplex derives a format from an existing one. Values to encode are
 * fractions of full scale, written into a buffer the caller provides.
 */
#include "tools/SampleFormat.h"

#include "tarnscope.h"
#include "tools/ToolError.h"

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <cstdint>

namespace {

// Stores an integer or float of the format's width in its byte order.
template <typename T>
void store(T value, bool bigEndian, unsigned char *out)
{
    // Writes sizeof(T) bytes, so the type the caller casts to sets the width; out needs no
    // alignment.
    if (bigEndian)
        qToBigEndian(value, out);
    else
        qToLittleEndian(value, out);
}

} // namespace

std::optional<SampleFormat> SampleFormat::fromName(const QString &datatype, QString *why)
{
    const QByteArray name = datatype.toUtf8();
    TarnDatatypeInfo info = {};
    info.size = sizeof info;
    info.datatype = name.constData();
    const TarnStatus status = TarnDescribeDatatype(&info);
    // A name with a NUL inside would be read only up to it: it is named whole.
    if (status.code != TARN_OK || name.contains('\0')) {
        // The reason is optional, and left untouched on success.
        if (why)
            *why = name.contains('\0') ? QStringLiteral("'%1' is not a SigMF datatype").arg(datatype)
                                       : QString::fromUtf8(status.message);
        return std::nullopt;
    }
    const Kind kind = info.kind == TARN_VALUE_FLOAT    ? Kind::Float
                      : info.kind == TARN_VALUE_SIGNED ? Kind::Signed
                                                       : Kind::Unsigned;
    return SampleFormat(datatype, info.isComplex != 0, kind, info.bits, info.bigEndian != 0);
}

std::optional<SampleFormat> SampleFormat::fromFileName(const QString &path)
{
    const QByteArray name = path.toUtf8();
    // The library would see such a name only up to the NUL and judge it by its first part.
    if (name.contains('\0'))
        return std::nullopt;
    TarnFileNameDatatype request = {};
    request.size = sizeof request;
    request.fileName = name.constData();
    // An error and an empty datatype both mean that the file name tells no format.
    if (TarnDatatypeOfFileName(&request).code != TARN_OK || request.datatype[0] == '\0')
        return std::nullopt;
    return fromName(QLatin1String(request.datatype));
}

SampleFormat SampleFormat::fromOption(const QString &datatype, bool complexSet, bool realSet)
{
    QString why;
    const std::optional<SampleFormat> format = fromName(datatype, &why);
    if (!format)
        throw ToolError::usage(QStringLiteral("--datatype %1").arg(why));
    // Only a contradiction is refused: --complex with cf32_le passes, --real with it does not.
    if ((complexSet && !format->isComplex()) || (realSet && format->isComplex()))
        throw ToolError::usage(QStringLiteral("--%1 contradicts --datatype %2")
                                   .arg(complexSet ? QStringLiteral("complex") : QStringLiteral("real"), datatype));
    return *format;
}

QVector<SampleFormat> SampleFormat::all()
{
    QVector<SampleFormat> formats;
    // Tries all 48 combinations and keeps those the library accepts, so no list of valid names is
    // needed here. The nesting of the loops sets the order of the result.
    for (const char *kind : {"c", "r"})
        for (const char *type : {"f64", "f32", "i32", "i16", "u32", "u16", "i8", "u8"})
            for (const char *order : {"_le", "_be", ""})
                if (const std::optional<SampleFormat> format = fromName(QLatin1String(kind) + QLatin1String(type)
                                                                        + QLatin1String(order)))
                    formats << *format;
    return formats;
}

SampleFormat SampleFormat::withComplex(bool isComplex) const
{
    QString name = m_name;
    // The first letter alone tells complex from real: cf32_le becomes rf32_le.
    name[0] = isComplex ? QLatin1Char('c') : QLatin1Char('r');
    return SampleFormat(name, isComplex, m_kind, m_bits, m_bigEndian);
}

bool SampleFormat::encode(double value, unsigned char *out) const
{
    if (m_kind == Kind::Float) {
        if (m_bits == 32)
            store(static_cast<float>(value), m_bigEndian, out);
        else
            store(value, m_bigEndian, out);
        // Floats are stored without a limit, even beyond full scale, so they do not count as
        // clipped.
        return false;
    }
    // Full scale is half the integer range; unsigned values sit on the midpoint.
    const double half = std::ldexp(1.0, m_bits - 1);
    // With 16 bits half is 32768: 0.5 becomes 16384 and -1.0 fits as -32768, but 1.0 becomes
    // 32768, one too many, and is clipped to 32767.
    double level = std::nearbyint(value * half);
    bool clipped = false;
    if (level > half - 1.0 || level < -half) {
        level = level > 0.0 ? half - 1.0 : -half;
        clipped = true;
    }
    // The midpoint is added after clipping: with 8 unsigned bits, levels -128, 0 and 127 become 0,
    // 128 and 255.
    const int64_t integer = static_cast<int64_t>(level) + (m_kind == Kind::Unsigned ? static_cast<int64_t>(half) : 0);
    switch (m_bits) {
    case 8:
        // The mask keeps the two's complement bits of a negative value: -1 is stored as 0xff.
        out[0] = static_cast<unsigned char>(integer & 0xff);
        break;
    case 16:
        store(static_cast<uint16_t>(integer & 0xffff), m_bigEndian, out);
        break;
    default:
        store(static_cast<uint32_t>(integer & 0xffffffff), m_bigEndian, out);
        break;
    }
    return clipped;
}
