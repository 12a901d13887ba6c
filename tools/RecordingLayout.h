#ifndef TARN_TOOLS_RECORDINGLAYOUT_H
#define TARN_TOOLS_RECORDINGLAYOUT_H

#include "tools/SampleFormat.h"
#include "tools/SigmfMeta.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

// Where the samples of a recording lie in its data file: one range per
// capture, and the segments that a spectrum is computed over, the runs of
// captures that follow each other at one frequency without a header between
// them. A file without metadata is one capture of the whole file.
class RecordingLayout
{
public:
    struct Segment {
        int firstCapture = 0;
        int lastCapture = 0;
        int64_t sampleIndex = 0;   // SigMF index of the first sample (core:offset for the file's first)
        int64_t fileSample = 0;    // the same sample counted from the file's first sample
        int64_t headerBytes = 0;   // the bytes of the headers before it, all captures' up to this one
        int64_t sampleCount = 0;   // samples (of every channel) in the segment
        std::optional<double> frequency;

        // Position of the first sample in the file.
        int64_t byteOffset(int64_t stride) const { return headerBytes + fileSample * stride; }
    };

    // The layout of a data file of fileSize bytes; meta may be null. Throws a
    // ToolError naming dataPath when the captures do not fit the file: a
    // header or a start beyond its end, or a last capture that is not a whole
    // number of samples.
    static RecordingLayout of(const SigmfMeta *meta, const SampleFormat &format, int64_t channelCount,
                              int64_t fileSize, const QString &dataPath);

    int64_t stride = 0;         // bytes of one sample of every channel
    QVector<Segment> captures;  // one per capture, in order
    QVector<Segment> segments;  // captures joined where nothing parts them
};

#endif
