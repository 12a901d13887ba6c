// TarnSetViewOptions: a view's extension mode, on or off.

#include "tarnscope.h"

#include <cmath>
#include <optional>

#include "api/TarnSpectrogramRegistry.h"
#include "api/TarnStatusReport.h"
#include "api/TarnViewRegistry.h"
#include "api/platform/TarnHostWidget.h"
#include "view/TarnSpectrogramControl.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumOverlay.h"

namespace {

// The flags this library accepts: a new flag must join this mask, or TarnSetViewOptions refuses
// every request that sets it.
constexpr uint32_t kKnownFlags = TARN_VIEW_EXTENDED | TARN_VIEW_SIGNED_START;
// The spectrum control's plot ends this far from its right edge.
constexpr int kSpectrumPlotRightInset = 48;

// A control whose parent is missing or is no TarnHostWidget counts as not inert, since
// qobject_cast then gives null.
bool IsInert(const QWidget *control)
{
    const auto *host = qobject_cast<const TarnHostWidget *>(control->parentWidget());
    return host != nullptr && host->IsInert();
}

} // namespace

extern "C" {

TARN_API TarnStatus TarnSetViewOptions(TarnViewOptionsRequest *request)
{
    using TarnStatusReport::Make;
    return TarnStatusReport::Guard([&] {
        // Comes before any other field is read: a NULL request passes 0 as its size, and a
        // caller's shorter struct may not hold the later fields.
        if (!TarnStatusReport::Covers(request, request ? request->size : 0, sizeof(TarnViewOptionsRequest)))
            return Make(TARN_ERROR_INVALID_ARGUMENT,
                        "the request is NULL or its size is below sizeof(TarnViewOptionsRequest)");
        // Must precede the registry lookups below, because TarnViewRegistry has no lock and
        // belongs to the views' thread.
        if (const auto refusal =
                TarnStatusReport::ViewThreadRefusal("views take options on the thread that owns them only"))
            return *refusal;
        if ((request->flags & ~kKnownFlags) != 0)
            return Make(TARN_ERROR_INVALID_ARGUMENT, "flags holds bits that are no TARN_VIEW_... flag");
        const bool extended = (request->flags & TARN_VIEW_EXTENDED) != 0;
        // Stays empty without TARN_VIEW_SIGNED_START; startFrequency is then neither checked nor
        // used, so the caller may leave anything in it.
        std::optional<double> signedStart;
        if ((request->flags & TARN_VIEW_SIGNED_START) != 0) {
            if (!extended)
                return Make(TARN_ERROR_INVALID_ARGUMENT, "TARN_VIEW_SIGNED_START needs TARN_VIEW_EXTENDED");
            if (!std::isfinite(request->startFrequency))
                return Make(TARN_ERROR_INVALID_ARGUMENT, "startFrequency is not finite");
            signedStart = request->startFrequency;
        }
        // One handle type serves both kinds of view, so the registries are asked in turn; a handle
        // found in neither ends in the last refusal.
        if (TarnSpectrumControl *spectrum = TarnViewRegistry::Find(request->view)) {
            if (IsInert(spectrum))
                return Make(TARN_ERROR_INVALID_ARGUMENT, "the view's window was destroyed with its parent");
            // The refusals for this view all lie above, so a refused request leaves its mode and
            // key callback as they were.
            spectrum->SetExtended(extended, signedStart);
            // The callback is replaced whether the mode goes on or off, with whatever the request
            // holds; a spectrum without an overlay skips this and still reports success.
            if (TarnSpectrumOverlay *overlay = spectrum->Overlay())
                overlay->SetKeyCallback(request->keyCallback, request->keyUserData);
            request->plotRightInset = kSpectrumPlotRightInset;
            return TarnStatusReport::Ok();
        }
        if (TarnSpectrogramControl *spectrogram = TarnSpectrogramRegistry::Find(request->view)) {
            if (IsInert(spectrogram))
                return Make(TARN_ERROR_INVALID_ARGUMENT, "the view's window was destroyed with its parent");
            spectrogram->SetExtended(extended, signedStart);
            // Asked of the control after the mode is set, where a spectrum reports a constant; the
            // key callback is not used for spectrograms.
            request->plotRightInset = spectrogram->PlotRightInset();
            return TarnStatusReport::Ok();
        }
        return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view");
    });
}

} // extern "C"
