#pragma once

#include <QWidget>

class QWindow;

// The widget that embeds one view in a window of the host. In a window of a
// Qt host's own widget it is a native child widget of that widget, deleted
// with it. Otherwise, on the xcb platform, its native window becomes a
// frameless child of the host's X11 window; with no host window (0), or on a
// platform without foreign windows (off screen), it is a top-level window of
// its own. Deleting it deletes the view inside it. It never keeps a host's
// application running: closing the host's last window ends the host's event
// loop whether or not views live.
class TarnHostWidget : public QWidget
{
    Q_OBJECT
public:
    // hostWindow: the host's native window (an X11 window id), or 0.
    explicit TarnHostWidget(WId hostWindow);
    ~TarnHostWidget() override;

    // Whether the widget lives inside a window of the host.
    bool IsEmbedded() const { return hostWindow != nullptr || parentWidget() != nullptr; }
    // Whether the host destroyed its window, and ours with it, before
    // destroying the view: the view is inert from then on.
    bool IsInert() const { return parentGone; }
    // Called by TarnParentWatch when our native window died with the host's.
    void ParentDestroyed();

Q_SIGNALS:
    // Emitted as its deletion begins, the view still inside, when it is a
    // child of a Qt host's widget: the host may delete it with that widget,
    // at any time.
    void sig_Deleting();

private:
    // The host's window as Qt sees it: parent of our native window, owned by
    // us (deleting it leaves the host's window alone).
    QWindow *hostWindow = nullptr;
    bool parentGone = false;
};
