#include "api/platform/TarnHostWidget.h"

#include "api/platform/TarnParentWatch.h"

#include <QGuiApplication>
#include <QWindow>

TarnHostWidget::TarnHostWidget(WId window)
    : QWidget(nullptr)
{
    // A view is part of a host's window, never a window of its own that
    // should keep the application alive (quitOnLastWindowClosed).
    setAttribute(Qt::WA_QuitOnClose, false);
    if (window == 0)
        return;
    // A window of a Qt host in this process: the view becomes a native child
    // widget of the host's widget. As a top-level widget in a foreign window
    // it would refuse to close when the host's application quits, which
    // cancels the quit; as a child it is simply part of the host's window,
    // and goes with it.
    if (QWidget *hostWidget = QWidget::find(window)) {
        setParent(hostWidget);
        setAttribute(Qt::WA_NativeWindow);
        return;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    hostWindow = QWindow::fromWinId(window);
    if (!hostWindow)
        return;
    // A child window gets no decoration from the window manager; the hint
    // keeps Qt from asking for one.
    setWindowFlags(Qt::FramelessWindowHint);
    winId(); // creates our native window, so that it can be reparented
    windowHandle()->setParent(hostWindow);
    TarnParentWatch::Watch(this, static_cast<quint32>(winId()));
}

void TarnHostWidget::ParentDestroyed()
{
    parentGone = true;
    // Nothing can be shown any more; requests on the dead window would only
    // fail.
    setUpdatesEnabled(false);
}

TarnHostWidget::~TarnHostWidget()
{
    if (parentWidget() && !hostWindow)
        Q_EMIT sig_Deleting();
    if (!hostWindow)
        return;
    TarnParentWatch::Forget(static_cast<quint32>(internalWinId()));
    // Our native window is a Qt child of the host's window: delete the view
    // and our window first, then the foreign window that parents them.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    destroy();
    delete hostWindow;
}
