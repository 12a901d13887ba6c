#include "api/TarnSpectrogramRegistry.h"

#include <QMap>

namespace {

// Created empty at load; released at process end without touching the views
// that are still registered.
QMap<TarnSpectrogramControl *, TarnHostWidget *> spectrogramRegistry;

TarnSpectrogramControl *Key(const void *handle)
{
    return static_cast<TarnSpectrogramControl *>(const_cast<void *>(handle));
}

} // namespace

void TarnSpectrogramRegistry::Add(TarnSpectrogramControl *control, TarnHostWidget *host)
{
    spectrogramRegistry.insert(control, host);
}

TarnSpectrogramControl *TarnSpectrogramRegistry::Find(const void *handle)
{
    return spectrogramRegistry.contains(Key(handle)) ? Key(handle) : nullptr;
}

TarnHostWidget *TarnSpectrogramRegistry::Take(const void *handle)
{
    return spectrogramRegistry.take(Key(handle));
}

int TarnSpectrogramRegistry::Count()
{
    return spectrogramRegistry.size();
}
