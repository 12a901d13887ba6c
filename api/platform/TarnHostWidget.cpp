#include "api/platform/TarnHostWidget.h"

#include <QGuiApplication>
#include <QWindow>

TarnHostWidget::TarnHostWidget(WId window)
    : QWidget(nullptr)
{
    if (window == 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    hostWindow = QWindow::fromWinId(window);
    if (!hostWindow)
        return;
    // A child window gets no decoration from the window manager; the hint
    // keeps Qt from asking for one.
    setWindowFlags(Qt::FramelessWindowHint);
    winId(); // creates our native window, so that it can be reparented
    windowHandle()->setParent(hostWindow);
}

TarnHostWidget::~TarnHostWidget()
{
    if (!hostWindow)
        return;
    // Our native window is a Qt child of the host's window: delete the view
    // and our window first, then the foreign window that parents them.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    destroy();
    delete hostWindow;
}
