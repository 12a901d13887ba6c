#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

class QAbstractEventDispatcher;
class TarnHostWidget;

// Notices when the host destroys a window that parents a view: the X server
// then destroys the view's native window with it, and every later request on
// that window (from DestoryView, a pending repaint, or Qt's own clean-up at
// exit) fails with BadWindow, which Qt would print on the host's stderr. The
// watch tells the view's host widget, which becomes inert, and swallows the X
// errors about windows that died with their parent: they are expected and no
// concern of the host's. Seen through Qt's native event filter, on the views'
// thread only.
class TarnParentWatch : public QAbstractNativeEventFilter
{
public:
    // Watches host's native window (an X11 window id), a child of a window of
    // the host.
    static void Watch(TarnHostWidget *host, quint32 window);
    // Stops watching host's window before the widget destroys it itself.
    static void Forget(quint32 window);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    static TarnParentWatch *Instance();

    QPointer<QAbstractEventDispatcher> installedOn;
    QHash<quint32, QPointer<TarnHostWidget>> watched;
    // Windows destroyed with their parent. Kept: errors about them may still
    // be on their way, and X window ids are not soon reused.
    QSet<quint32> dead;
    // Sequence number of the last error swallowed for a dead window.
    std::optional<quint32> lastSwallowed;
    static constexpr quint32 followingRequests = 16;
};
