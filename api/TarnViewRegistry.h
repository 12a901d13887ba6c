#pragma once

class TarnHostWidget;
class TarnSpectrumControl;

// The process-wide registry of live views: control (whose address is the
// host's handle) to the widget that hosts it. Membership is what makes a
// handle valid. Used on the views' thread only; no lock.
class TarnViewRegistry
{
public:
    static void Add(TarnSpectrumControl *control, TarnHostWidget *host);
    // The control of a registered handle, or null. The handle is compared,
    // never dereferenced, so any value is safe.
    static TarnSpectrumControl *Find(const void *handle);
    // Unregisters the handle and returns its host widget, or null when the
    // handle is not registered.
    static TarnHostWidget *Take(const void *handle);
    static int Count();
};
