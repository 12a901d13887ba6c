#pragma once

#include <QColor>
#include <QCursor>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QPainter;
class TarnAxisData;

// Common base of the frequency and level axes: caches the frame, ticks and
// labels in one pixmap and the zoom band in another, and edits the shown range
// of its model (left drag pans, right drag zooms to a band, the wheel zooms
// around the pointer). Subclasses supply everything that depends on direction.
class TarnAbstractAxis : public QWidget
{
    Q_OBJECT
public:
    explicit TarnAbstractAxis(QWidget *parent);

    // Binds the axis to its model; the model's changes redraw the axis.
    void SetAxisData(TarnAxisData *data);
    // Only the frequency axis reads it; setting it does not repaint.
    void SetStartFrequency(quint64 frequency);
    quint64 StartFrequency() const;

    const QPixmap &LabelPixmap() const { return labelPixmap; }
    const QPixmap &SelectionPixmap() const { return selectionPixmap; }
    bool IsPanning() const { return panning; }
    bool IsSelecting() const { return selecting; }
    int TickLength() const { return tickLength; }
    // The cursor shown while a zoom band is dragged.
    const QCursor &BandCursor() const { return zoomCursor; }

public Q_SLOTS:
    void UpView();
    // One wheel step: zooms in for a positive angleDelta, out otherwise,
    // anchored at p of range pixels along the axis.
    void sts_ReBuildWheelEventValue(int angleDelta, int range, int p);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    virtual QCursor ZoomCursor() const = 0;
    // The band between two positions: their span along the axis, the whole
    // widget across it.
    virtual QRect SelectionRect(const QPoint &from, const QPoint &to) const = 0;
    // Makes the values at the two positions the shown range, in either order.
    virtual void ZoomToSelection(const QPoint &from, const QPoint &to) = 0;
    // range: data length along the axis; pos: at, counted from the low end.
    virtual void WheelExtent(int &range, int &pos, const QPoint &at) const = 0;
    // Moves the shown range with the pointer from lastPos to pos.
    virtual void PanTo(const QPoint &pos) = 0;
    // Draws into the label pixmap; the painter's font is already 8 points.
    virtual void DrawLabels(QPainter *painter) = 0;

    // Colours, tick length and zoom cursor; called by subclass constructors
    // once their size is fixed.
    void InitAxis();
    // Shifts the shown range by movement pixels of a strip length pixels long,
    // stopping at the ends of the full range; the span never changes.
    void PanBy(int movement, int length);
    // Upper bound on the ticks of one drawing along a strip of length pixels:
    // well above the most a finite, well-formed range yields (one per 16 pixels),
    // so it only ever ends drawing of degenerate ranges.
    static int TickLimit(int length) { return qMax(length, 0) + 8; }

    TarnAxisData *axisData = nullptr;
    QColor backgroundColor;
    QColor borderColor;
    QColor edgeColor;
    QColor textColor;
    QColor selectionColor;
    int tickLength = 0;
    QCursor zoomCursor;
    QPixmap labelPixmap;
    QPixmap selectionPixmap;
    bool panning = false;
    bool selecting = false;
    QPoint pressPos;
    QPoint lastPos;
    quint64 startFrequency = 0;

private:
    void RebuildLabelPixmap();
    void DrawSelection();
    void FinishSelection();
    // The coordinate that counts along the axis, read off a position.
    int AlongAxis(const QPoint &pos) const;
};
