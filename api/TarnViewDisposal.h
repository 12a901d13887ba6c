#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Deletes the host widgets of destroyed views at a moment when no code of any
// view is running. The host may destroy a view from its selection callback,
// which runs inside the view's selection (from SelectFrequence or from a mouse
// press on the plot): such a view is hidden at once and deleted as soon as the
// selection has finished. deleteLater() would not do: a host that only
// iterates GLib never runs the Qt event loop that deferred deletes wait for,
// so the pending deletions run from the end of the outermost host selection
// or from a posted call, which Qt's GLib dispatcher does deliver.
class TarnViewDisposal : public QObject
{
    Q_OBJECT
public:
    // Brackets a selection requested by the host; deletions asked for inside
    // it happen when the outermost scope ends.
    class SelectionScope
    {
    public:
        SelectionScope();
        ~SelectionScope();
        SelectionScope(const SelectionScope &) = delete;
        SelectionScope &operator=(const SelectionScope &) = delete;
    };

    // Watches the mouse presses on host and all its descendants, which may
    // start a selection.
    static void Watch(QWidget *host);
    // Deletes host now, or hides it now and deletes it once no selection runs.
    static void Dispose(QWidget *host);
    // The host deletes the widget that holds view: while a selection runs,
    // takes view out of it, hidden, and deletes it once none runs; otherwise
    // leaves it to go with its widget.
    static void Rescue(QWidget *view);
    // Number of hidden widgets that wait for their deletion.
    static int PendingCount();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TarnViewDisposal(QObject *parent);
    static TarnViewDisposal *Instance();

    bool Busy() const { return selectionDepth > 0 || pressInFlight; }
    void PressFinished();
    void DeletePending();

    int selectionDepth = 0;
    bool pressInFlight = false;
    QList<QPointer<QWidget>> pending;
};
