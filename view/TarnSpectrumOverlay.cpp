/*
 * Draws a readout and up to two peak markers on a see-through child widget laid over the spectrum
 * plot, and adds mouse and key handling to that plot through event filters. Pointer moves refresh
 * the readout text, and left clicks or the M key place markers, which paintEvent then draws. Zoom
 * and pan keys change the control's two axis models, whose update signals bring the overlay back
 * to repaint. Markers are stored as frequencies, not bins or pixels, so position and level are
 * worked out again at each painting from the current spectrum and shown ranges.
 */
#include "view/TarnSpectrumOverlay.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnFrequencyScale.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"
#include "view/TarnTruncToInt.h"

namespace {

// The alpha of 170 out of 255 lets the trace show through behind the text.
const QColor kReadoutBackground(0, 0, 0, 170);
const QColor kReadoutText(240, 240, 240);
const QColor kMarkerColour(255, 170, 0);
constexpr int kMargin = 4;
constexpr int kPointSize = 8;
constexpr int kMarkerSize = 5;
// MarkerLines compares markers 0 and 1 once this many are set, and PlaceMarker replaces the last
// one, so a larger value needs changes in both.
constexpr int kMaxMarkers = 2;
// One key step: the zoom of one wheel notch, a pan of a tenth of the span.
constexpr int kKeyZoomDelta = 120;
// The zoom keys have no wheel position to pass, so they give the middle of this nominal range, 500
// of 1000.
constexpr int kKeyZoomRange = 1000;
constexpr double kPanFraction = 0.1;

} // namespace

// The overlay is a child of the plot, so it shares the plot's coordinates and is drawn above it.
// The control must already have its plot and both axis models, as all of them are used here.
TarnSpectrumOverlay::TarnSpectrumOverlay(TarnSpectrumControl *control)
    : QWidget(control->SpectrumView()), control(control)
{
    // Mouse events pass through to the plot, where the event filter sees them first and the plot's
    // own handling still follows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    TarnSpectrumView *plot = control->SpectrumView();
    setGeometry(plot->rect());
    // Without tracking, Qt reports moves only while a button is held, and the readout would not
    // follow a free pointer.
    plot->setMouseTracking(true);
    plot->installEventFilter(this);
    control->installEventFilter(this);
    // A change on either axis moves the markers on screen, so both ask for a repaint.
    connect(control->AxisDataX(), SIGNAL(sig_Update()), this, SLOT(update()));
    connect(control->AxisDataY(), SIGNAL(sig_Update()), this, SLOT(update()));
    // A child made after its parent is already visible stays hidden until it is shown explicitly.
    show();
}

// Reaches the plot through the control, so both must still exist; the control's destructor deletes
// the overlay first for this reason.
TarnSpectrumOverlay::~TarnSpectrumOverlay()
{
    control->SpectrumView()->setMouseTracking(false);
}

// The callback receives '[' or ']' together with userData. While it is null, HandleKey leaves both
// bracket keys unhandled.
void TarnSpectrumOverlay::SetKeyCallback(KeyCallback callback, void *userData)
{
    keyCallback = callback;
    keyUserData = userData;
}

// Column 1 stands for the low end of the shown range, and w - 1 steps cover the span. With 0 to
// 100 shown on 101 pixels, a step is 1 and x = 11 gives 10.
double TarnSpectrumOverlay::FrequencyAtX(int x) const
{
    const TarnAxisData *axis = control->AxisDataX();
    const int w = control->SpectrumView()->width();
    return axis->ShowMin() + (x - 1) * ((axis->ShowMax() - axis->ShowMin()) / (w - 1));
}

// The inverse of FrequencyAtX, with the same offset of one column: in that example a frequency of
// 10 returns to x = 11.
int TarnSpectrumOverlay::XOfFrequency(double frequency) const
{
    const TarnAxisData *axis = control->AxisDataX();
    const int w = control->SpectrumView()->width();
    return truncToInt((frequency - axis->ShowMin()) / ((axis->ShowMax() - axis->ShowMin()) / (w - 1))) + 1;
}

// Levels grow upwards while y grows downwards: the lowest shown level maps to h and the highest to
// 1. With 0 to 50 shown on 101 pixels, level 25 gives 100 - 50 + 1 = 51.
int TarnSpectrumOverlay::YOfLevel(double level) const
{
    const TarnAxisData *axis = control->AxisDataY();
    const int h = control->SpectrumView()->height();
    return truncToInt((h - 1) - (level - axis->ShowMin()) / ((axis->ShowMax() - axis->ShowMin()) / (h - 1))) + 1;
}

// Returns the nearest bin, or -1 without a spectrum, a positive range or a finite frequency.
// Anything else is clamped to an existing bin: with 1000 bins over 100 Hz, 50.04 gives 500, and
// 100 gives 1000, clamped to 999.
int TarnSpectrumOverlay::BinAt(double frequency) const
{
    const int count = control->SpectrumView()->SpectrumCount();
    const double rangeMax = control->AxisDataX()->RangeMax();
    if (count <= 0 || !(rangeMax > 0.0) || !std::isfinite(frequency))
        return -1;
    const double bin = std::round(frequency / rangeMax * count);
    return static_cast<int>(std::clamp(bin, 0.0, static_cast<double>(count - 1)));
}

// Divides by the bin count, so callers make sure first that there is a spectrum.
double TarnSpectrumOverlay::FrequencyOfBin(int bin) const
{
    const int count = control->SpectrumView()->SpectrumCount();
    return static_cast<double>(bin) / count * control->AxisDataX()->RangeMax();
}

QString TarnSpectrumOverlay::FrequencyText(double frequency, double resolution) const
{
    const TarnAxisData *axis = control->AxisDataX();
    const TarnFrequencyScale scale(axis->ShowMax() - axis->ShowMin(), resolution);
    // Frequencies inside the overlay count from the start of the band; the axis origin is added
    // only here, for display.
    return scale.TextWithUnit(control->BottomAxis()->Origin() + frequency);
}

// Takes the strongest bin within kPeakReach pixels of the frequency, then climbs to the local top.
// Returns false, leaving the markers alone, when BinAt finds no bin.
bool TarnSpectrumOverlay::PlaceMarker(double frequency)
{
    const TarnSpectrumView *plot = control->SpectrumView();
    const float *levels = plot->Spectrum();
    const int count = plot->SpectrumCount();
    const int centre = BinAt(frequency);
    if (centre < 0)
        return false;
    const TarnAxisData *axis = control->AxisDataX();
    // Converts the reach from pixels to Hz at the current zoom, so zooming in narrows the search.
    // The lower bound of 1 avoids dividing by zero on a plot one pixel wide.
    const double reach = kPeakReach * (axis->ShowMax() - axis->ShowMin()) / std::max(plot->width() - 1, 1);
    const int from = std::max(BinAt(frequency - reach), 0);
    const int to = std::max(BinAt(frequency + reach), centre);
    int best = centre;
    for (int b = from; b <= to; ++b)
        if (levels[b] > levels[best] || std::isnan(levels[best]))
            best = b;
    // Uphill to the top of the peak the window reached into.
    for (;;) {
        // Each step needs a strictly higher level, so the climb ends on flat tops and cannot swing
        // back and forth. If the window stops at 7 in the levels 3, 7, 9, 4, the marker moves on
        // to 9.
        if (best + 1 < count && levels[best + 1] > levels[best])
            ++best;
        else if (best > 0 && levels[best - 1] > levels[best])
            --best;
        else
            break;
    }
    // The first marker stays as the reference and the second gives way: placing 10, 20 and then 30
    // leaves 10 and 30.
    if (markers.size() >= kMaxMarkers)
        markers.resize(kMaxMarkers - 1);
    markers.append(FrequencyOfBin(best));
    update();
    return true;
}

void TarnSpectrumOverlay::ClearMarkers()
{
    markers.clear();
    update();
}

QStringList TarnSpectrumOverlay::MarkerLines() const
{
    QStringList lines;
    const TarnSpectrumView *plot = control->SpectrumView();
    const int count = plot->SpectrumCount();
    if (count <= 0)
        return lines;
    const double binWidth = control->AxisDataX()->RangeMax() / count;
    QVector<float> levels;
    for (int i = 0; i < markers.size(); ++i) {
        const float level = plot->Spectrum()[BinAt(markers[i])];
        levels.append(level);
        lines.append(QStringLiteral("M%1  %2  %3 dB")
                         .arg(i + 1)
                         .arg(FrequencyText(markers[i], binWidth))
                         .arg(QString::number(level, 'f', 1)));
    }
    if (markers.size() == kMaxMarkers) {
        const double delta = markers[1] - markers[0];
        // The difference itself takes the place of the shown span for this scale, and no origin is
        // added because it cancels out. Only a plus sign has to be written by hand, as negative
        // numbers bring their own.
        const TarnFrequencyScale scale(delta, binWidth);
        lines.append(QStringLiteral("\u0394  %1%2  %3%4 dB")
                         .arg(delta > 0.0 ? QStringLiteral("+") : QString())
                         .arg(scale.TextWithUnit(delta))
                         .arg(levels[1] >= levels[0] ? QStringLiteral("+") : QString())
                         .arg(QString::number(static_cast<double>(levels[1]) - levels[0], 'f', 1)));
    }
    return lines;
}

QString TarnSpectrumOverlay::ReadoutAt(const QPoint &pos) const
{
    const TarnSpectrumView *plot = control->SpectrumView();
    // Row 0 and column 0 lie outside the mapping, which starts at 1. Passing this test also means
    // the width is at least 2, so the division below cannot be by zero.
    if (pos.x() < 1 || pos.y() < 1 || pos.x() >= plot->width() || pos.y() >= plot->height())
        return QString();
    const TarnAxisData *axis = control->AxisDataX();
    const double frequency = FrequencyAtX(pos.x());
    const int bin = BinAt(frequency);
    const double perColumn = (axis->ShowMax() - axis->ShowMin()) / (plot->width() - 1);
    QString text = FrequencyText(frequency, perColumn);
    // BinAt clamps to the edge bins, so without the range test a pointer beyond the band would
    // show an edge bin's level.
    if (bin >= 0 && frequency >= axis->RangeMin() && frequency <= axis->RangeMax())
        text += QStringLiteral("   ") + QString::number(plot->Spectrum()[bin], 'f', 1) + QStringLiteral(" dB");
    return text;
}

void TarnSpectrumOverlay::UpdateReadout(const QPoint &pos)
{
    pointer = pos;
    pointerInside = true;
    readoutText = ReadoutAt(pos);
    update();
}

// Shortens the shift at a limit instead of cutting the range, so the span is kept. In a range of 0
// to 100, showing 47 to 97 and panning by 0.1 cuts the shift from 5 to 3 and ends at 50 to 100.
void TarnSpectrumOverlay::PanFrequencies(double fraction)
{
    TarnAxisData *axis = control->AxisDataX();
    const double lo = axis->ShowMin();
    const double hi = axis->ShowMax();
    double shift = (hi - lo) * fraction;
    if (hi + shift > axis->RangeMax())
        shift = axis->RangeMax() - hi;
    if (lo + shift < axis->RangeMin())
        shift = axis->RangeMin() - lo;
    axis->SetShowRange(lo + shift, hi + shift);
}

// Differs from PanFrequencies when the shown levels already reach past a limit: the shift then
// becomes 0, so the key does not make the view jump back.
void TarnSpectrumOverlay::MoveLevels(double fraction)
{
    TarnAxisData *axis = control->AxisDataY();
    const double lo = axis->ShowMin();
    const double hi = axis->ShowMax();
    double shift = (hi - lo) * fraction;
    if (hi + shift > axis->RangeMax())
        shift = std::max(axis->RangeMax() - hi, 0.0);
    if (lo + shift < axis->RangeMin())
        shift = std::min(axis->RangeMin() - lo, 0.0);
    axis->SetShowRange(lo + shift, hi + shift);
}

// True means the key was used, and eventFilter then stops it; false lets the control handle it as
// usual.
bool TarnSpectrumOverlay::HandleKey(QKeyEvent *event)
{
    TarnSpectrumView *plot = control->SpectrumView();
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Home:
        control->ResetZoom();
        return true;
    case Qt::Key_0:
        if (!ctrl)
            return false;
        control->ResetZoom();
        return true;
    case Qt::Key_Plus:
    // Where plus and equals share a key, this makes zooming in work without Shift.
    case Qt::Key_Equal:
        control->BottomAxis()->sts_ReBuildWheelEventValue(kKeyZoomDelta, kKeyZoomRange, kKeyZoomRange / 2);
        return true;
    case Qt::Key_Minus:
        control->BottomAxis()->sts_ReBuildWheelEventValue(-kKeyZoomDelta, kKeyZoomRange, kKeyZoomRange / 2);
        return true;
    case Qt::Key_Left:
        PanFrequencies(-kPanFraction);
        return true;
    case Qt::Key_Right:
        PanFrequencies(kPanFraction);
        return true;
    case Qt::Key_Up:
        MoveLevels(kPanFraction);
        return true;
    case Qt::Key_Down:
        MoveLevels(-kPanFraction);
        return true;
    case Qt::Key_M: {
        // At the pointer while it is over the plot, else the middle of the shown band.
        const TarnAxisData *axis = control->AxisDataX();
        PlaceMarker(pointerInside ? FrequencyAtX(pointer.x()) : (axis->ShowMin() + axis->ShowMax()) / 2);
        return true;
    }
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
        ClearMarkers();
        return true;
    case Qt::Key_H:
        if (plot->HoldCount() == 0)
            return false;
        plot->SetHoldShown(!plot->HoldShown());
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        if (keyCallback == nullptr)
            return false;
        keyCallback(key == Qt::Key_BracketLeft ? '[' : ']', keyUserData);
        return true;
    default:
        return false;
    }
}

bool TarnSpectrumOverlay::eventFilter(QObject *watched, QEvent *event)
{
    TarnSpectrumView *plot = control->SpectrumView();
    // Keys are caught at the control, because Qt passes a key press the plot does not accept on to
    // its parent.
    if (watched == control) {
        if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
    if (watched != plot)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        setGeometry(plot->rect());
        break;
    case QEvent::MouseMove:
        UpdateReadout(static_cast<QMouseEvent *>(event)->pos());
        break;
    case QEvent::Leave:
        pointerInside = false;
        readoutText.clear();
        update();
        break;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A click also selects, as the plot does; and it takes the keys,
        // inside a host's window too.
        if (mouse->button() == Qt::LeftButton) {
            // Qt sends an ordinary press before a double click, so the markers are saved first to
            // let the double click undo this placement.
            markersBeforePress = markers;
            PlaceMarker(FrequencyAtX(mouse->pos().x()));
            if (QWidget *top = plot->window())
                top->activateWindow();
            plot->setFocus(Qt::MouseFocusReason);
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // The press that began the double click placed no marker after all.
        markers = markersBeforePress;
        control->ResetZoom();
        update();
        // Stopping the event here keeps the double click from the plot's own handler.
        return true;
    default:
        break;
    }
    return false;
}

void TarnSpectrumOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont font = painter.font();
    font.setPointSize(kPointSize);
    painter.setFont(font);
    const QFontMetrics metrics(font);

    const TarnSpectrumView *plot = control->SpectrumView();
    const int count = plot->SpectrumCount();
    for (int i = 0; i < markers.size() && count > 0; ++i) {
        const int bin = BinAt(markers[i]);
        const int x = XOfFrequency(FrequencyOfBin(bin));
        const int y = YOfLevel(plot->Spectrum()[bin]);
        // A marker outside the shown band is not drawn, but MarkerLines still lists its values.
        if (x < 0 || x > width())
            continue;
        // Keeps the tip on the plot when the level is out of view: at height 200, y = -40 puts it
        // at 8 and y = 300 at 198.
        const int top = std::clamp(y, kMarkerSize * 2, height()) - 2;
        const QPoint tip(x, top);
        const QPoint triangle[] = {tip, tip + QPoint(-kMarkerSize, -kMarkerSize * 2),
                                   tip + QPoint(kMarkerSize, -kMarkerSize * 2)};
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMarkerColour);
        painter.drawPolygon(triangle, 3);
        painter.setPen(kMarkerColour);
        painter.drawText(x + kMarkerSize + 1, top - kMarkerSize, QString::number(i + 1));
    }

    // The readout at the top left, the markers' values at the top right.
    painter.setBrush(Qt::NoBrush);
    if (!readoutText.isEmpty()) {
        const QRect box(kMargin, kMargin, metrics.horizontalAdvance(readoutText) + 2 * kMargin,
                        metrics.height() + kMargin);
        painter.fillRect(box, kReadoutBackground);
        painter.setPen(kReadoutText);
        painter.drawText(box, Qt::AlignCenter, readoutText);
    }
    const QStringList lines = MarkerLines();
    if (!lines.isEmpty()) {
        int widest = 0;
        for (const QString &line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The box ends kMargin from the right edge: with width 600 and text 150 wide, it starts at
        // 438 and spans 158, up to 596.
        const QRect box(width() - widest - 3 * kMargin, kMargin, widest + 2 * kMargin,
                        metrics.height() * lines.size() + kMargin);
        painter.fillRect(box, kReadoutBackground);
        painter.setPen(kMarkerColour);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QRect(box.left() + kMargin, box.top() + kMargin / 2 + i * metrics.height(), widest,
                                   metrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}
