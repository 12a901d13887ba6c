#include "api/platform/TarnParentWatch.h"

#include "api/platform/TarnHostWidget.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>

TarnParentWatch *TarnParentWatch::Instance()
{
    // Never deleted: the application it filters for outlives every view.
    static TarnParentWatch *instance = new TarnParentWatch;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && instance->installedOn != dispatcher) {
        dispatcher->installNativeEventFilter(instance);
        instance->installedOn = dispatcher;
    }
    return instance;
}

void TarnParentWatch::Watch(TarnHostWidget *host, quint32 window)
{
    Instance()->watched.insert(window, host);
}

void TarnParentWatch::Forget(quint32 window)
{
    Instance()->watched.remove(window);
}

bool TarnParentWatch::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t" || (watched.isEmpty() && dead.isEmpty()))
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == 0) {
        const auto *error = static_cast<const xcb_generic_error_t *>(message);
        if (dead.contains(error->resource_id)) {
            lastSwallowed = error->full_sequence;
            return true;
        }
        // A graphics context created on a dead window is invalid too; its
        // errors name the context, and follow the failed creation closely.
        return error->error_code == XCB_G_CONTEXT && lastSwallowed
            && error->full_sequence - *lastSwallowed < followingRequests;
    }
    if (type == XCB_DESTROY_NOTIFY) {
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
        // Only we destroy our windows otherwise, and we forget them first.
        const auto found = watched.find(destroyed->window);
        if (found != watched.end()) {
            dead.insert(destroyed->window);
            if (TarnHostWidget *host = found.value())
                host->ParentDestroyed();
            watched.erase(found);
        }
    }
    return false;
}
