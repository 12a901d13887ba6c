#pragma once

#include <QDateTime>

#include "view/TarnAbstractAxis.h"

// The time axis right of a spectrogram: time runs downwards, labels in
// seconds from the start of the recording, or in UTC once a start time is
// known; vertical pan and zoom as on the other axes. Its model counts
// microseconds from the start, so the axes' smallest span of 5 units is 5 µs.
class TarnTimeAxis : public TarnAbstractAxis
{
    Q_OBJECT
public:
    static constexpr double kMicrosecondsPerSecond = 1e6;
    // The plain width, and with the extension's labels.
    static constexpr int kWidth = 60;
    static constexpr int kExtendedWidth = 84;

    explicit TarnTimeAxis(QWidget *parent);

    // An invalid date-time returns to seconds from the start; redraws.
    void SetStartTime(const QDateTime &utc);
    QDateTime StartTime() const { return startTime; }
    // Extension: UTC labels keep the hour below a second too
    // (hh:mm:ss.fff), on a strip kExtendedWidth wide while they are UTC.
    // Redraws.
    void SetExtended(bool on);
    bool IsExtended() const { return extended; }

    // The label of a tick at seconds from the start, for a tick step of step
    // seconds: seconds with as many decimals as the step needs, or the UTC
    // time of day (hh:mm:ss, or mm:ss.fff below a second).
    // With withHours, hh:mm:ss and the decimals below a second.
    static QString Label(double seconds, double step, const QDateTime &start, bool withHours = false);
    // A tick step in seconds of at least minimum: 1, 2 or 5 times a power of
    // ten, or for UTC labels of a second and more one of the clock's steps.
    static double Step(double minimum, bool utc);

protected:
    QCursor ZoomCursor() const override;
    QRect SelectionRect(const QPoint &from, const QPoint &to) const override;
    void ZoomToSelection(const QPoint &from, const QPoint &to) override;
    void WheelExtent(int &range, int &pos, const QPoint &at) const override;
    void PanTo(const QPoint &pos) override;
    void DrawLabels(QPainter *painter) override;

private:
    void FitWidth();

    QDateTime startTime;
    bool extended = false;
};
