/*
 * Draws a vertical time ruler and turns drags on it into new shown ranges, with pixel rows mapped
 * linearly onto the model's range. On each paint, DrawLabels converts that range from microseconds
 * to seconds, has Step choose a tick spacing, and passes each tick that has room to Label. Whether
 * startTime is valid selects UTC or plain seconds throughout, including the strip's width, so both
 * setters refit the width after changing their field.
 */
#include "view/TarnTimeAxis.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "view/TarnAxisData.h"
#include "view/TarnTickStep.h"

namespace {

// Ticks at least this many pixels apart.
constexpr double kMinimumTickSpacing = 24.0;
constexpr int kLabelIndent = 3;
constexpr int kCaptionMargin = 5;
constexpr int kCaptionX = 6;
const char *const kSecondsCaption = "s";
const char *const kUtcCaption = "UTC";
const char *const kZoomCursorPath = ":/MainWindow/Resources/yZoomIn.cur";

// Steps of a clock from one second up, in seconds.
constexpr double kClockSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

} // namespace

TarnTimeAxis::TarnTimeAxis(QWidget *parent) : TarnAbstractAxis(parent)
{
    setFixedWidth(kWidth);
    InitAxis();
}

void TarnTimeAxis::SetExtended(bool on)
{
    extended = on;
    FitWidth();
    UpView();
}

void TarnTimeAxis::FitWidth()
{
    // Only UTC labels with hours need the room; seconds keep the strip as it was.
    setFixedWidth(extended && startTime.isValid() ? kExtendedWidth : kWidth);
}

void TarnTimeAxis::SetStartTime(const QDateTime &utc)
{
    // A null date-time stands for seconds mode, so validity alone is the switch.
    startTime = utc.isValid() ? utc.toUTC() : QDateTime();
    FitWidth();
    UpView();
}

double TarnTimeAxis::Step(double minimum, bool utc)
{
    // The negated comparison also catches NaN. The 0 returned here makes DrawLabels stop before
    // its ticks.
    if (!(minimum > 0.0) || !std::isfinite(minimum))
        return 0.0;
    if (utc && minimum > 1.0) {
        for (const double s : kClockSteps)
            if (s >= minimum)
                return s;
        // Past the table's last entry the step is whole days: a minimum of 100000 s gives 172800
        // s.
        return std::ceil(minimum / 86400.0) * 86400.0;
    }
    // roundTickStep rounds a two-digit count down to 10, 20 or 50; starting
    // from 2.5 times the minimum keeps the result at or above it.
    const double target = minimum * 2.5;
    // Scales target to a count of about 10 to 100. A minimum of 0.03 gives target 0.075, decade
    // 0.001 and count 75, which rounds to 50, so the step is 0.05.
    const double decade = std::pow(10.0, std::floor(std::log10(target)) - 1.0);
    const int count = static_cast<int>(std::ceil(target / decade));
    double step = roundTickStep(count < 1 ? 1 : count) * decade;
    while (step < minimum)
        step *= 2.0;
    return step;
}

QString TarnTimeAxis::Label(double seconds, double step, const QDateTime &start, bool withHours)
{
    // A step of 0.05 needs ceil(1.3) = 2 decimals. The 1e-9 keeps a power of ten such as 0.1 from
    // gaining a decimal through floating-point error.
    const int decimals = step >= 1.0 || !(step > 0.0) ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    if (!start.isValid())
        return QString::number(seconds, 'f', decimals);
    // The clock counts milliseconds: finer steps share their labels.
    const qint64 ms = start.toMSecsSinceEpoch() + static_cast<qint64>(std::llround(seconds * 1000.0));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (decimals == 0)
        return at.toString(QStringLiteral("hh:mm:ss"));
    const int digits = qMin(decimals, 3);
    // The remainder is negative before 1970, so it is shifted into 0 to 999: -250 ms becomes 750,
    // or 75 with two digits. Padding on the left then keeps 50 ms as "05".
    const qint64 fraction = (((ms % 1000) + 1000) % 1000) / static_cast<qint64>(std::pow(10.0, 3 - digits));
    return at.toString(withHours ? QStringLiteral("hh:mm:ss.") : QStringLiteral("mm:ss.")) + QString::number(fraction).rightJustified(digits, QLatin1Char('0'));
}

QCursor TarnTimeAxis::ZoomCursor() const
{
    // Qt puts the hot spot at the pixmap's centre for -1, -1.
    return QCursor(QPixmap(QString::fromLatin1(kZoomCursorPath)), -1, -1);
}

QRect TarnTimeAxis::SelectionRect(const QPoint &from, const QPoint &to) const
{
    // Only the vertical extent counts, so the band spans the full width, whichever way the drag
    // went.
    return QRect(0, qMin(from.y(), to.y()), width(), qAbs(to.y() - from.y()));
}

void TarnTimeAxis::ZoomToSelection(const QPoint &from, const QPoint &to)
{
    const int h = height();
    if (h <= 0)
        return;
    // A drag that runs past an edge of the strip is cut there. With 500 rows showing 0 to 1000000,
    // rows 100 to 300 select 200000 to 600000.
    const int top = qMax(qMin(from.y(), to.y()), 0);
    const int bottom = qMin(qMax(from.y(), to.y()), h);
    const double showMin = axisData->ShowMin();
    const double perPixel = (axisData->ShowMax() - showMin) / h;
    axisData->SetShowRange(showMin + top * perPixel, showMin + bottom * perPixel);
}

void TarnTimeAxis::WheelExtent(int &range, int &pos, const QPoint &at) const
{
    range = height();
    pos = at.y();
}

void TarnTimeAxis::PanTo(const QPoint &pos)
{
    // Downwards counts positive: the drawing follows the pointer.
    PanBy(pos.y() - lastPos.y(), height() + 2);
    // Must follow PanBy, so that the next call moves only by the distance since this one.
    lastPos = pos;
}

void TarnTimeAxis::DrawLabels(QPainter *painter)
{
    const int w = width();
    const int h = height();
    painter->setPen(borderColor);
    painter->drawRect(0, 0, w - 1, h - 1);
    painter->setPen(edgeColor);
    painter->drawLine(0, 0, w - 2, 0);
    painter->setPen(textColor);

    const bool utc = startTime.isValid();
    const int pointSize = painter->font().pointSize();
    painter->drawText(kCaptionX, pointSize + 2, QString::fromLatin1(utc ? kUtcCaption : kSecondsCaption));
    if (h <= 0)
        return;

    const double showMin = axisData->ShowMin() / kMicrosecondsPerSecond;
    const double showMax = axisData->ShowMax() / kMicrosecondsPerSecond;
    const double perPixel = (showMax - showMin) / h;
    const double step = Step(perPixel * kMinimumTickSpacing, utc);
    if (!(step > 0.0) || !std::isfinite(showMin) || !std::isfinite(showMax))
        return;

    // Ticks fall on whole multiples of the step, of the wall clock for UTC labels.
    const double origin = utc ? std::fmod(startTime.toMSecsSinceEpoch() / 1000.0, step) : 0.0;
    // With a start at 12:00:07 and step 5, origin is 2. From showMin 0 the first index is 1, so t
    // is 3 and the label reads 12:00:10.
    const double firstIndex = std::ceil((showMin + origin) / step);
    const QFontMetrics metrics = painter->fontMetrics();
    const int halfHeight = metrics.ascent() / 2;
    const int captionBottom = metrics.height() + kCaptionMargin;
    const int limit = TickLimit(h);
    for (int n = 0; n < limit; ++n) {
        // Computed from the index, not by repeated adding, so rounding errors don't build up.
        const double t = (firstIndex + n) * step - origin;
        if (!(t <= showMax))
            break;
        const double yValue = (t - showMin) / perPixel;
        // Values just above the top edge truncate to row 0. Checking before the cast keeps it
        // within int.
        if (!(yValue > -1.0 && yValue < h))
            continue;
        const int y = static_cast<int>(yValue);
        painter->drawLine(1, y, tickLength, y);
        const int baseline = y + halfHeight;
        // The tick line is drawn regardless; its label is left out where it would touch the
        // caption or run off the bottom.
        if (y - halfHeight >= captionBottom && baseline <= h - 2)
            painter->drawText(tickLength + kLabelIndent, baseline, Label(t, step, startTime, extended));
    }
}
