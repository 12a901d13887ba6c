/*
 * Draws the dB strip beside the plot and turns mouse positions on it into level ranges. Drawing
 * and zooming read the shown range from the shared axis data and spread it over the height less
 * two pixels, with rows counted downwards and levels upwards. DrawLabels paints the frame, then
 * either steps whole-number ticks from the full range's lower end or hands over to DrawRoundTicks,
 * which takes its ticks from TarnLevelScale.
 */
#include "view/TarnRightAxis.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <limits>

#include "view/TarnAxisData.h"
#include "view/TarnLevelScale.h"
#include "view/TarnTickStep.h"
#include "view/TarnTruncToInt.h"

namespace {

constexpr int kWidth = 41;
// About one tick per this many pixels before rounding the step.
constexpr double kPixelsPerTick = 50.0;
constexpr int kLabelIndent = 3;
constexpr int kCaptionMargin = 5;
constexpr int kCaptionX = 6;
const char *const kCaption = "dB";
const char *const kZoomCursorPath = ":/MainWindow/Resources/yZoomIn.cur";

} // namespace

TarnRightAxis::TarnRightAxis(QWidget *parent) : TarnAbstractAxis(parent)
{
    setFixedWidth(kWidth);
    InitAxis();
}

void TarnRightAxis::SetRoundTicks(bool on)
{
    roundTicks = on;
    UpView();
}

QCursor TarnRightAxis::ZoomCursor() const
{
    // A hot spot of -1, -1 makes Qt use the centre of the pixmap.
    return QCursor(QPixmap(QString::fromLatin1(kZoomCursorPath)), -1, -1);
}

QRect TarnRightAxis::SelectionRect(const QPoint &from, const QPoint &to) const
{
    return QRect(0, qMin(from.y(), to.y()), width(), qAbs(to.y() - from.y()));
}

void TarnRightAxis::ZoomToSelection(const QPoint &from, const QPoint &to)
{
    const int h = height();
    // The scale below divides by h - 2, which must be positive.
    if (h <= 2)
        return;
    const int top = qMax(qMin(from.y(), to.y()), 1);
    const int bottom = qMin(qMax(from.y(), to.y()), h - 1);
    const double showMin = axisData->ShowMin();
    const double perPixel = (axisData->ShowMax() - showMin) / (h - 2);
    // Row h - 1 maps to the shown minimum and row 1 to the maximum. At height 102 showing -100 to
    // 0 dB, a drag between rows 21 and 61 gives -60 to -20 dB.
    axisData->SetShowRange(showMin + (h - bottom - 1) * perPixel, showMin + (h - top - 1) * perPixel);
}

void TarnRightAxis::WheelExtent(int &range, int &pos, const QPoint &at) const
{
    range = height() - 2;
    // Counted from the bottom edge, because levels grow upwards while y grows downwards.
    pos = height() - at.y();
}

void TarnRightAxis::PanTo(const QPoint &pos)
{
    // Upwards counts positive, so the drawing follows the pointer.
    PanBy(lastPos.y() - pos.y(), height());
    // Moving the reference point makes the next call pan by the further movement alone, not by the
    // whole drag again.
    lastPos = pos;
}

void TarnRightAxis::DrawLabels(QPainter *painter)
{
    const int w = width();
    const int h = height() - 2;
    painter->setPen(borderColor);
    painter->drawRect(0, 0, w - 1, height() - 1);
    painter->setPen(edgeColor);
    painter->drawLine(0, 0, w - 2, 0);
    if (roundTicks) {
        DrawRoundTicks(painter);
        return;
    }

    const double showMin = axisData->ShowMin();
    const double showMax = axisData->ShowMax();
    const double rangeMin = axisData->RangeMin();
    const double perPixel = (showMax - showMin) / h;

    int step = roundTickStep(truncToInt(perPixel * kPixelsPerTick));
    // The step is a divisor below and advances the loop, so it must be at least 1 even when zoomed
    // in to fractions of a dB.
    if (step < 1)
        step = 1;

    // Ticks are spaced from the lower end of the full range, as the plot's grid.
    const double first = std::trunc(step * std::trunc((showMin - rangeMin) / step + 0.5) + rangeMin);

    painter->setPen(textColor);
    const int pointSize = painter->font().pointSize();
    // Converting a double outside the range of int is undefined, so such a start draws no ticks;
    // NaN fails the comparison too.
    if (first > -2147483649.0 && first < 2147483648.0) {
        const QFontMetrics metrics = painter->fontMetrics();
        const int labelHeight = metrics.height();
        const int limit = TickLimit(height());
        int v = static_cast<int>(first);
        for (int n = 0; showMax > v && n < limit; ++n) {
            // Ticks off the strip draw nothing and their labels fail the
            // placement tests, so they are skipped before the conversion.
            const double yValue = h - (v - showMin) / perPixel;
            // Values between -1 and 0 pass because the conversion truncates them to row 0.
            if (yValue > -1.0 && yValue < height()) {
                const int y = static_cast<int>(yValue);
                painter->drawLine(1, y, tickLength, y);
                const QString label = QStringLiteral("%1").arg(v);
                const int textY = y - 2 + labelHeight / 2;
                // Labels that would run below the strip or into the caption are left out, though
                // their tick line stays.
                if (textY <= h && textY >= labelHeight + pointSize + kCaptionMargin)
                    painter->drawText(tickLength + kLabelIndent, textY, label);
            }
            // Stops before the addition could overflow a signed int.
            if (v > std::numeric_limits<int>::max() - step)
                break;
            v += step;
        }
    }

    painter->drawText(kCaptionX, pointSize, QString::fromLatin1(kCaption));
}

void TarnRightAxis::DrawRoundTicks(QPainter *painter)
{
    // The pixel mapping and label placement of the ticks stepped from the full range's lower end.
    const int h = height() - 2;
    const double showMin = axisData->ShowMin();
    const double showMax = axisData->ShowMax();
    const double perPixel = (showMax - showMin) / h;
    // When the height leaves no pixels, the scale has no ticks; the loop is then skipped and just
    // the caption is drawn.
    const TarnLevelScale scale(showMin, showMax, h);
    painter->setPen(textColor);
    const int pointSize = painter->font().pointSize();
    const int labelHeight = painter->fontMetrics().height();
    const int limit = TickLimit(height());
    for (int n = 0; scale.HasTicks() && n < limit; ++n) {
        // Multiplying from the first tick avoids the rounding error that repeated addition would
        // build up.
        const double v = scale.FirstTick() + n * scale.Step();
        if (!(showMax > v))
            break;
        // With h = 200 and -100 to 0 dB, a pixel is 0.5 dB and the step 20 dB, so the tick at -80
        // lands on row 160.
        const int y = static_cast<int>(h - (v - showMin) / perPixel);
        painter->drawLine(1, y, tickLength, y);
        const int textY = y - 2 + labelHeight / 2;
        if (textY <= h && textY >= labelHeight + pointSize + kCaptionMargin)
            painter->drawText(tickLength + kLabelIndent, textY, TarnLevelScale::Text(v));
    }
    painter->drawText(kCaptionX, pointSize, QString::fromLatin1(kCaption));
}
