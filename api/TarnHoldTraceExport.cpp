// TarnShowHoldTrace: a second, dimmer trace (the peak hold) under a view's
// spectrum trace.

#include "tarnscope.h"

#include "api/TarnStatusReport.h"
#include "api/TarnViewRegistry.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

#include <string>

extern "C" {

TARN_API TarnStatus TarnShowHoldTrace(const TarnHoldTraceRequest *request)
{
    using TarnStatusReport::Make;
    return TarnStatusReport::Guard([&] {
        // The size is an argument and is read before Covers runs, so a NULL request must be caught
        // in the expression itself.
        if (!TarnStatusReport::Covers(request, request ? request->size : 0, sizeof(TarnHoldTraceRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "the request is NULL or its size is below sizeof(TarnHoldTraceRequest)");
        // The thread is checked before the handle is looked up, so a call from another thread
        // never touches the view.
        if (const auto refusal =
                TarnStatusReport::ViewThreadRefusal("views take hold traces on the thread that owns them only"))
            return *refusal;
        TarnSpectrumControl *control = TarnViewRegistry::Find(request->view);
        if (control == nullptr)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view");
        if (request->count < 0)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "a negative count");
        TarnSpectrumView *view = control->SpectrumView();
        // Either NULL values or a count of 0 takes the trace away, and the length is then not
        // compared.
        const bool remove = request->values == nullptr || request->count == 0;
        // The trace needs one value for each value of the shown spectrum.
        if (!remove && request->count != view->SpectrumCount())
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "the hold trace has " + std::to_string(request->count) + " values, the shown spectrum " +
                            std::to_string(view->SpectrumCount()));
        // A removal passes NULL and 0 together, even if the caller set only one of them.
        if (!view->SetHoldTrace(remove ? nullptr : request->values, remove ? 0 : request->count))
            return Make(TARN_ERROR_OUT_OF_MEMORY, "no memory for a copy of the hold trace");
        return TarnStatusReport::Ok();
    });
}

} // extern "C"
