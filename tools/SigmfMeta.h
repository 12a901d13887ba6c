#ifndef TARN_TOOLS_SIGMFMETA_H
#define TARN_TOOLS_SIGMFMETA_H

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

// The parts of a SigMF metadata file (.sigmf-meta, JSON) that the tool writes
// and reads: the global datatype and sample rate, the first capture's centre
// frequency, and annotations of frequency bands.
class SigmfMeta
{
public:
    struct Annotation {
        int64_t sampleStart = 0;
        int64_t sampleCount = 0;
        double lowerEdge = 0.0;
        double upperEdge = 0.0;
        QString label;
        QString comment;
        QString generator;   // core:generator, the program that wrote it
    };

    static const QString kComplexInt16;   // "ci16_le"
    static const QString kRealInt16;      // "ri16_le"
    static const QString kVersion;        // the SigMF version written

    QString datatype;
    std::optional<double> sampleRate;
    std::optional<double> frequency;      // core:frequency of the first capture
    QString description;
    QString recorder;
    QVector<Annotation> annotations;

    // The metadata file that belongs to a .sigmf-data file and the data file
    // that belongs to a .sigmf-meta file; empty for names with other suffixes.
    static QString metaPathFor(const QString &dataPath);
    static QString dataPathFor(const QString &metaPath);

    // Throws a ToolError naming the file when it cannot be read or is not
    // well-formed SigMF metadata. The datatype is not checked here.
    static SigmfMeta read(const QString &path);
    // Throws a ToolError when the file cannot be written.
    void write(const QString &path) const;
};

#endif
