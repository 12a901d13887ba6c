#pragma once

#include <optional>

#include "view/TarnAbstractAxis.h"

// The frequency axis under the plot: ticks and labels in MHz (start frequency
// plus the model's Hz), horizontal pan and zoom.
class TarnBottomAxis : public TarnAbstractAxis
{
    Q_OBJECT
public:
    explicit TarnBottomAxis(QWidget *parent);

    // Extension: ticks at round values in a unit chosen by the shown span
    // (TarnFrequencyScale), counted from Origin(). Off: the MHz labels of
    // the start frequency. Redraws.
    void SetRoundTicks(bool on);
    bool RoundTicks() const { return roundTicks; }
    // Extension: the signed Hz of the model's 0, used instead of the start
    // frequency by round ticks; none returns to the start frequency. Redraws.
    void SetSignedStart(std::optional<double> start);
    // Absolute Hz of the model's 0: the signed start, else the start frequency.
    double Origin() const;

protected:
    // A double click is no second press here: it neither pans nor zooms.
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    QCursor ZoomCursor() const override;
    QRect SelectionRect(const QPoint &from, const QPoint &to) const override;
    void ZoomToSelection(const QPoint &from, const QPoint &to) override;
    void WheelExtent(int &range, int &pos, const QPoint &at) const override;
    void PanTo(const QPoint &pos) override;
    void DrawLabels(QPainter *painter) override;

private:
    void DrawRoundTicks(QPainter *painter);

    bool roundTicks = false;
    std::optional<double> signedStart;
};
