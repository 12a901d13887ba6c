/*
 * Turns a filled spectrum view into a PNG of the spectrum, of the recording's spectrogram, or of
 * both in one image. A single view is written to the file by the library itself; a stacked picture
 * is put together in memory from two renders and encoded here. The spectrogram view goes through a
 * fixed order: created, fed its rows, marked, linked to the spectrum, then drawn. A library status
 * that is checked and not OK becomes a ToolError.
 */
#include "tools/RenderPicture.h"

#include "tools/CommandLine.h"
#include "tools/OutputFile.h"
#include "tools/SpectrumAnalysis.h"
#include "tools/ToolError.h"
#include "tools/ViewSpectrum.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Destroys the spectrogram view when write() ends, whether by a return or by an exception from
// feeding or drawing.
struct SpectrogramGuard {
    TarnView *view = nullptr;
    ~SpectrogramGuard()
    {
        // Zeroed first, so that fields not set here are zero; size holds the struct's own size, as
        // in the other library requests.
        TarnSpectrogramViewRequest request{};
        request.size = sizeof request;
        request.view = view;
        TarnDestroySpectrogramView(&request);
    }
};

// Makes a copy of the text, so the string stays valid after the status is gone.
QString messageOf(const TarnStatus &status)
{
    return QString::fromLocal8Bit(status.message);
}

// Leaves the target open: the caller adds either rgba with rgbaSize, or pngPath.
TarnRenderRequest renderRequest(TarnView *view, double scale)
{
    TarnRenderRequest request{};
    request.size = sizeof request;
    request.view = view;
    request.scale = scale;
    return request;
}

ToolError renderFailure(const TarnStatus &status)
{
    // An I/O message is passed on as it stands; the others get a prefix saying that the drawing
    // failed.
    if (status.code == TARN_ERROR_IO)
        return ToolError::failure(messageOf(status));
    return ToolError::failure(QStringLiteral("cannot render: %1").arg(messageOf(status)));
}

// The size of the view's picture at scale: a render into no room is refused
// before anything is drawn, but reports it.
QSize pictureSizeOf(TarnView *view, double scale)
{
    TarnRenderRequest request = renderRequest(view, scale);
    // Gives rgba an address that is not null, while a size of 0 leaves no byte to write.
    uint8_t probe = 0;
    request.rgba = &probe;
    request.rgbaSize = 0;
    const TarnStatus status = TarnRenderView(&request);
    // The status cannot tell success here, since a render into 0 bytes is refused anyway. The
    // reported size decides, and the status only supplies the message when there is none.
    if (request.width <= 0 || request.height <= 0)
        throw renderFailure(status);
    return QSize(request.width, request.height);
}

// The view drawn at scale into rows of RGBA of its width, bytes at most.
void renderInto(TarnView *view, double scale, uint8_t *rgba, uint64_t bytes)
{
    TarnRenderRequest request = renderRequest(view, scale);
    request.rgba = rgba;
    // The room from rgba onwards, which for a stacked picture is only the rest of the image.
    request.rgbaSize = bytes;
    const TarnStatus status = TarnRenderView(&request);
    if (status.code != TARN_OK)
        throw renderFailure(status);
}

// The view drawn into the PNG file by the library, without an image here.
void renderPng(TarnView *view, double scale, const QString &path)
{
    // Held in a local because pngPath only points into it, and it must last until the render
    // returns.
    const QByteArray encodedPath = QFile::encodeName(path);
    TarnRenderRequest request = renderRequest(view, scale);
    request.pngPath = encodedPath.constData();
    const TarnStatus status = TarnRenderView(&request);
    if (status.code != TARN_OK)
        throw renderFailure(status);
}

QImage newImage(const QSize &size)
{
    // QImage reports a failed allocation by being null, not by throwing. Its pixels start
    // uninitialised, so the caller has to draw or fill all of them.
    QImage image(size, QImage::Format_RGBA8888);
    if (image.isNull())
        throw ToolError::failure(QStringLiteral("out of memory"));
    return image;
}

void writePng(const QImage &image, const QString &path)
{
    // Encoded in memory first, so that an encoding failure is reported before the output file is
    // touched.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "png"))
        throw ToolError::failure(QStringLiteral("cannot write %1: the picture cannot be encoded as PNG").arg(path));
    OutputFile file(path);
    file.write(png);
    file.commit();
}

} // namespace

namespace {

// The date-time of a segment's first sample: its first capture's
// core:datetime; empty when the metadata has none.
QByteArray startTimeOf(const AnalyzeCommand::Input &input)
{
    if (!input.meta)
        return QByteArray();
    const QJsonArray captures = input.meta->document().value(QStringLiteral("captures")).toArray();
    // An index out of range, a missing key or a value of another type gives an undefined or empty
    // value in Qt's JSON classes, so each of these ends as an empty time.
    const QJsonValue capture = captures.at(input.segment.firstCapture);
    return capture.toObject().value(QStringLiteral("core:datetime")).toString().toUtf8();
}

} // namespace

void MarkSpectrogram(TarnView *view, const AnalyzeCommand::Input &input, const std::vector<TarnSignalRecord> &signals)
{
    // The request below only points into these vectors and the start time, so they must live until
    // the library call returns.
    std::vector<TarnSpectrogramMark> annotations;
    std::vector<QByteArray> labels;
    if (input.meta) {
        labels.reserve(static_cast<std::size_t>(input.meta->annotations.size()));
        for (const SigmfMeta::Annotation &a : input.meta->annotations) {
            labels.push_back(a.shownLabel().toUtf8());
            TarnSpectrogramMark mark{};
            // Makes the start relative to the segment: sample 1500 in a segment that begins at
            // 1000 is placed at 500.
            mark.sampleStart = static_cast<double>(a.sampleStart - input.segment.sampleIndex);
            // A count of zero or less is passed on as NaN, not as an empty stretch.
            mark.sampleCount = a.sampleCount > 0 ? static_cast<double>(a.sampleCount) : std::nan("");
            // Edges of 0 and 0 count as not given, and both become NaN. 0 and 5000 are kept
            // because the upper is larger, and 2000 and 2000 because the lower is not 0.
            const bool edges = a.upperEdge > a.lowerEdge || a.lowerEdge != 0.0;
            mark.lowerEdge = edges ? a.lowerEdge : std::nan("");
            mark.upperEdge = edges ? a.upperEdge : std::nan("");
            // Points into the stored label; the bytes of a temporary would be gone after this
            // statement.
            mark.label = labels.back().constData();
            annotations.push_back(mark);
        }
    }
    const QByteArray startTime = startTimeOf(input);
    TarnSpectrogramMarks marks{};
    marks.size = sizeof marks;
    marks.view = view;
    marks.sampleRate = input.sampleRate;
    marks.annotations = annotations.data();
    marks.annotationCount = static_cast<int32_t>(annotations.size());
    marks.signals = signals.data();
    marks.signalCount = static_cast<int32_t>(signals.size());
    marks.startTime = startTime.isEmpty() ? nullptr : startTime.constData();
    const TarnStatus status = TarnMarkSpectrogramView(&marks);
    if (status.code != TARN_OK)
        throw ToolError::failure(QStringLiteral("cannot mark the spectrogram of %1: %2")
                                     .arg(input.dataPath, messageOf(status)));
}

void FeedSpectrogram(TarnView *view, const AnalyzeCommand::Input &input, double startFrequency,
                     const std::vector<TarnSignalRecord> &signals)
{
    // Named locals, so that the strings handed to the recording request last until the feed call
    // is done.
    const QByteArray path = QFile::encodeName(input.dataPath);
    const QByteArray datatype = input.datatype.toLatin1();
    TarnSpectrogramRowsRequest recording{};
    recording.size = sizeof recording;
    // The frames the spectrum is computed from.
    SpectrumAnalysis::pointAt(recording, SpectrumAnalysis::Source::of(input, input.segment, input.frames), path,
                              datatype);
    TarnSpectrogramFeed feed{};
    feed.size = sizeof feed;
    feed.view = view;
    feed.recording = &recording;
    feed.sampleRate = input.sampleRate;
    // Converting a negative double to an unsigned integer is undefined, so anything not above 0,
    // NaN included, becomes 0. Otherwise the start is rounded: 99.6 gives 100.
    feed.startFrequency = startFrequency > 0.0 ? static_cast<uint64_t>(std::round(startFrequency)) : 0;
    const TarnStatus status = TarnFeedSpectrogramView(&feed);
    if (status.code != TARN_OK)
        throw ToolError::failure(QStringLiteral("cannot show the spectrogram of %1: %2")
                                     .arg(input.dataPath, messageOf(status)));
    // Called for its effect on the view here; write() also uses the number it returns. The marks
    // come last, as they are drawn over a view that has been fed.
    ViewSpectrum::extend(view, startFrequency);
    MarkSpectrogram(view, input, signals);
}

void RenderPicture::addOptions(CommandLine &line)
{
    line.addOption({QStringLiteral("spectrogram"),
                    QStringLiteral("Draw the recording's spectrogram (levels over time and frequency) instead of "
                                   "its spectrum.")});
    line.addOption({QStringLiteral("stacked"),
                    QStringLiteral("With --spectrogram: the spectrum above the spectrogram, each --size large.")});
    line.addOption({QStringLiteral("scale"),
                    QStringLiteral("Pixels per view pixel, 1 to 4 (default 1): 2 gives the same picture with "
                                   "twice the pixels across and down."),
                    QStringLiteral("S")});
}

RenderPicture RenderPicture::read(const CommandLine &line, int width, int height)
{
    RenderPicture picture;
    picture.spectrogram = line.isSet(QStringLiteral("spectrogram"));
    picture.stacked = line.isSet(QStringLiteral("stacked"));
    // Refused here so that write() can test spectrogram first without dropping a request for
    // stacking.
    if (picture.stacked && !picture.spectrogram)
        throw ToolError::usage(QStringLiteral("--stacked needs --spectrogram"));
    if (line.isSet(QStringLiteral("scale"))) {
        picture.scale = line.doubleValue(QStringLiteral("scale"));
        // Phrased as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(picture.scale >= 1.0 && picture.scale <= kMaxScale))
            throw ToolError::usage(QStringLiteral("--scale must lie between 1 and %1").arg(kMaxScale));
    }
    // The library refuses such a picture too, but only once the spectrum is
    // computed. Each side is scaled as the library scales it; stacked, the
    // two views are one above the other.
    const int64_t pictureWidth = std::lround(width * picture.scale);
    // Rounded before doubling, because each view is scaled on its own: a height of 301 at scale
    // 1.5 is 451.5, rounded to 452, so 904 stacked and not 903.
    const int64_t pictureHeight = std::lround(height * picture.scale) * (picture.stacked ? 2 : 1);
    if (pictureWidth * pictureHeight > TARN_MAX_RENDER_PIXELS) {
        // The limit expressed as the side of a square, for the message alone.
        const long side = std::lround(std::sqrt(static_cast<double>(TARN_MAX_RENDER_PIXELS)));
        throw ToolError::usage(QStringLiteral("--size %1x%2 at --scale %3%4 makes a picture of %5x%6 pixels, more "
                                              "than %7 (%8x%8)")
                                   .arg(width)
                                   .arg(height)
                                   .arg(picture.scale)
                                   .arg(picture.stacked ? QStringLiteral(", stacked,") : QString())
                                   .arg(pictureWidth)
                                   .arg(pictureHeight)
                                   .arg(TARN_MAX_RENDER_PIXELS)
                                   .arg(side));
    }
    return picture;
}

// The spectrum view matters even when it is not drawn, since the spectrogram is linked to it.
// Stacking also resizes it, and it keeps that size after the return.
void RenderPicture::write(const QString &path, TarnView *spectrum, const AnalyzeCommand::Input &input,
                          double startFrequency, const std::vector<TarnSignalRecord> &signals, int width,
                          int height) const
{
    if (!spectrogram) {
        renderPng(spectrum, scale, path);
        return;
    }
    TarnSpectrogramViewRequest create{};
    create.size = sizeof create;
    create.width = width;
    create.height = height;
    TarnStatus status = TarnCreateSpectrogramView(&create);
    SpectrogramGuard guard{create.view};
    if (status.code != TARN_OK)
        throw ToolError::failure(QStringLiteral("cannot render: %1").arg(messageOf(status)));
    FeedSpectrogram(guard.view, input, startFrequency, signals);
    // The copy already carries the size field and the new view, so only the spectrum is added. The
    // link must precede the drawing, which takes its frequency range from the spectrum.
    TarnSpectrogramViewRequest link = create;
    link.spectrumView = spectrum;
    TarnLinkSpectrogramView(&link);
    if (!stacked) {
        renderPng(guard.view, scale, path);
        return;
    }
    // Narrowed by the difference of the plots' right insets, the two plots line up.
    ResizeView(spectrum, std::max(1, width - (ViewSpectrum::extend(guard.view, startFrequency) -
                                              ViewSpectrum::extend(spectrum, startFrequency))),
               height);
    // One image of both, the spectrogram drawn straight into its rows; the
    // narrower spectrum goes through a picture of its own, drawn first so
    // that it is gone before the spectrogram's is drawn.
    QImage above = newImage(pictureSizeOf(spectrum, scale));
    // The view was resized before its picture was measured, so the image has the narrowed size: a
    // width of 1000 with insets of 80 and 20 gives 940, before scaling.
    renderInto(spectrum, scale, above.bits(), static_cast<uint64_t>(above.sizeInBytes()));
    const QSize below = pictureSizeOf(guard.view, scale);
    // As wide as the spectrogram and as high as both: 940x500 above 1000x500 makes 1000x1000.
    QImage both = newImage(QSize(below.width(), above.height() + below.height()));
    // Covers the strip to the right of the narrower spectrum, which neither render writes.
    both.fill(QColor(15, 18, 23)); // the views' own background
    // Copied row by row because the rows of the two images differ in length. At 4 bytes a pixel, a
    // row of 940 pixels is 3760 bytes, and the last 60 pixels of 1000 keep the background.
    for (int y = 0; y < above.height(); ++y)
        std::memcpy(both.scanLine(y), above.constScanLine(y), static_cast<std::size_t>(above.width()) * 4);
    // RGBA8888 rows are packed, as the library writes them.
    const std::size_t offset = static_cast<std::size_t>(both.bytesPerLine()) * static_cast<std::size_t>(above.height());
    // Frees the pixels and resets the height to 0, so the offset has to be computed before this.
    above = QImage();
    // Only the bytes after the offset are offered: with 500 of 1000 rows above, each 4000 bytes
    // long, 2000000 of 4000000 remain.
    renderInto(guard.view, scale, both.bits() + offset, static_cast<uint64_t>(both.sizeInBytes()) - offset);
    writePng(both, path);
}
