// TarnRenderView: a view's screenshot for hosts without a display, drawn by
// the widgets themselves (QWidget::grab) into a PNG file or a host's buffer.

#include "tarnscope.h"

#include "api/TarnStatusReport.h"
#include "api/TarnViewRegistry.h"
#include "api/platform/TarnStartup.h"
#include "view/TarnSpectrumControl.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

using TarnStatusReport::Make;

TarnStatus WriteFailure(const char *path, const QString &reason)
{
    return Make(TARN_ERROR_IO, std::string("cannot write ") + path + ": " + reason.toStdString());
}

// Writes the PNG through a temporary file, so that a failure leaves the file
// as it was.
TarnStatus WritePng(const QImage &image, const char *path)
{
    QSaveFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly))
        return WriteFailure(path, file.errorString());
    QImageWriter writer(&file, "png");
    if (!writer.write(image))
        return WriteFailure(path, writer.errorString());
    if (!file.commit())
        return WriteFailure(path, file.errorString());
    return TarnStatusReport::Ok();
}

void CopyRgba(const QImage &image, uint8_t *destination)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const std::size_t rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(destination + y * rowBytes, rgba.constScanLine(y), rowBytes);
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnRenderView(TarnRenderRequest *request)
{
    return TarnStatusReport::Guard([&] {
        if (!TarnStatusReport::Covers(request, request ? request->size : 0, sizeof(TarnRenderRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "the request is NULL or its size is below sizeof(TarnRenderRequest)");
        if (!TarnStartup::IsViewThread())
            return Make(TARN_ERROR_UNSUPPORTED, "views render on the thread that owns them only");
        TarnSpectrumControl *control = TarnViewRegistry::Find(request->view);
        if (control == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view");
        if (request->pngPath == nullptr && request->rgba == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "neither pngPath nor rgba is given");

        // Layout and geometry changes still queued reach the widgets first.
        QCoreApplication::sendPostedEvents();
        // The view's window as the host sees it: the control and its margins.
        const QImage image = control->parentWidget()->grab().toImage();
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
