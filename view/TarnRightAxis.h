#pragma once

#include "view/TarnAbstractAxis.h"

// The level axis right of the plot: whole-number dB labels under the caption
// "dB", vertical pan and zoom; higher levels are drawn higher up.
class TarnRightAxis : public TarnAbstractAxis
{
    Q_OBJECT
public:
    explicit TarnRightAxis(QWidget *parent);

    // Extension: ticks at round levels (TarnLevelScale) instead of steps
    // counted from the full range's lower end. Redraws.
    void SetRoundTicks(bool on);
    bool RoundTicks() const { return roundTicks; }

protected:
    QCursor ZoomCursor() const override;
    QRect SelectionRect(const QPoint &from, const QPoint &to) const override;
    void ZoomToSelection(const QPoint &from, const QPoint &to) override;
    void WheelExtent(int &range, int &pos, const QPoint &at) const override;
    void PanTo(const QPoint &pos) override;
    void DrawLabels(QPainter *painter) override;

private:
    void DrawRoundTicks(QPainter *painter);

    bool roundTicks = false;
};
