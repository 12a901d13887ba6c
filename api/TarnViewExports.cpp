// The view family of the C interface: finds the view in the registry, passes
// the host's values through to its control and owns the view's lifetime.

#include "tarnscope.h"

#include "api/TarnViewDisposal.h"
#include "api/TarnViewRegistry.h"
#include "api/platform/TarnHostWidget.h"
#include "api/platform/TarnStartup.h"
#include "view/TarnSpectrumControl.h"

#include <memory>

namespace {

// The band of a new view, before any data: real sampling, [0, 50 MHz].
constexpr int initialBandwidth = 100000000;
constexpr bool initialIsComplex = false;

// Runs body on the views' thread only, and lets no exception reach the host.
template <typename Body>
void OnViewThread(Body &&body) noexcept
{
    try {
        if (TarnStartup::IsViewThread())
            body();
    } catch (...) {
    }
}

// Runs body with the view's control when the handle is registered and the
// view's window still exists.
template <typename Body>
void WithView(TarnView *view, Body &&body) noexcept
{
    OnViewThread([&] {
        TarnSpectrumControl *control = TarnViewRegistry::Find(view);
        if (!control)
            return;
        const auto *host = qobject_cast<const TarnHostWidget *>(control->parentWidget());
        if (host && host->IsInert())
            return;
        body(control);
    });
}

TarnView *Handle(TarnSpectrumControl *control)
{
    return reinterpret_cast<TarnView *>(control);
}

} // namespace

extern "C" {

TARN_API TarnView *CreateView(TarnHostWindow parent, int32_t width, int32_t height)
{
    TarnView *view = nullptr;
    // The only function that needs an application before any view exists.
    TarnStartup::EnsureApplication();
    OnViewThread([&] {
        auto host = std::make_unique<TarnHostWidget>(static_cast<WId>(parent));
        host->resize(width, height);
        auto *control = new TarnSpectrumControl(host.get());
        control->resize(width, height);
        control->SetBand(initialBandwidth, initialIsComplex);
        host->move(0, 0);
        host->show();
        TarnViewDisposal::Watch(host.get());
        TarnViewRegistry::Add(control, host.get());
        // Inside a Qt host's widget the view goes with that widget; its
        // handle dies then. Deleted from the view's own callback, the view
        // must outlive its selection all the same.
        QObject::connect(host.get(), &TarnHostWidget::sig_Deleting, [control] {
            TarnViewRegistry::Take(control);
            control->SetSelectIndexCallback(nullptr);
            TarnViewDisposal::Rescue(control);
        });
        host.release();
        view = Handle(control);
    });
    return view;
}

TARN_API void DestoryView(TarnView *view)
{
    OnViewThread([&] {
        TarnSpectrumControl *control = TarnViewRegistry::Find(view);
        if (!control)
            return;
        // A view whose deletion has to wait must not call the host again.
        control->SetSelectIndexCallback(nullptr);
        if (TarnHostWidget *host = TarnViewRegistry::Take(view))
            TarnViewDisposal::Dispose(host);
    });
}

TARN_API void ResizeView(TarnView *view, int32_t width, int32_t height)
{
    WithView(view, [&](TarnSpectrumControl *control) {
        control->parentWidget()->resize(width, height);
        control->resize(width, height);
    });
}

TARN_API void ShowFFT(TarnView *view, const float *data, int32_t count, bool isComplex,
                      int32_t bandwidth, uint64_t startFrequency,
                      const TarnSignalRecord *records, int32_t recordCount)
{
    WithView(view, [&](TarnSpectrumControl *control) {
        control->SetStartFrequency(startFrequency);
        control->SetBand(bandwidth, isComplex);
        control->ShowSpectrum(data, count, records, recordCount);
    });
}

TARN_API void Clear(TarnView *view)
{
    WithView(view, [&](TarnSpectrumControl *control) {
        control->SetStartFrequency(0);
        control->SetBand(0, false);
        control->ShowSpectrum(nullptr, 0, nullptr, 0);
    });
}

TARN_API void SelectFrequence(TarnView *view, double frequency)
{
    WithView(view, [&](TarnSpectrumControl *control) {
        TarnViewDisposal::SelectionScope scope;
        control->SelectFrequency(frequency);
    });
}

TARN_API void SetShowRangeX(TarnView *view, double low, double high)
{
    WithView(view, [&](TarnSpectrumControl *control) { control->SetFrequencyShowRange(low, high); });
}

TARN_API void RegisterSelectIndexChanged(TarnView *view, SelectIndexChangedCallback callback)
{
    // A dead handle is ignored here too: storing through it would write into
    // a deleted control.
    WithView(view, [&](TarnSpectrumControl *control) { control->SetSelectIndexCallback(callback); });
}

} // extern "C"
