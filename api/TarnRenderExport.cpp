// TarnRenderView: a view's screenshot for hosts without a display, drawn by
// the widgets themselves (QWidget::grab) into a PNG file or a host's buffer.

#include "tarnscope.h"

#include "api/TarnSpectrogramRegistry.h"
#include "api/TarnStatusReport.h"
#include "api/TarnViewRegistry.h"
#include "api/platform/TarnAtomicFile.h"
#include "view/TarnSpectrogramControl.h"
#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnSpectrogramView.h"
#include "view/TarnSpectrumControl.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using TarnStatusReport::Make;

TarnStatus WriteFailure(const char *path, const std::string &reason)
{
    return Make(TARN_ERROR_IO, std::string("cannot write ") + path + ": " + reason);
}

// Writes the PNG through a file beside it that replaces it only when whole,
// so that a failure leaves the file as it was.
TarnStatus WritePng(const QImage &image, const char *path)
{
    QByteArray png;
    QBuffer buffer(&png);
    QImageWriter writer(&buffer, "png");
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(image))
        return WriteFailure(path, writer.errorString().toStdString());
    TarnAtomicFile file(path);
    if (!file.Open() || !file.Write(png.constData(), static_cast<std::size_t>(png.size())) || !file.Commit())
        return WriteFailure(path, file.error());
    return TarnStatusReport::Ok();
}

// Converted a band of rows at a time: a second copy of a large picture would
// double what it takes.
void CopyRgba(const QImage &image, uint8_t *destination)
{
    constexpr int kBandRows = 64;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (int top = 0; top < image.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - top);
        const QImage band = image.copy(0, top, image.width(), rows).convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < rows; ++y)
            std::memcpy(destination + static_cast<std::size_t>(top + y) * rowBytes, band.constScanLine(y), rowBytes);
    }
}

// Refuses an rgba buffer too small for a picture of size.
TarnStatus BufferCheck(const TarnRenderRequest &request, const QSize &size)
{
    const uint64_t needed = static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) * 4;
    if (request.rgba == nullptr || request.rgbaSize >= needed)
        return TarnStatusReport::Ok();
    return Make(TARN_ERROR_INVALID_ARGUMENT, "rgba holds " + std::to_string(request.rgbaSize) + " bytes, the view's "
                                                 + std::to_string(size.width()) + " x "
                                                 + std::to_string(size.height()) + " pixels need "
                                                 + std::to_string(needed));
}

std::string ScaleText(double scale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", scale);
    return text;
}

// Lets the spectrogram's rows on their way arrive, for a bounded time: a
// picture shows the rows there are then.
void Settle(TarnSpectrogramView &view)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int round = 0; round < 64 && std::chrono::steady_clock::now() < end; ++round) {
        view.RebuildFrame();
        if (view.Cache()->PendingCount() == 0)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        view.Cache()->WaitForDone(static_cast<int>(std::max<long long>(1, left.count())));
        QCoreApplication::processEvents();
    }
    view.RebuildFrame();
}

// The size of the widget's picture at scale, as Picture draws it: at 1 the
// widget's own grab, at its device pixel ratio.
QSize PictureSize(const QWidget &widget, double scale)
{
    const QSize size = widget.size();
    if (size.isEmpty())
        return QSize();
    if (scale == 1.0)
        return (QSizeF(size) * widget.devicePixelRatioF()).toSize();
    return QSize(static_cast<int>(std::lround(size.width() * scale)),
                 static_cast<int>(std::lround(size.height() * scale)));
}

QImage Picture(QWidget &widget, double scale)
{
    if (scale == 1.0)
        return widget.grab().toImage();
    const QSize size = PictureSize(widget, scale);
    if (size.isEmpty())
        return QImage();
    QPixmap pixmap(size);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    widget.render(&pixmap);
    return pixmap.toImage();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnRenderView(TarnRenderRequest *request)
{
    return TarnStatusReport::Guard([&] {
        // A request of the size before scale was added is served as well;
        // one that holds a part of scale is not.
        constexpr std::size_t kOldSize = offsetof(TarnRenderRequest, scale);
        if (!TarnStatusReport::Covers(request, request ? request->size : 0, kOldSize) ||
            (request->size > kOldSize && request->size < sizeof(TarnRenderRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "the request is NULL or its size is below sizeof(TarnRenderRequest)");
        if (const auto refusal = TarnStatusReport::ViewThreadRefusal("views render on the thread that owns them only"))
            return *refusal;
        QWidget *control = TarnViewRegistry::Find(request->view);
        TarnSpectrogramControl *spectrogram = TarnSpectrogramRegistry::Find(request->view);
        if (control == nullptr)
            control = spectrogram;
        if (control == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view");
        double scale = 1.0;
        if (request->size >= sizeof(TarnRenderRequest) && request->scale != 0.0)
            scale = request->scale;
        if (!(scale >= 1.0 && scale <= 4.0))
            return Make(TARN_ERROR_INVALID_ARGUMENT, "a scale of " + std::to_string(scale) + " (1 to 4; 0 means 1)");
        if (request->pngPath == nullptr && request->rgba == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "neither pngPath nor rgba is given");

        // Layout and geometry changes still queued reach the widgets first.
        QCoreApplication::sendPostedEvents();
        // The view's window as the host sees it: the control and its margins.
        QWidget &window = *control->parentWidget();
        // Refused before anything is drawn or waited for.
        const QSize size = PictureSize(window, scale);
        const int64_t pixels = int64_t(size.width()) * size.height();
        request->width = 0;
        request->height = 0;
        if (size.isEmpty())
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the view has no pixels (it is 0 x 0)");
        if (pixels > TARN_MAX_RENDER_PIXELS)
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "a picture of " + std::to_string(size.width()) + " x " + std::to_string(size.height())
                            + " pixels (the view's " + std::to_string(window.width()) + " x "
                            + std::to_string(window.height()) + " at scale " + ScaleText(scale)
                            + ") is more than TARN_MAX_RENDER_PIXELS (" + std::to_string(TARN_MAX_RENDER_PIXELS)
                            + ")");
        request->width = size.width();
        request->height = size.height();
        if (const TarnStatus tooSmall = BufferCheck(*request, size); tooSmall.code != TARN_OK)
            return tooSmall;
        if (spectrogram != nullptr)
            Settle(*spectrogram->View());
        const QImage image = Picture(window, scale);
        request->width = image.width();
        request->height = image.height();
        if (image.isNull())
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the view has no pixels (it is 0 x 0)");
        if (const TarnStatus tooSmall = BufferCheck(*request, image.size()); tooSmall.code != TARN_OK)
            return tooSmall;
        if (request->pngPath != nullptr) {
            const TarnStatus written = WritePng(image, request->pngPath);
            if (written.code != TARN_OK)
                return written;
        }
        if (request->rgba != nullptr)
            CopyRgba(image, request->rgba);
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
