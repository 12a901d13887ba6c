#ifndef TARN_TOOLS_SAMPLEFORMAT_H
#define TARN_TOOLS_SAMPLEFORMAT_H

#include <QString>
#include <QVector>

#include <optional>

// A SigMF datatype: real or complex, float, signed or unsigned integer of 8 to
// 64 bits, and the byte order of the types wider than a byte ("cf32_le",
// "ri16_be", "cu8", ...). Full scale is 1.0 for floats and the integer range
// for integers, unsigned types centred on their midpoint. What a datatype is
// made of, and what raw files' names say, is the library's to say
// (TarnDescribeDatatype, TarnDatatypeOfFileName); this adds the encoding
// generate writes.
class SampleFormat
{
public:
    enum class Kind { Float, Signed, Unsigned };

    // The format a datatype names; nullopt if it is not a SigMF datatype,
    // and then *why, if given, says so and what a datatype is made of.
    static std::optional<SampleFormat> fromName(const QString &datatype, QString *why = nullptr);
    // The format the name of a raw file says by one of the usual conventions
    // (rec.cf32, rec.cu8, rec.s16, rec.complex16s, rec.ci16_le, ...); nullopt if
    // none does (rec.iq, rec.raw: any type).
    static std::optional<SampleFormat> fromFileName(const QString &path);
    // The format --datatype names, with --complex or --real set when the
    // command line also gives one of them; throws a usage ToolError for an
    // invalid datatype or a flag that contradicts it.
    static SampleFormat fromOption(const QString &datatype, bool complexSet, bool realSet);
    // Every SigMF datatype.
    static QVector<SampleFormat> all();

    QString name() const { return m_name; }
    bool isComplex() const { return m_complex; }
    Kind kind() const { return m_kind; }
    int bits() const { return m_bits; }
    bool isBigEndian() const { return m_bigEndian; }
    // Bytes of one value (I, Q or a real sample) and of one sample of one channel.
    int valueBytes() const { return m_bits / 8; }
    int sampleBytes() const { return m_complex ? 2 * valueBytes() : valueBytes(); }
    // 16-bit little-endian integers, the samples CalcFFT reads.
    bool isInt16Le() const { return m_kind == Kind::Signed && m_bits == 16 && !m_bigEndian; }
    // The same format with real or complex samples.
    SampleFormat withComplex(bool isComplex) const;

    // Writes value, a fraction of full scale, as one value of this format
    // (valueBytes() bytes at out). Integers are rounded to the nearest and
    // clipped to their range; returns whether the value was clipped.
    bool encode(double value, unsigned char *out) const;

    bool operator==(const SampleFormat &other) const { return name() == other.name(); }

private:
    SampleFormat(const QString &name, bool isComplex, Kind kind, int bits, bool bigEndian)
        : m_name(name), m_complex(isComplex), m_kind(kind), m_bits(bits), m_bigEndian(bigEndian)
    {
    }

    QString m_name;
    bool m_complex;
    Kind m_kind;
    int m_bits;
    bool m_bigEndian;
};

#endif
