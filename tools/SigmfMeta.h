#ifndef TARN_TOOLS_SIGMFMETA_H
#define TARN_TOOLS_SIGMFMETA_H

#include "tools/ToolError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

// A SigMF metadata file (.sigmf-meta, JSON): the one reader and writer of the
// tool. The fields below are the parts the tool uses; the document keeps
// everything else the file holds, so that a rewrite loses nothing.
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

        QJsonObject toJson() const;
        // The name a view shows: the label, else the comment, else the generator.
        QString shownLabel() const;
    };

    // One entry of "captures": where its samples start (as every sample index
    // of SigMF, counted from the first sample of the whole recording, so from
    // core:offset for the first sample of this file), its frequency, and the
    // bytes of a header in the file before its first sample.
    struct Capture {
        int64_t sampleStart = 0;
        std::optional<double> frequency;
        int64_t headerBytes = 0;
    };

    static const QString kComplexInt16;   // "ci16_le"
    static const QString kRealInt16;      // "ri16_le"
    static const QString kVersion;        // the SigMF version written

    QString datatype;
    std::optional<double> sampleRate;
    std::optional<double> frequency;      // core:frequency of the first capture
    int64_t channelCount = 1;             // core:num_channels, interleaved
    int64_t offset = 0;                   // core:offset, the index of the file's first sample
    QVector<Capture> captures;            // as listed: sorted, none before offset
    QString description;
    QString recorder;
    QVector<Annotation> annotations;

    // The metadata file that belongs to a .sigmf-data file and the data file
    // that belongs to a .sigmf-meta file; empty for names with other suffixes.
    static QString metaPathFor(const QString &dataPath);
    static QString dataPathFor(const QString &metaPath);

    // Throws a ToolError naming the file when it cannot be read or is not
    // well-formed SigMF metadata: a field the tool uses of the wrong JSON
    // type or out of range, captures out of order. The datatype is checked by
    // its reader (SampleFormat).
    static SigmfMeta read(const QString &path);
    // The same for a text already read; path names it in errors.
    static SigmfMeta parse(const QByteArray &text, const QString &path);

    // The whole document as read (empty for metadata made in memory).
    const QJsonObject &document() const { return m_document; }
    // The first integer of the text as read that the document, which keeps
    // numbers as doubles, would write back as another number; empty if none.
    QByteArray alteredInteger() const { return alteredInteger(m_text); }
    static QByteArray alteredInteger(const QByteArray &json);

    // The document of the fields above: global, one capture, annotations.
    QJsonObject toJson() const;
    // The text of a .sigmf-meta holding document.
    static QByteArray encoded(const QJsonObject &document);
    // Replaces path atomically with document: readers see the old file or the
    // new one, never a part, and a failed run leaves the old one. Throws
    // ToolError; returns OutputFile's warning when the owner was not kept.
    static QString writeDocument(const QJsonObject &document, const QString &path);

    // The error for a file that is not well-formed metadata.
    static ToolError malformed(const QString &path, const QString &what);

private:
    QJsonObject m_document;
    QByteArray m_text;
};

#endif
