#pragma once

#include <QObject>

// Range model of one axis: the full range the user may pan and zoom within,
// and the shown range. Passive: callers do all limiting.
class TarnAxisData : public QObject
{
    Q_OBJECT
public:
    explicit TarnAxisData(QObject *parent);

    // Sets full and shown range; emits nothing.
    void SetRange(double min, double max);
    // Stores a new shown range and emits sig_Update() unless it is unchanged.
    void SetShowRange(double min, double max);

    double RangeMin() const { return rangeMin; }
    double RangeMax() const { return rangeMax; }
    double ShowMin() const { return showMin; }
    double ShowMax() const { return showMax; }

Q_SIGNALS:
    void sig_Update();

private:
    double rangeMin = 0.0;
    double rangeMax = 0.0;
    double showMin = 0.0;
    double showMax = 0.0;
};
