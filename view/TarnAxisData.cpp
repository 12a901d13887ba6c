#include "view/TarnAxisData.h"

TarnAxisData::TarnAxisData(QObject *parent) : QObject(parent) {}

void TarnAxisData::SetRange(double min, double max)
{
    rangeMin = showMin = min;
    rangeMax = showMax = max;
}

void TarnAxisData::SetShowRange(double min, double max)
{
    // Exact comparison: a NaN never compares equal, so it always stores and emits.
    if (min == showMin && max == showMax)
        return;
    showMin = min;
    showMax = max;
    Q_EMIT sig_Update();
}
