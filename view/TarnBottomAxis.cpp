/*
 * Paints the horizontal frequency strip and turns pointer positions on it into new shown ranges of
 * the axis model. One pixel mapping underlies the drawing and the band zoom: x = 1 stands for
 * ShowMin and x = w - 1 for ShowMax, so w - 2 pixels carry the span. Labels come from one of two
 * painters: plain MHz ticks in integer Hz relative to the start frequency, or round ticks in
 * absolute Hz from Origin(). Changing either label setting calls UpView() so the cached labels
 * follow.
 */
#include "view/TarnBottomAxis.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <limits>

#include "view/TarnAxisData.h"
#include "view/TarnFrequencyScale.h"
#include "view/TarnTickStep.h"
#include "view/TarnTruncToInt.h"

namespace {

constexpr int kHeight = 19;
constexpr int kMinimumLabelSpacing = 120;
constexpr int kSampleWidthsPerSpacing = 3;
constexpr int kUnitTextX = 2;
constexpr int kUnitMargin = 6;
constexpr int kLabelGap = 4;
const char *const kUnit = "MHz";
const char *const kZoomCursorPath = ":/MainWindow/Resources/xZoomIn.cur";

// Largest tick index magnitude for which index × step stays a signed 64-bit
// value, with room to spare below 2^63.
constexpr double kTickValueLimit = 9.0e18;

QString MegahertzText(double hertz)
{
    return QString::number(hertz / 1000000.0, 'f', 3);
}

} // namespace

TarnBottomAxis::TarnBottomAxis(QWidget *parent) : TarnAbstractAxis(parent)
{
    setFixedHeight(kHeight);
    // Runs here and not in the base constructor, because the zoom cursor comes from an override
    // that exists only once this class is being constructed.
    InitAxis();
}

void TarnBottomAxis::SetRoundTicks(bool on)
{
    roundTicks = on;
    UpView();
}

void TarnBottomAxis::SetSignedStart(std::optional<double> start)
{
    signedStart = start;
    UpView();
}

double TarnBottomAxis::Origin() const
{
    // A signed start can be negative, which the unsigned start frequency cannot express.
    return signedStart ? *signedStart : static_cast<double>(startFrequency);
}

void TarnBottomAxis::mouseDoubleClickEvent(QMouseEvent *) {}

QCursor TarnBottomAxis::ZoomCursor() const
{
    // A hot spot of -1, -1 makes Qt use the centre of the pixmap.
    return QCursor(QPixmap(QString::fromLatin1(kZoomCursorPath)), -1, -1);
}

QRect TarnBottomAxis::SelectionRect(const QPoint &from, const QPoint &to) const
{
    return QRect(qMin(from.x(), to.x()), 0, qAbs(to.x() - from.x()), height());
}

void TarnBottomAxis::ZoomToSelection(const QPoint &from, const QPoint &to)
{
    const int w = width();
    // Without this, the division by w - 2 below would be by zero or a negative width.
    if (w <= 2)
        return;
    // An edge dragged past the strip is clamped to the pixel of ShowMin or ShowMax. With w = 102
    // and 0 to 1000 Hz shown, a pixel is 10 Hz, so a band from x = 11 to x = 51 shows 100 to 500
    // Hz.
    const int left = qMax(qMin(from.x(), to.x()), 1);
    const int right = qMin(qMax(from.x(), to.x()), w - 1);
    const double showMin = axisData->ShowMin();
    const double perPixel = (axisData->ShowMax() - showMin) / (w - 2);
    axisData->SetShowRange(showMin + (left - 1) * perPixel, showMin + (right - 1) * perPixel);
}

void TarnBottomAxis::WheelExtent(int &range, int &pos, const QPoint &at) const
{
    range = width() - 2;
    pos = at.x();
}

void TarnBottomAxis::PanTo(const QPoint &pos)
{
    PanBy(pos.x() - lastPos.x(), width());
    // The next move counts from here, so each event pans only by its own distance.
    lastPos = pos;
}

void TarnBottomAxis::DrawLabels(QPainter *painter)
{
    const int w = width();
    const int h = height();
    painter->setPen(borderColor);
    painter->drawRect(0, 0, w - 1, h - 1);
    painter->setPen(edgeColor);
    painter->drawLine(0, 0, 0, h - 2);
    painter->setPen(textColor);
    // The frame and the text pen are already set for both painters; DrawRoundTicks sets no pen
    // itself.
    if (roundTicks) {
        DrawRoundTicks(painter);
        return;
    }

    const double showMin = axisData->ShowMin();
    const double showMax = axisData->ShowMax();
    const double perPixel = (showMax - showMin) / (w - 2);

    const QFontMetrics metrics = painter->fontMetrics();
    const QString unit = QString::fromLatin1(kUnit);
    const int unitWidth = metrics.horizontalAdvance(unit);
    const int rightLimit = w - unitWidth - 1;
    const int sampleWidth = metrics.horizontalAdvance(MegahertzText(startFrequency + showMax));
    // A sample label 50 pixels wide gives 150 pixels between ticks; one 30 wide gives 90, raised
    // to 120.
    const int spacing = qMax(kSampleWidthsPerSpacing * sampleWidth, kMinimumLabelSpacing);

    // Saturating: a huge span per pixel must not overflow the 32-bit step.
    int step = roundTickStep(truncToInt(std::ceil(spacing * perPixel)));
    // The step is a divisor below and advances the loop, so it must not be zero or negative.
    if (step < 1)
        step = 1;

    // The first tick is the multiple of step nearest to ShowMin (halves up).
    const double index = std::trunc((showMin - axisData->RangeMin()) / step + 0.5);
    // Written as a negated test so that NaN is rejected too, before the conversion to an integer.
    if (!(std::fabs(index) <= kTickValueLimit / step))
        return;
    // With RangeMin 0 and step 100, ShowMin 260 starts at 300, while 240 starts at 200, left of x
    // = 1.
    qint64 t = static_cast<qint64>(index) * step;

    const int baseline = tickLength + painter->font().pointSize() + 1;
    const int limit = TickLimit(w);
    for (int n = 0; showMax > t && n < limit; ++n) {
        // Ticks off the strip draw nothing and their labels fail the margin
        // tests, so they are skipped before the conversion to a pixel.
        const double xValue = (static_cast<double>(t) - showMin) / perPixel + 1.0;
        if (xValue > -1.0 && xValue < w) {
            const int x = static_cast<int>(xValue);
            painter->drawLine(x, 1, x, tickLength);
            // A negative t wraps in the unsigned sum and so subtracts: start 100000000 with t =
            // -2000000 gives 98.000.
            const QString label = MegahertzText(static_cast<double>(startFrequency + static_cast<quint64>(t)));
            const int labelWidth = metrics.horizontalAdvance(label);
            const int textX = x - labelWidth / 2;
            // Keeps labels clear of the unit text at both ends. With w = 500 and a unit 24 wide, a
            // label must start at 30 or later and end by 471.
            if (textX >= unitWidth + kUnitMargin && textX + labelWidth <= rightLimit - kLabelGap) {
                painter->drawText(textX, baseline, label);
                painter->drawText(kUnitTextX, baseline, unit);
                painter->drawText(w - unitWidth - 1, baseline, unit);
            }
        }
        // Stops before the addition could overflow the signed value.
        if (t > std::numeric_limits<qint64>::max() - step)
            break;
        t += step;
    }
}

void TarnBottomAxis::DrawRoundTicks(QPainter *painter)
{
    // The pixel mapping of the plain labels: x = 1 is ShowMin, x = w - 1 ShowMax.
    const int w = width();
    const double origin = Origin();
    const double low = origin + axisData->ShowMin();
    const double high = origin + axisData->ShowMax();
    const QFontMetrics metrics = painter->fontMetrics();
    const TarnFrequencyScale scale(low, high, w - 2, metrics);
    if (!scale.HasTicks())
        return;
    const double perPixel = (high - low) / (w - 2);
    const int unitWidth = metrics.horizontalAdvance(scale.Unit());
    const int rightLimit = w - unitWidth - 1;
    const int baseline = tickLength + painter->font().pointSize() + 1;
    bool labelled = false;
    const double first = scale.FirstTick(low);
    const int limit = TickLimit(w);
    for (int n = 0; n < limit; ++n) {
        // Multiplied out from the first tick, so rounding errors do not add up from tick to tick.
        const double t = first + n * scale.Step();
        if (!(t < high))
            break;
        const int x = static_cast<int>((t - low) / perPixel + 1.0);
        painter->drawLine(x, 1, x, tickLength);
        const QString label = scale.Text(t);
        const int labelWidth = metrics.horizontalAdvance(label);
        const int textX = x - labelWidth / 2;
        if (textX >= unitWidth + kUnitMargin && textX + labelWidth <= rightLimit - kLabelGap) {
            painter->drawText(textX, baseline, label);
            labelled = true;
        }
    }
    // The unit is drawn once, after the loop, and only if some label fitted.
    if (labelled) {
        painter->drawText(kUnitTextX, baseline, scale.Unit());
        painter->drawText(w - unitWidth - 1, baseline, scale.Unit());
    }
}
