// TarnUpdateLiveSpectrum: a view's spectrum replaced as a stream runs,
// without undoing what the user shows.

#include "tarnscope.h"

#include "api/TarnStatusReport.h"
#include "api/TarnViewRegistry.h"
#include "view/TarnAxisData.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

#include <QPointF>
#include <QVariant>

#include <string>

namespace {

// The level range the last update showed, kept on the control: one the
// user has changed since differs from it.
constexpr const char *kShownLevels = "tarnLiveShownLevels";

} // namespace

extern "C" {

TARN_API TarnStatus TarnUpdateLiveSpectrum(const TarnLiveSpectrumRequest *request)
{
    using TarnStatusReport::Make;
    return TarnStatusReport::Guard([&] {
        if (!TarnStatusReport::Covers(request, request ? request->size : 0, sizeof(TarnLiveSpectrumRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "the request is NULL or its size is below sizeof(TarnLiveSpectrumRequest)");
        // As with hold traces, the thread is checked before the registry and the view are used.
        if (const auto refusal =
                TarnStatusReport::ViewThreadRefusal("views take live spectra on the thread that owns them only"))
            return *refusal;
        TarnSpectrumControl *control = TarnViewRegistry::Find(request->view);
        if (control == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view");
        TarnSpectrumView *view = control->SpectrumView();
        // An update replaces the levels one for one, so the count must stay that of the shown
        // spectrum. All checks come before the first change, and a refused request leaves the view
        // as it was.
        if (request->levels == nullptr || request->count <= 0 || request->count != view->SpectrumCount())
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the spectrum has " + std::to_string(request->count) +
                                                         " values, the shown one " +
                                                         std::to_string(view->SpectrumCount()));
        if (request->recordCount < 0)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "a negative record count");
        TarnAxisData *levels = control->AxisDataY();
        // The range is read before ShowSpectrum, which may set another.
        const QPointF before(levels->ShowMin(), levels->ShowMax());
        // Keeping the range as a property of the control gives each view its own, which goes away
        // with the control.
        const QVariant shown = control->property(kShownLevels);
        // On a view's first update the property does not exist yet, so zoomed is false and the
        // range ShowSpectrum leaves stands.
        const bool zoomed = shown.isValid() && shown.toPointF() != before;
        // A record count of 0 passes NULL, whatever the records pointer holds.
        control->ShowSpectrum(request->levels, request->count,
                              request->recordCount > 0 ? request->records : nullptr, request->recordCount);
        if (zoomed)
            levels->SetShowRange(before.x(), before.y());
        control->setProperty(kShownLevels, QPointF(levels->ShowMin(), levels->ShowMax()));
        // A request without a hold removes the one shown, so a caller that wants to keep it sends
        // it with each update. The new spectrum is already in place here, so running out of memory
        // loses only the hold.
        if (!view->SetHoldTrace(request->hold, request->hold != nullptr ? request->count : 0))
            return Make(TARN_ERROR_OUT_OF_MEMORY, "no memory for a copy of the hold trace");
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
