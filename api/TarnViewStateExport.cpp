// TarnGetViewState: what a spectrum view shows now, for a host that replaces
// its spectrum and keeps the user's zoom.

#include "tarnscope.h"

#include "api/TarnStatusReport.h"
#include "api/TarnViewRegistry.h"
#include "view/TarnAxisData.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

extern "C" {

// The answer goes into the caller's own request, and only after each check has passed, so a
// refusal leaves its fields untouched.
TARN_API TarnStatus TarnGetViewState(TarnViewStateRequest *request)
{
    using TarnStatusReport::Make;
    return TarnStatusReport::Guard([&] {
        if (!TarnStatusReport::Covers(request, request ? request->size : 0, sizeof(TarnViewStateRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "the request is NULL or its size is below sizeof(TarnViewStateRequest)");
        // The lookup and the reads below take no lock; being on the views' thread is what keeps
        // the view from changing between them.
        if (const auto refusal =
                TarnStatusReport::ViewThreadRefusal("views tell their state on the thread that owns them only"))
            return *refusal;
        // Only spectrum views are in this registry, so a spectrogram's handle is refused here as
        // not live.
        const TarnSpectrumControl *control = TarnViewRegistry::Find(request->view);
        if (control == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view");
        // The count comes from the view, the four limits from the axes' shown range, which a host
        // can save before it replaces the spectrum.
        request->count = control->SpectrumView()->SpectrumCount();
        request->frequencyLow = control->AxisDataX()->ShowMin();
        request->frequencyHigh = control->AxisDataX()->ShowMax();
        request->levelLow = control->AxisDataY()->ShowMin();
        request->levelHigh = control->AxisDataY()->ShowMax();
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
