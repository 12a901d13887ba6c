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

#include <chrono>
#include <cmath>
#include <cstddef>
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

void CopyRgba(const QImage &image, uint8_t *destination)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const std::size_t rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(destination + y * rowBytes, rgba.constScanLine(y), rowBytes);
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

QImage Picture(QWidget &widget, double scale)
{
    if (scale == 1.0)
        return widget.grab().toImage();
    const QSize size = widget.size();
    if (size.isEmpty())
        return QImage();
    QPixmap pixmap(static_cast<int>(std::lround(size.width() * scale)),
                   static_cast<int>(std::lround(size.height() * scale)));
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
        if (spectrogram != nullptr)
            Settle(*spectrogram->View());
        const QImage image = Picture(*control->parentWidget(), scale);
        request->width = image.width();
        request->height = image.height();
        if (image.isNull())
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the view has no pixels (it is 0 x 0)");
        const uint64_t needed = static_cast<uint64_t>(image.width()) * static_cast<uint64_t>(image.height()) * 4;
        if (request->rgba != nullptr && request->rgbaSize < needed)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "rgba holds " + std::to_string(request->rgbaSize)
                                                         + " bytes, the view's " + std::to_string(image.width())
                                                         + " x " + std::to_string(image.height())
                                                         + " pixels need " + std::to_string(needed));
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
