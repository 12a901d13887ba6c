#include "api/TarnViewDisposal.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

TarnViewDisposal::TarnViewDisposal(QObject *parent)
    : QObject(parent)
{
}

TarnViewDisposal *TarnViewDisposal::Instance()
{
    // A child of the application: it goes with it, so no destruction order
    // to worry about at process end, and a host that replaces its
    // application gets a new one.
    static QPointer<TarnViewDisposal> instance;
    if (!instance)
        instance = new TarnViewDisposal(QCoreApplication::instance());
    return instance;
}

TarnViewDisposal::SelectionScope::SelectionScope()
{
    ++Instance()->selectionDepth;
}

TarnViewDisposal::SelectionScope::~SelectionScope()
{
    TarnViewDisposal *disposal = Instance();
    if (--disposal->selectionDepth == 0 && !disposal->pressInFlight)
        disposal->DeletePending();
}

void TarnViewDisposal::Watch(QWidget *host)
{
    TarnViewDisposal *disposal = Instance();
    host->installEventFilter(disposal);
    for (QWidget *child : host->findChildren<QWidget *>())
        child->installEventFilter(disposal);
}

void TarnViewDisposal::Dispose(QWidget *host)
{
    TarnViewDisposal *disposal = Instance();
    if (!disposal->Busy()) {
        delete host;
        return;
    }
    host->hide();
    disposal->pending.append(host);
}

void TarnViewDisposal::Rescue(QWidget *view)
{
    TarnViewDisposal *disposal = Instance();
    if (!disposal->Busy())
        return;
    view->hide();
    view->setParent(nullptr);
    disposal->pending.append(view);
}

int TarnViewDisposal::PendingCount()
{
    return Instance()->pending.size();
}

bool TarnViewDisposal::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && !pressInFlight) {
        // The press is delivered synchronously after this filter; a call
        // posted now runs once its handling, selection included, is over.
        pressInFlight = true;
        QMetaObject::invokeMethod(this, &TarnViewDisposal::PressFinished, Qt::QueuedConnection);
    }
    return false;
}

void TarnViewDisposal::PressFinished()
{
    pressInFlight = false;
    if (selectionDepth == 0)
        DeletePending();
}

void TarnViewDisposal::DeletePending()
{
    const QList<QPointer<QWidget>> doomed = pending;
    pending.clear();
    for (const QPointer<QWidget> &host : doomed)
        delete host.data();
}
