/*
 * Turns the captures of the metadata into ranges of the data file, checking them against its size
 * on the way. A first pass places each capture's start, a second takes the lengths from the
 * distance between starts, and the last capture gets what the file has left. Only then are
 * neighbours joined into segments, because joining needs the finished lengths.
 */
#include "tools/RecordingLayout.h"

#include "tools/ToolError.h"

#include <limits>

RecordingLayout RecordingLayout::of(const SigmfMeta *meta, const SampleFormat &format, int64_t channelCount,
                                    int64_t fileSize, const QString &dataPath)
{
    RecordingLayout layout;
    // Tested by division, so the product that forms the stride cannot overflow. The channel count
    // must be at least 1, since the stride divides below.
    if (channelCount > std::numeric_limits<int64_t>::max() / format.sampleBytes())
        throw ToolError::failure(QStringLiteral("%1: %2 channels of %3 do not fit a file")
                                     .arg(dataPath)
                                     .arg(channelCount)
                                     .arg(format.name()));
    layout.stride = format.sampleBytes() * channelCount;
    const int64_t offset = meta ? meta->offset : 0;
    QVector<SigmfMeta::Capture> captures = meta ? meta->captures : QVector<SigmfMeta::Capture>();
    if (captures.isEmpty()) {
        // No captures: one from the file's first sample on.
        SigmfMeta::Capture whole;
        // Starting at the offset makes fileSample 0 below, the first sample of the file.
        whole.sampleStart = offset;
        whole.frequency = meta ? meta->frequency : std::nullopt;
        captures << whole;
    }

    int64_t headerBytes = 0;
    for (int i = 0; i < captures.size(); ++i) {
        const SigmfMeta::Capture &capture = captures.at(i);
        Segment segment;
        segment.firstCapture = segment.lastCapture = i;
        segment.sampleIndex = capture.sampleStart;
        // With an offset of 1000, a capture that starts at sample 1500 begins 500 samples into the
        // file.
        segment.fileSample = capture.sampleStart - offset;
        segment.frequency = capture.frequency;
        // A running total, because each header pushes all later samples back: with headers of 0
        // and 16 bytes, a second capture at file sample 100 with stride 4 starts at byte 16 + 400
        // = 416.
        headerBytes += capture.headerBytes;
        segment.headerBytes = headerBytes;
        // Divisions first: no product of two large numbers can overflow.
        const bool startsInside = headerBytes <= fileSize
                                  && segment.fileSample <= (fileSize - headerBytes) / layout.stride;
        // A start exactly at the end of the file passes and gives a last capture of no samples.
        if (!startsInside)
            throw ToolError::failure(
                QStringLiteral("%1 holds %2 bytes, and capture %3 starts beyond them (at sample %4 after %5 header "
                               "bytes of %6-byte samples)")
                    .arg(dataPath)
                    .arg(fileSize)
                    .arg(i)
                    .arg(segment.fileSample)
                    .arg(headerBytes)
                    .arg(layout.stride));
        layout.captures << segment;
    }
    // Relies on captures in ascending order: starts 0, 100 and 250 give counts of 100 and 150, and
    // the last one is left for the file size to decide.
    for (int i = 0; i + 1 < layout.captures.size(); ++i)
        layout.captures[i].sampleCount = layout.captures.at(i + 1).fileSample - layout.captures.at(i).fileSample;
    // There is always a last capture, as an empty list was given one above.
    Segment &last = layout.captures.last();
    const int64_t rest = fileSize - last.byteOffset(layout.stride);
    // With stride 4 and a start at byte 16, a file of 1000 bytes leaves 984, or 246 samples; one
    // of 1002 bytes leaves 2 over and is refused.
    if (rest % layout.stride != 0)
        throw ToolError::failure(QStringLiteral("%1 ends in %2 bytes that are not a whole sample (%3 bytes of %4 "
                                                "in %5 channel%6)")
                                     .arg(dataPath)
                                     .arg(rest % layout.stride)
                                     .arg(layout.stride)
                                     .arg(format.name())
                                     .arg(channelCount)
                                     .arg(channelCount == 1 ? QString() : QStringLiteral("s")));
    last.sampleCount = rest / layout.stride;

    for (const Segment &capture : layout.captures) {
        if (!layout.segments.isEmpty()) {
            Segment &run = layout.segments.last();
            // Looks at the capture's own header, since the segment's headerBytes is a total that
            // stays above zero after the first header.
            const bool adjacent = captures.at(capture.firstCapture).headerBytes == 0
                                  && run.fileSample + run.sampleCount == capture.fileSample;
            // Two captures without a frequency compare equal and join too. Captures at 100, 100
            // and 200 MHz without headers give two segments, captures 0 to 1 and capture 2.
            if (adjacent && run.frequency == capture.frequency) {
                run.lastCapture = capture.lastCapture;
                run.sampleCount += capture.sampleCount;
                continue;
            }
        }
        layout.segments << capture;
    }
    return layout;
}
