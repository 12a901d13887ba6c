#include "api/TarnViewRegistry.h"

#include <QMap>

namespace {

// Created empty at load; released at process end without touching the views
// that are still registered.
QMap<TarnSpectrumControl *, TarnHostWidget *> viewRegistry;

TarnSpectrumControl *Key(const void *handle)
{
    return static_cast<TarnSpectrumControl *>(const_cast<void *>(handle));
}

} // namespace

void TarnViewRegistry::Add(TarnSpectrumControl *control, TarnHostWidget *host)
{
    viewRegistry.insert(control, host);
}

TarnSpectrumControl *TarnViewRegistry::Find(const void *handle)
{
    return viewRegistry.contains(Key(handle)) ? Key(handle) : nullptr;
}

TarnHostWidget *TarnViewRegistry::Take(const void *handle)
{
    return viewRegistry.take(Key(handle));
}

int TarnViewRegistry::Count()
{
    return viewRegistry.size();
}
