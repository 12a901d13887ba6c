// The spectrogram views of the C interface: the spectrum views' registry
// rules, thread rule and platform layer, a sibling registry of their own.

#include "tarnscope.h"

#include <QDateTime>
#include <QVector>

#include <cmath>
#include <memory>

#include "api/TarnRecordingSpectrogramSource.h"
#include "api/TarnSpectrogramRegistry.h"
#include "api/TarnStatusReport.h"
#include "api/TarnViewDisposal.h"
#include "api/TarnViewRegistry.h"
#include "api/platform/TarnHostWidget.h"
#include "api/platform/TarnStartup.h"
#include "view/TarnSpectrogramControl.h"
#include "view/TarnSpectrogramMatrixSource.h"
#include "view/TarnSpectrumControl.h"

namespace {

using TarnStatusReport::Make;

// The request checked, on the views' thread, with the live, not inert control
// of its handle.
template <typename Request, typename Body>
TarnStatus WithSpectrogram(const Request *request, Body &&body) noexcept
{
    // Guard wraps the checks as well as the body, so an exception thrown by either becomes a
    // status. The checks run from the cheapest proof to the next: first that the fields may be
    // read, then that this is the right thread, then that the handle is live. Each one makes the
    // next one valid.
    return TarnStatusReport::Guard([&] {
        // The null test comes first because the size field is read through the same pointer. No
        // other field is read until the size covers the whole struct.
        if (request == nullptr || !TarnStatusReport::Covers(request, request->size, sizeof(Request)))
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the request is NULL or its size field is too small");
        // Must come before the lookup, since the registry has no lock and belongs to the views'
        // thread.
        if (const auto refusal = TarnStatusReport::ViewThreadRefusal("views are used on the thread that owns them only"))
            return *refusal;
        // The lookup compares addresses only, so a stale handle ends in a refusal below. The
        // control may be dereferenced only once it has been found.
        TarnSpectrogramControl *control = TarnSpectrogramRegistry::Find(request->view);
        if (control == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live spectrogram view");
        // A registered control can still sit in a host that has gone inert, and calls on it are
        // refused. TarnDestroySpectrogramView leaves this test out, so such a view can still be
        // destroyed.
        const auto *host = qobject_cast<const TarnHostWidget *>(control->parentWidget());
        if (host && host->IsInert())
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the view's window was destroyed with its parent");
        return body(control);
    });
}

// Copies the feed's parameters into a matrix source, and throws instead of returning a status. It
// therefore has to be called inside Guard, as it is from the body of TarnFeedSpectrogramView.
std::shared_ptr<const TarnSpectrogramSource> MatrixOf(const TarnSpectrogramFeed &feed)
{
    // Written as !(x > 0.0) so that NaN is refused too, which x <= 0.0 would let through. Infinity
    // passes that comparison and needs the isfinite test.
    if (feed.rows <= 0 || feed.count <= 0 || !(feed.duration > 0.0) || !std::isfinite(feed.duration) ||
        !(feed.span > 0.0) || !std::isfinite(feed.span))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT,
                        "a matrix needs rows and count above 0 and a positive, finite duration and span");
    auto matrix = std::make_shared<TarnSpectrogramMatrixSource>(
        feed.levels, feed.rows, feed.count, feed.duration, feed.span,
        (feed.flags & TARN_SPECTROGRAM_MAXIMUM) != 0 ? TarnSpectrogramMatrixSource::Reduction::Maximum
                                                     : TarnSpectrogramMatrixSource::Reduction::Mean);
    // The row count asked for is above 0 here, so a source reporting no rows is taken as one whose
    // storage could not be had.
    if (matrix->RowCount() == 0)
        throw TarnError(TARN_ERROR_OUT_OF_MEMORY, "the matrix does not fit into memory");
    return matrix;
}

} // namespace

extern "C" {

// The request is both input and output: parent and size are read, and the new handle is written to
// view. The handle is the control's address, the same value the registry uses as its key.
TARN_API TarnStatus TarnCreateSpectrogramView(TarnSpectrogramViewRequest *request)
{
    return TarnStatusReport::Guard([&] {
        if (request == nullptr || !TarnStatusReport::Covers(request, request->size, sizeof(TarnSpectrogramViewRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the request is NULL or its size field is too small");
        // Cleared before the steps that can fail, so a refused or failed creation leaves a null
        // handle and not an old one.
        request->view = nullptr;
        // Comes before the thread test and before the first widget, because Qt needs an
        // application object before a QWidget is built.
        TarnStartup::EnsureApplication();
        if (!TarnStartup::IsViewThread())
            return Make(TARN_ERROR_UNSUPPORTED, "views are created on the thread that owns them only");
        // The unique_ptr owns the host until release() below. If a step in between throws, the
        // host is deleted and takes the control with it as its child.
        auto host = std::make_unique<TarnHostWidget>(static_cast<WId>(request->parent));
        host->resize(request->width, request->height);
        auto *control = new TarnSpectrogramControl(host.get());
        control->resize(request->width, request->height);
        host->move(0, 0);
        host->show();
        TarnViewDisposal::Watch(host.get());
        // Registered under the control's address with the host as value, so that Take can later
        // return the widget to dispose of.
        TarnSpectrogramRegistry::Add(control, host.get());
        // Inside a Qt host's widget the view goes with that widget.
        QObject::connect(host.get(), &TarnHostWidget::sig_Deleting,
                         [control] { TarnSpectrogramRegistry::Take(control); });
        // Ownership leaves this function here. From now on the host ends through
        // TarnDestroySpectrogramView or together with its parent widget.
        host.release();
        request->view = reinterpret_cast<TarnView *>(control);
        return TarnStatusReport::Ok();
    });
}

TARN_API TarnStatus TarnResizeSpectrogramView(const TarnSpectrogramViewRequest *request)
{
    return WithSpectrogram(request, [&](TarnSpectrogramControl *control) {
        // Host and control are sized separately, as at creation; resizing just one would leave the
        // two with different sizes.
        control->parentWidget()->resize(request->width, request->height);
        control->resize(request->width, request->height);
        return TarnStatusReport::Ok();
    });
}

TARN_API TarnStatus TarnLinkSpectrogramView(const TarnSpectrogramViewRequest *request)
{
    return WithSpectrogram(request, [&](TarnSpectrogramControl *control) {
        // A null spectrumView is a valid request and undoes an earlier link.
        if (request->spectrumView == nullptr) {
            control->LinkFrequencyAxis(nullptr);
            return TarnStatusReport::Ok();
        }
        // Spectrum views live in a registry of their own, so a spectrogram handle passed here by
        // mistake is not found and is refused. An existing link then stays as it was.
        TarnSpectrumControl *spectrum = TarnViewRegistry::Find(request->spectrumView);
        if (spectrum == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "spectrumView is not a live spectrum view");
        control->LinkFrequencyAxis(spectrum->AxisDataX());
        return TarnStatusReport::Ok();
    });
}

// Repeats the checks of WithSpectrogram without the inert test, so that a view whose window went
// with its parent can still be unregistered and disposed of.
TARN_API TarnStatus TarnDestroySpectrogramView(const TarnSpectrogramViewRequest *request)
{
    return TarnStatusReport::Guard([&] {
        if (request == nullptr || !TarnStatusReport::Covers(request, request->size, sizeof(TarnSpectrogramViewRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the request is NULL or its size field is too small");
        if (const auto refusal =
                TarnStatusReport::ViewThreadRefusal("views are destroyed on the thread that owns them only"))
            return *refusal;
        TarnSpectrogramControl *control = TarnSpectrogramRegistry::Find(request->view);
        if (control == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live spectrogram view");
        // No rows computed from now on: queued ones never start, running
        // ones stop at their next look at the flag.
        control->SetSource(nullptr);
        // Taken out of the registry before disposal, so the handle is dead from here on and a
        // second destroy is refused. If the host's deletion signal calls Take again, it finds no
        // entry and changes nothing.
        if (TarnHostWidget *host = TarnSpectrogramRegistry::Take(request->view))
            TarnViewDisposal::Dispose(host);
        return TarnStatusReport::Ok();
    });
}

// The recording wins if both it and levels are given. With neither, source stays null and the view
// is left without data.
TARN_API TarnStatus TarnFeedSpectrogramView(const TarnSpectrogramFeed *feed)
{
    return WithSpectrogram(feed, [&](TarnSpectrogramControl *control) {
        std::shared_ptr<const TarnSpectrogramSource> source;
        if (feed->recording != nullptr) {
            // The recording is a struct of its own with its own size field; the check on the feed
            // says nothing about it.
            if (!TarnStatusReport::Covers(feed->recording, feed->recording->size, sizeof(TarnSpectrogramRowsRequest)))
                return Make(TARN_ERROR_INVALID_ARGUMENT, "the recording's size field is too small");
            source = std::make_shared<TarnRecordingSpectrogramSource>(*feed->recording, feed->sampleRate);
        } else if (feed->levels != nullptr) {
            source = MatrixOf(*feed);
        }
        // The view is touched only after the source has been built, so a feed that is refused or
        // throws leaves the picture shown before.
        control->SetStartFrequency(feed->startFrequency);
        control->SetSource(std::move(source));
        return TarnStatusReport::Ok();
    });
}

// Replaces the annotations, bursts, signals and start time together. A list that is null in the
// request clears what was set before.
TARN_API TarnStatus TarnMarkSpectrogramView(const TarnSpectrogramMarks *marks)
{
    return WithSpectrogram(marks, [&](TarnSpectrogramControl *control) {
        const auto listOf = [](const TarnSpectrogramMark *array, int32_t count) {
            QVector<TarnSpectrogramAnnotation> list;
            // A null array gives an empty list whatever its count says, and a count of 0 or less
            // gives one too.
            for (int32_t i = 0; array != nullptr && i < count; ++i) {
                TarnSpectrogramAnnotation a;
                a.sampleStart = array[i].sampleStart;
                a.sampleCount = array[i].sampleCount;
                a.lowerEdge = array[i].lowerEdge;
                a.upperEdge = array[i].upperEdge;
                // fromUtf8 copies the text, so the list does not depend on the caller's label
                // strings after this call.
                a.label = array[i].label != nullptr ? QString::fromUtf8(array[i].label) : QString();
                list.append(a);
            }
            return list;
        };
        control->SetAnnotations(listOf(marks->annotations, marks->annotationCount), marks->sampleRate);
        control->SetBursts(listOf(marks->bursts, marks->burstCount), marks->sampleRate);
        // The count is forced to 0 for a null array, so the two arguments cannot contradict each
        // other.
        control->SetSignals(marks->signals, marks->signals != nullptr ? marks->signalCount : 0);
        QDateTime start;
        if (marks->startTime != nullptr && marks->startTime[0] != '\0')
            start = QDateTime::fromString(QString::fromUtf8(marks->startTime), Qt::ISODateWithMs);
        // A missing, empty or unparsable start time leaves start invalid, and it is passed on that
        // way to mean no start time.
        control->SetStartTime(start.toUTC());
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
