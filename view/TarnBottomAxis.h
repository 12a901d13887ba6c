#pragma once

#include "view/TarnAbstractAxis.h"

// The frequency axis under the plot: ticks and labels in MHz (start frequency
// plus the model's Hz), horizontal pan and zoom.
class TarnBottomAxis : public TarnAbstractAxis
{
    Q_OBJECT
public:
    explicit TarnBottomAxis(QWidget *parent);

protected:
    // A double click is no second press here: it neither pans nor zooms.
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    QCursor ZoomCursor() const override;
    QRect SelectionRect(const QPoint &from, const QPoint &to) const override;
    void ZoomToSelection(const QPoint &from, const QPoint &to) override;
    void WheelExtent(int &range, int &pos, const QPoint &at) const override;
    void PanTo(const QPoint &pos) override;
    void DrawLabels(QPainter *painter) override;
};
