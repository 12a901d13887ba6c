#pragma once

class TarnHostWidget;
class TarnSpectrogramControl;

// The live spectrogram views, as TarnViewRegistry holds the spectrum views:
// control (whose address is the handle) to its host widget. Views' thread only.
class TarnSpectrogramRegistry
{
public:
    static void Add(TarnSpectrogramControl *control, TarnHostWidget *host);
    // The control of a registered handle, or null; the handle is never dereferenced.
    static TarnSpectrogramControl *Find(const void *handle);
    // Unregisters the handle and returns its host widget, or null.
    static TarnHostWidget *Take(const void *handle);
    static int Count();
};
