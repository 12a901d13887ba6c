#include "view/TarnSpectrumView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QWheelEvent>

#include "view/TarnAxisData.h"
#include "view/TarnLevelScale.h"
#include "view/TarnSignalResults.h"
#include "view/TarnTickStep.h"
#include "view/TarnTruncToInt.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TARN_VIEW_SSE2 1
#endif

namespace {

const QColor kTraceColor(49, 195, 255, 255);
// The hold trace: the trace's hue at about 40 % of its brightness, opaque, so
// that it reads as the background of the live trace.
const QColor kHoldColor(20, 78, 102, 255);
const QColor kGridLineColor(224, 224, 224, 96);
const QColor kSignalFill(255, 255, 255, 63);
const QColor kSelectedSignalFill(255, 255, 255, 128);

// Above this many bins per pixel column the trace becomes one min/max line per column.
constexpr double kMaxBinsPerColumnForPolyline = 2.5;
// The level grid aims at one line per this many pixel rows.
constexpr double kLevelStepPixels = 50.0;
// Columns beyond the layer that a clamped coordinate may keep: far enough that
// no pen (at most 2 pixels wide) reaches back into the layer.
constexpr int kOffLayerMargin = 8;
// Extra grid iterations allowed beyond one per layer row; well-defined level
// ranges need fewer than a tenth of the rows, the bound only stops runaway ranges.
constexpr int kGridLineSlack = 8;

int clampToLayer(int value, int layerLength)
{
    return std::clamp(value, -kOffLayerMargin, layerLength + kOffLayerMargin);
}

struct LevelSpan
{
    float lowest;
    float highest;
};

// Running minimum and maximum from the first value on: the minimum is replaced
// unless the new value is greater, the maximum only by a greater value, so a
// NaN becomes the minimum until the next value and the maximum only when first.
LevelSpan orderedMinMax(const float *values, int count)
{
    float lowest = values[0];
    float highest = values[0];
    for (int i = 1; i < count; ++i) {
        const float v = values[i];
        if (!(v > lowest))
            lowest = v;
        if (v > highest)
            highest = v;
    }
    return {lowest, highest};
}

// Same result as orderedMinMax. Without NaN the order of the comparisons cannot
// change the result (the two zeros map to the same row), so the values are
// scanned four lanes at a time; a column holding a NaN takes the ordered loop.
LevelSpan columnMinMax(const float *values, int count)
{
#ifdef TARN_VIEW_SSE2
    if (count >= 8) {
        __m128 lo0 = _mm_loadu_ps(values);
        __m128 lo1 = _mm_loadu_ps(values + 4);
        __m128 hi0 = lo0;
        __m128 hi1 = lo1;
        __m128 unordered = _mm_cmpunord_ps(lo0, lo1);
        int i = 8;
        for (; i + 8 <= count; i += 8) {
            const __m128 a = _mm_loadu_ps(values + i);
            const __m128 b = _mm_loadu_ps(values + i + 4);
            lo0 = _mm_min_ps(lo0, a);
            hi0 = _mm_max_ps(hi0, a);
            lo1 = _mm_min_ps(lo1, b);
            hi1 = _mm_max_ps(hi1, b);
            unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(a, b));
        }
        if (_mm_movemask_ps(unordered) != 0)
            return orderedMinMax(values, count);
        alignas(16) float lanesLo[4];
        alignas(16) float lanesHi[4];
        _mm_store_ps(lanesLo, _mm_min_ps(lo0, lo1));
        _mm_store_ps(lanesHi, _mm_max_ps(hi0, hi1));
        float lowest = lanesLo[0];
        float highest = lanesHi[0];
        for (int lane = 1; lane < 4; ++lane) {
            lowest = std::min(lowest, lanesLo[lane]);
            highest = std::max(highest, lanesHi[lane]);
        }
        for (; i < count; ++i) {
            const float v = values[i];
            if (std::isnan(v))
                return orderedMinMax(values, count);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        return {lowest, highest};
    }
#endif
    return orderedMinMax(values, count);
}

// First offset i in [0, visible] whose column trunc(i / k) is at least column;
// the guess from the product is corrected with the very division that assigns
// bins to columns, so the split is exactly that of trunc(i / k).
int columnStart(int column, double k, int visible)
{
    const double guess = std::ceil(column * k);
    int i = guess >= visible ? visible : (guess <= 0.0 ? 0 : static_cast<int>(guess));
    while (i > 0 && (i - 1) / k >= column)
        --i;
    while (i < visible && i / k < column)
        ++i;
    return i;
}

} // namespace

TarnSpectrumView::TarnSpectrumView(QWidget *parent) : QWidget(parent), traceColor(kTraceColor) {}

TarnSpectrumView::~TarnSpectrumView() = default;

void TarnSpectrumView::SetAxisData(TarnAxisData *data)
{
    axisDataX = data;
    connect(axisDataX, SIGNAL(sig_Update()), this, SLOT(UpView()));
}

void TarnSpectrumView::SetLevelAxisData(TarnAxisData *data)
{
    axisDataY = data;
    connect(axisDataY, SIGNAL(sig_Update()), this, SLOT(UpView()));
}

void TarnSpectrumView::SetSignalResults(TarnSignalResults *results)
{
    signalResults = results;
    connect(signalResults, SIGNAL(sig_RectAreaChanged()), this, SLOT(UpSignalsView()));
}

void TarnSpectrumView::SetSpectrum(const float *values, int count)
{
    if (count < 0 || values == nullptr)
        count = 0;
    if (count != spectrumCount) {
        spectrum.reset();
        spectrumCount = 0;
        spectrum.reset(new (std::nothrow) float[static_cast<size_t>(count)]);
        // Out of memory: keep an empty spectrum rather than throw into the host.
        if (spectrum)
            spectrumCount = count;
    }
    if (spectrumCount != 0)
        std::memcpy(spectrum.get(), values, sizeof(float) * static_cast<size_t>(spectrumCount));
    if (holdCount != 0) {
        holdSpectrum.reset();
        holdCount = 0;
        RebuildHoldLayer();
    }
    RebuildTraceLayer();
    update();
}

bool TarnSpectrumView::SetHoldTrace(const float *values, int count)
{
    const bool remove = values == nullptr || count <= 0;
    if (!remove && count != spectrumCount)
        return false;
    bool stored = true;
    if (remove) {
        holdSpectrum.reset();
        holdCount = 0;
    } else {
        if (count != holdCount) {
            holdSpectrum.reset(new (std::nothrow) float[static_cast<size_t>(count)]);
            // Out of memory: no hold trace rather than a throw into the host.
            holdCount = holdSpectrum ? count : 0;
            stored = holdCount != 0;
        }
        if (stored)
            std::memcpy(holdSpectrum.get(), values, sizeof(float) * static_cast<size_t>(holdCount));
    }
    RebuildHoldLayer();
    update();
    return stored;
}

void TarnSpectrumView::SetHoldShown(bool shown)
{
    holdShown = shown;
    update();
}

void TarnSpectrumView::SetRoundLevels(bool on)
{
    roundLevels = on;
    update();
}

void TarnSpectrumView::UpView()
{
    RebuildHoldLayer();
    RebuildTraceLayer();
    RebuildSignalLayer();
    UpdateGridLayer();
    update();
}

void TarnSpectrumView::UpSignalsView()
{
    RebuildSignalLayer();
    update();
}

void TarnSpectrumView::resizeEvent(QResizeEvent *)
{
    UpView();
}

void TarnSpectrumView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    UpdateGridLayer();
    // Layers start at (1, 1): the top row and left column stay background.
    if (!gridLayer.isNull())
        painter.drawPixmap(1, 1, gridLayer);
    if (!signalLayer.isNull())
        painter.drawPixmap(1, 1, signalLayer);
    if (!holdLayer.isNull() && holdShown)
        painter.drawPixmap(1, 1, holdLayer);
    if (!traceLayer.isNull())
        painter.drawPixmap(1, 1, traceLayer);
}

void TarnSpectrumView::ResetLayer(QPixmap &layer, const QColor &fill) const
{
    // A layer of the current size is refilled in place rather than reallocated:
    // the picture is that of a new pixmap, without a fresh 8 MB allocation
    // per rebuild at full-HD sizes.
    const QSize size(width() - 1, height() - 1);
    if (layer.isNull() || layer.size() != size)
        layer = QPixmap(size);
    if (!layer.isNull())
        layer.fill(fill);
}

int TarnSpectrumView::LevelToY(double level) const
{
    const int h = height();
    const double dbPerRow = (axisDataY->ShowMax() - axisDataY->ShowMin()) / (h - 1);
    return truncToInt((h - 1) - (level - axisDataY->ShowMin()) / dbPerRow);
}

bool TarnSpectrumView::TraceRangeUsable() const
{
    // The bins cover [0, RangeMax]; only a shown range inside it maps onto them.
    // Every comparison fails for NaN.
    const double rangeMax = axisDataX->RangeMax();
    const double showMin = axisDataX->ShowMin();
    const double showMax = axisDataX->ShowMax();
    return axisDataX->RangeMin() == 0.0 && rangeMax > 0.0 && std::isfinite(rangeMax)
        && showMin >= 0.0 && showMin <= rangeMax && showMax >= 0.0 && showMax <= rangeMax;
}

void TarnSpectrumView::RebuildTraceLayer()
{
    RebuildRaster(traceRaster, traceLayer, spectrum.get(), spectrumCount, traceColor);
}

void TarnSpectrumView::RebuildHoldLayer()
{
    if (holdCount == 0) {
        // No hold trace: no layer and no raster, and nothing more to paint.
        holdLayer = QPixmap();
        holdRaster = TraceRaster();
        return;
    }
    RebuildRaster(holdRaster, holdLayer, holdSpectrum.get(), holdCount, kHoldColor);
}

void TarnSpectrumView::RebuildRaster(TraceRaster &raster, QPixmap &layer, const float *values, int count,
                                     const QColor &color)
{
    // The trace is drawn into the raster's image, which the layer then shares.
    // Dropping the layer first leaves the image unshared, so drawing reuses its
    // memory instead of copying or reallocating 8 MB per rebuild at full-HD sizes.
    layer = QPixmap();
    QImage &image = raster.image;
    const QSize size(width() - 1, height() - 1);
    if (size.width() <= 0 || size.height() <= 0) {
        image = QImage();
        return;
    }
    if (image.size() != size) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return;
        image.fill(Qt::transparent);
    } else {
        // Only the rows that the last trace inked need clearing: transparent
        // premultiplied pixels are all-zero words.
        const int bottom = std::min(raster.inkBottom, image.height() - 1);
        for (int y = std::max(raster.inkTop, 0); y <= bottom; ++y)
            std::memset(image.scanLine(y), 0, static_cast<size_t>(image.width()) * sizeof(quint32));
    }
    raster.inkTop = 0;
    raster.inkBottom = -1;
    DrawTrace(raster, values, count, color);
    layer = QPixmap::fromImage(image);
}

void TarnSpectrumView::DrawTrace(TraceRaster &raster, const float *values, int count, const QColor &color)
{
    if (count == 0 || axisDataX == nullptr || axisDataY == nullptr || !TraceRangeUsable())
        return;

    const double n = count;
    const double r = n / axisDataX->RangeMax();
    const double firstBin = std::trunc(axisDataX->ShowMin() * r);
    const double endBin = std::trunc(axisDataX->ShowMax() * r);
    // A RangeMax so small that r overflows would count bins that do not exist.
    if (!(firstBin >= 0.0 && firstBin <= n && endBin >= 0.0 && endBin <= n))
        return;
    const int first = static_cast<int>(firstBin);
    const int visible = static_cast<int>(endBin) - first;

    if (visible > (width() - 1) * kMaxBinsPerColumnForPolyline) {
        DrawMinMaxColumns(raster, values + first, visible, color);
    } else {
        QPainter painter(&raster.image);
        painter.setPen(QPen(color, 1));
        DrawPolyline(painter, values, count);
        raster.inkTop = 0;
        raster.inkBottom = raster.image.height() - 1;
    }
}

void TarnSpectrumView::DrawMinMaxColumns(TraceRaster &raster, const float *bins, int visible, const QColor &color)
{
    QImage &image = raster.image;
    int &inkTop = raster.inkTop;
    int &inkBottom = raster.inkBottom;
    const int cols = image.width();
    const int lastRow = image.height() - 1;
    const double k = static_cast<double>(visible) / cols;
    uchar *const pixels = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // A pen over the transparent layer leaves its own premultiplied colour.
    const quint32 ink = qPremultiply(color.rgba());

    // A one-pixel pen's vertical line from y(minimum) to y(maximum) covers the
    // rows between the two, both included, each painted once over transparency:
    // writing the pixels gives the picture that QPainter::drawLines() gives
    // for all columns at once, where Qt's stroker would take microseconds per line.
    int start = 0;
    for (int c = 0; c < cols; ++c) {
        const int end = columnStart(c + 1, k, visible);
        // More than 2.5 bins per column give every column at least two.
        if (end <= start)
            continue;
        const LevelSpan span = columnMinMax(bins + start, end - start);
        start = end;
        const int y1 = LevelToY(span.lowest);
        const int y2 = LevelToY(span.highest);
        const int top = std::max(std::min(y1, y2), 0);
        const int bottom = std::min(std::max(y1, y2), lastRow);
        if (top > bottom)
            continue;
        if (inkTop > inkBottom) {
            inkTop = top;
            inkBottom = bottom;
        } else {
            inkTop = std::min(inkTop, top);
            inkBottom = std::max(inkBottom, bottom);
        }
        uchar *row = pixels + top * stride + c * static_cast<qsizetype>(sizeof(quint32));
        for (int y = top; y <= bottom; ++y, row += stride)
            *reinterpret_cast<quint32 *>(row) = ink;
    }
}

void TarnSpectrumView::DrawPolyline(QPainter &painter, const float *values, int count)
{
    const double n = count;
    const double rangeMax = axisDataX->RangeMax();
    const double showMin = axisDataX->ShowMin();
    const double binWidth = rangeMax / n;
    const long long firstBin = truncToInt(showMin / binWidth);
    const long long lastBin = truncToInt(axisDataX->ShowMax() / binWidth);
    // One bin past the right edge where the data has it.
    long long endBin = lastBin;
    if (lastBin + 2 < count)
        endBin = lastBin + 2;
    else if (lastBin + 1 < count)
        endBin = lastBin + 1;
    // Inside the usable range these bounds hold already; they keep every read in the copy.
    const long long from = std::max(firstBin, 0LL);
    const long long to = std::min(endBin, static_cast<long long>(count));
    if (from >= to)
        return;

    const double hzPerColumn = (axisDataX->ShowMax() - showMin) / (width() - 1);
    QPainterPath path;
    for (long long b = from; b < to; ++b) {
        const QPointF point(truncToInt((b / n * rangeMax - showMin) / hzPerColumn),
                            LevelToY(values[static_cast<size_t>(b)]));
        if (b == from)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    painter.drawPath(path);
}

void TarnSpectrumView::UpdateGridLayer()
{
    GridInputs now;
    now.valid = true;
    now.width = width();
    now.height = height();
    now.axis = axisDataY;
    now.roundLevels = roundLevels;
    if (axisDataY != nullptr) {
        now.showMin = axisDataY->ShowMin();
        now.showMax = axisDataY->ShowMax();
        now.rangeMin = axisDataY->RangeMin();
    }
    // Bitwise, so that a NaN bound counts as unchanged too.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const GridInputs &was = gridInputs;
    if (was.valid && was.width == now.width && was.height == now.height && was.axis == now.axis
        && was.roundLevels == now.roundLevels
        && same(was.showMin, now.showMin) && same(was.showMax, now.showMax) && same(was.rangeMin, now.rangeMin))
        return;
    RebuildGridLayer();
    gridInputs = now;
}

void TarnSpectrumView::RebuildGridLayer()
{
    ResetLayer(gridLayer, Qt::black);
    if (gridLayer.isNull() || axisDataY == nullptr)
        return;

    const int w = width();
    const int h = height();
    const double showMin = axisDataY->ShowMin();
    const double showMax = axisDataY->ShowMax();
    const double rangeMin = axisDataY->RangeMin();
    const double dbPerRow = (showMax - showMin) / (h - 1);
    const int step = std::max(1, roundTickStep(truncToInt(dbPerRow * kLevelStepPixels)));

    // Levels RangeMin + k * step, from the k nearest to the shown lower bound.
    // Whole numbers are kept in double so that no level range can overflow them;
    // within the int range every value equals the integer computation.
    double level = std::trunc(std::trunc((showMin - rangeMin) / step + 0.5) * step + rangeMin);

    QPainter painter(&gridLayer);
    painter.setPen(QPen(QBrush(kGridLineColor, Qt::SolidPattern), 1.0, Qt::DashDotDotLine,
                        Qt::SquareCap, Qt::BevelJoin));
    const int maxLines = h + kGridLineSlack;
    if (roundLevels) {
        // The level axis's round ticks, over the rows the axis spans.
        const TarnLevelScale scale(showMin, showMax, h - 1);
        for (int line = 0; scale.HasTicks() && line < maxLines; ++line) {
            const double round = scale.FirstTick() + line * scale.Step();
            if (!(showMax > round))
                break;
            const int y = truncToInt((h - 1) - (round - showMin) / dbPerRow) - 1;
            painter.drawLine(1, y, w, y);
        }
        return;
    }
    for (int line = 0; line < maxLines && showMax > level; ++line, level += step) {
        const long long y = static_cast<long long>(truncToInt((h - 1) - (level - showMin) / dbPerRow)) - 1;
        // Lines off the layer would draw nothing; skipping them keeps coordinates small.
        if (y >= -1 && y <= h - 1)
            painter.drawLine(1, static_cast<int>(y), w, static_cast<int>(y));
    }
}

void TarnSpectrumView::RebuildSignalLayer()
{
    if (signalResults == nullptr)
        return;
    const QList<TarnSignalResults::RectArea> areas = signalResults->RectAreas();
    if (areas.isEmpty()) {
        signalLayer = QPixmap();
        return;
    }
    ResetLayer(signalLayer, Qt::transparent);
    if (signalLayer.isNull() || axisDataX == nullptr)
        return;

    const int w = width();
    const int h = height();
    const double showMin = axisDataX->ShowMin();
    const double hzPerColumn = (axisDataX->ShowMax() - showMin) / (w - 1);
    const int selected = signalResults->CurrentIndex();
    const QPen selectedPen(QBrush(Qt::green, Qt::SolidPattern), 2.0, Qt::SolidLine, Qt::SquareCap,
                           Qt::BevelJoin);
    const QPen pen(QBrush(Qt::green, Qt::SolidPattern), 1);

    QPainter painter(&signalLayer);
    for (int i = 0; i < areas.size(); ++i) {
        const int x1 = truncToInt((areas[i].first - showMin) / hzPerColumn);
        const int x2 = truncToInt((areas[i].second - showMin) / hzPerColumn);
        if (x1 > w - 1 || x2 < 0)
            continue;
        // From above the top to below the bottom, so only the vertical edges show.
        // Far-off edges are pulled in to the margin, where no pixel changes.
        const QRect rect(QPoint(clampToLayer(x1, w - 1), -1), QPoint(clampToLayer(x2, w - 1), h));
        const bool isSelected = i == selected;
        painter.setPen(isSelected ? selectedPen : pen);
        painter.drawRects(&rect, 1);
        painter.fillRect(rect, isSelected ? kSelectedSignalFill : kSignalFill);
    }
}

void TarnSpectrumView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton || signalResults == nullptr || axisDataX == nullptr)
        return;
    // Widget coordinates as they are: the layers sit one pixel to the right.
    const double frequency =
        (axisDataX->ShowMax() - axisDataX->ShowMin()) / (width() - 1) * event->x() + axisDataX->ShowMin();
    signalResults->SelectByFrequency(frequency);
}

void TarnSpectrumView::wheelEvent(QWheelEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    const double x = event->position().x();
#else
    const double x = event->posF().x();
#endif
    Q_EMIT SIG_ReBuildWheelEventValue(event->angleDelta().y(), width() - 2, truncToInt(x));
}

void TarnSpectrumView::enterEvent(QEvent *)
{
    setFocus(Qt::OtherFocusReason);
}
