/*
 * Implements the mouse, wheel and drawing behaviour shared by the axis strips. Input handlers
 * compute a new shown range and store it in the model; its sig_Update signal comes back to UpView,
 * which redraws the label pixmap and schedules a paint. Painting itself just copies the cached
 * pixmaps. A drag keeps its state in panning, selecting, pressPos and lastPos between press and
 * release, with panning taking precedence over selecting. Subclass hooks translate between pixels
 * and values.
 */
#include "view/TarnAbstractAxis.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

#include "view/TarnAxisData.h"

namespace {

constexpr QRgb kBackgroundColor = qRgb(65, 71, 81);
constexpr QRgb kBorderColor = qRgb(174, 181, 190);
constexpr QRgb kEdgeColor = qRgb(43, 47, 54);
constexpr QRgb kTextColor = qRgb(224, 224, 224);
constexpr QRgb kSelectionColor = qRgba(255, 255, 255, 64);
constexpr int kTickLength = 4;
constexpr int kLabelPointSize = 8;

// A drag zoom never leaves a shown span below this; at or below it the wheel
// moves the window instead of shrinking it.
constexpr double kMinimumSpan = 5.0;
// Distance in axis values, not pixels, that one wheel step moves a window already at the minimum
// span.
constexpr double kMinimumSpanShift = 0.4;
constexpr double kWheelZoomIn = 0.75;

} // namespace

TarnAbstractAxis::TarnAbstractAxis(QWidget *parent) : QWidget(parent) {}

// Calls the pure virtual ZoomCursor, so it cannot run in this class's constructor, where the
// subclass part does not exist yet.
void TarnAbstractAxis::InitAxis()
{
    backgroundColor = QColor(kBackgroundColor);
    borderColor = QColor(kBorderColor);
    edgeColor = QColor(kEdgeColor);
    textColor = QColor(kTextColor);
    // The QColor constructor used for the others drops the alpha; fromRgba keeps it, so labels
    // stay visible through the band.
    selectionColor = QColor::fromRgba(kSelectionColor);
    tickLength = kTickLength;
    zoomCursor = ZoomCursor();
}

// The model is not owned. Binding draws nothing by itself: labels appear with the next sig_Update
// or resize, or a direct UpView call.
void TarnAbstractAxis::SetAxisData(TarnAxisData *data)
{
    axisData = data;
    connect(axisData, SIGNAL(sig_Update()), this, SLOT(UpView()));
}

void TarnAbstractAxis::SetStartFrequency(quint64 frequency)
{
    startFrequency = frequency;
}

quint64 TarnAbstractAxis::StartFrequency() const
{
    return startFrequency;
}

void TarnAbstractAxis::UpView()
{
    RebuildLabelPixmap();
    update();
}

void TarnAbstractAxis::RebuildLabelPixmap()
{
    labelPixmap = QPixmap(width(), height());
    labelPixmap.fill(backgroundColor);
    // A widget with no width or height gives a null pixmap, which cannot be painted on. Without a
    // model the plain background remains.
    if (labelPixmap.isNull() || !axisData)
        return;
    QPainter painter(&labelPixmap);
    QFont font = painter.font();
    font.setPointSize(kLabelPointSize);
    painter.setFont(font);
    DrawLabels(&painter);
}

// The band has its own pixmap, so following the pointer does not redraw ticks and labels.
void TarnAbstractAxis::DrawSelection()
{
    selectionPixmap = QPixmap(width(), height());
    selectionPixmap.fill(Qt::transparent);
    if (selectionPixmap.isNull())
        return;
    QPainter painter(&selectionPixmap);
    painter.fillRect(SelectionRect(pressPos, lastPos), QBrush(selectionColor, Qt::SolidPattern));
    update();
}

void TarnAbstractAxis::FinishSelection()
{
    selectionPixmap = QPixmap();
    update();
    ZoomToSelection(pressPos, lastPos);

    // ZoomToSelection has already stored the band in the model; it is read back to widen it if too
    // narrow. In a full range of 0 to 100, a band of 50 to 52 becomes 50 to 55, while 97 to 99 has
    // no room above and becomes 94 to 99. If neither side has room, the band stays as it is.
    double lo = axisData->ShowMin();
    double hi = axisData->ShowMax();
    if (hi - lo < kMinimumSpan) {
        if (lo + kMinimumSpan <= axisData->RangeMax())
            hi = lo + kMinimumSpan;
        else if (hi - kMinimumSpan >= axisData->RangeMin())
            lo = hi - kMinimumSpan;
    }
    axisData->SetShowRange(lo, hi);
}

void TarnAbstractAxis::PanBy(int movement, int length)
{
    // A strip without data length has no value per pixel to move by.
    if (length <= 2)
        return;
    const double showMin = axisData->ShowMin();
    const double showMax = axisData->ShowMax();
    // Positive movement lowers the shown values. Showing 20 to 120 on a length of 102 is 1 per
    // pixel, so 10 pixels give 10 to 110. With a full range starting at 0, 30 pixels are cut to a
    // shift of 20, giving 0 to 100.
    double shift = (showMax - showMin) / (length - 2) * movement;
    if (showMax - shift > axisData->RangeMax())
        shift = showMax - axisData->RangeMax();
    else if (showMin - shift < axisData->RangeMin())
        shift = showMin - axisData->RangeMin();
    axisData->SetShowRange(showMin - shift, showMax - shift);
}

int TarnAbstractAxis::AlongAxis(const QPoint &pos) const
{
    int range = 0;
    int along = 0;
    WheelExtent(range, along, pos);
    return along;
}

void TarnAbstractAxis::sts_ReBuildWheelEventValue(int angleDelta, int range, int p)
{
    if (!axisData)
        return;
    double lo = axisData->ShowMin();
    double hi = axisData->ShowMax();
    if (angleDelta > 0 && hi - lo <= kMinimumSpan) {
        // Zooming in at the minimum span moves the window towards higher values.
        double shift = kMinimumSpanShift;
        // At the upper end the shift shrinks to what is left, down to 0, which leaves the model
        // unchanged and silent.
        if (hi + kMinimumSpanShift > axisData->RangeMax())
            shift = axisData->RangeMax() - hi;
        lo += shift;
        hi += shift;
    } else {
        // Without a data length there is no pointer anchor; zoom about the middle.
        const double c = range > 0 ? lo + (hi - lo) * static_cast<double>(p) / static_cast<double>(range)
                                   : lo + (hi - lo) * 0.5;
        // The value c under the pointer keeps its relative place. For 0 to 100 with p at a
        // quarter, c is 25 and zooming in gives 6.25 to 81.25. The factors 3/4 and 4/3 are
        // inverse, so a step in and a step out at one anchor cancel unless a limit intervenes. A
        // span of 6 can still shrink to 4.5 here.
        if (angleDelta > 0) {
            hi = c + (hi - c) * kWheelZoomIn;
            lo = c - (c - lo) * kWheelZoomIn;
        } else {
            hi = c + (hi - c) * 4.0 / 3.0;
            lo = c - (c - lo) * 4.0 / 3.0;
        }
    }
    // Each end is limited separately, so zooming out beside a limit grows the span on the other
    // side.
    axisData->SetShowRange(qMax(axisData->RangeMin(), lo), qMin(axisData->RangeMax(), hi));
}

void TarnAbstractAxis::mousePressEvent(QMouseEvent *event)
{
    if (!axisData)
        return;
    if (event->button() == Qt::LeftButton) {
        // A left press during a zoom drag abandons the band and starts a pan instead.
        if (selecting) {
            selecting = false;
            selectionPixmap = QPixmap();
            update();
        }
        panning = true;
        setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::RightButton) {
        // Returning before the positions are stored leaves a running pan's reference point alone.
        if (axisData->ShowMax() - axisData->ShowMin() <= kMinimumSpan)
            return;
        if (!panning) {
            selecting = true;
            setCursor(zoomCursor);
        }
    }
    pressPos = event->pos();
    lastPos = event->pos();
}

void TarnAbstractAxis::mouseMoveEvent(QMouseEvent *event)
{
    if (!axisData)
        return;
    if (panning) {
        PanTo(event->pos());
    } else if (selecting) {
        // DrawSelection reads lastPos, so it must be set first; pressPos stays as the fixed end of
        // the band.
        lastPos = event->pos();
        DrawSelection();
    }
}

void TarnAbstractAxis::mouseReleaseEvent(QMouseEvent *event)
{
    if (!axisData)
        return;
    if (selecting) {
        lastPos = event->pos();
        // Compares along the axis alone, so a drag straight across the strip counts as no band.
        // The release position is used even if no move event came before it.
        if (AlongAxis(lastPos) != AlongAxis(pressPos)) {
            FinishSelection();
        } else if (!selectionPixmap.isNull()) {
            // A band without extent zooms nothing; do not leave it on screen.
            selectionPixmap = QPixmap();
            update();
        }
    }
    // Releasing any button ends both kinds of drag.
    panning = false;
    selecting = false;
    setCursor(Qt::OpenHandCursor);
}

void TarnAbstractAxis::wheelEvent(QWheelEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    const QPointF position = event->position();
#else
    const QPointF position = event->posF();
#endif
    int range = 0;
    int pos = 0;
    WheelExtent(range, pos, QPoint(static_cast<int>(position.x()), static_cast<int>(position.y())));
    sts_ReBuildWheelEventValue(event->angleDelta().y(), range, pos);
}

void TarnAbstractAxis::enterEvent(QEvent *)
{
    setFocus(Qt::OtherFocusReason);
}

void TarnAbstractAxis::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, labelPixmap);
    if (!selectionPixmap.isNull())
        painter.drawPixmap(0, 0, selectionPixmap);
}

void TarnAbstractAxis::resizeEvent(QResizeEvent *)
{
    UpView();
}
