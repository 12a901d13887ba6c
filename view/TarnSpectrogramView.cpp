/*
 * Paints a spectrogram with frequency across and time downwards, takes pan, zoom and level input,
 * and shows the values under the pointer. Most setters end in UpView(), which only marks the frame
 * stale; the next paintEvent() rebuilds an off-screen image from cached tiles, then marks, and the
 * readout goes on top of it. Axis models hold Hz and microseconds while tiles and boxes use Hz and
 * seconds, so conversions sit at that border. Missing tiles are requested while drawing, and each
 * arrival makes the frame stale again. The level range comes from the coarsest tile until the user
 * sets one.
 */
#include "view/TarnSpectrogramView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include "view/TarnAxisData.h"
#include "view/TarnColorMap.h"
#include "view/TarnFrequencyScale.h"
#include "view/TarnSpectrogramSource.h"
#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnTimeAxis.h"

namespace {

constexpr QRgb kBackground = qRgb(0, 0, 0);
// Cells without data show the background.
constexpr QRgb kNanColour = kBackground;
const QColor kSignalColour(49, 195, 255, 220);
const QColor kBurstColour(255, 64, 160);
const QColor kAnnotationColour(255, 255, 255);
const QColor kLabelBackground(0, 0, 0, 150);
const QColor kReadoutBackground(0, 0, 0, 170);
const QColor kReadoutText(240, 240, 240);

// Each wheel step leaves 75% of the span; a step the other way divides by the same number, so the
// two cancel out.
constexpr double kWheelZoomIn = 0.75;
// Smallest shown span in model units (Hz, µs), as on the axes.
constexpr double kMinimumSpan = 5.0;
// Screen coordinates of marks are clamped this far outside the frame.
constexpr double kOffFrameMargin = 8.0;
// Ctrl+wheel steps the level range's width down to this many dB; Shift+wheel
// moves the range by this fraction of its width.
constexpr double kMinimumLevelSpan = 0.5;
constexpr double kLevelShift = 0.05;
constexpr int kLabelPadding = 2;
constexpr int kReadoutMargin = 4;
constexpr int kLabelPointSize = 8;
// Frames beyond this many pixels (8192 x 8192) are not drawn: no screen
// needs them, and their memory would be gigabytes.
constexpr qint64 kMaxFramePixels = qint64(8192) * 8192;

// Keeps edges that lie far away just outside the frame, where they stay invisible but remain small
// numbers: with a length of 800, 1e9 becomes 808 and -5000 becomes -8.
double clampToFrame(double v, int length)
{
    return std::clamp(v, -kOffFrameMargin, length + kOffFrameMargin);
}

// The shown range of a model zoomed by factor around anchor (a fraction of
// the shown span), kept within the full range and above the minimum span.
void zoomAbout(TarnAxisData *axis, double anchor, double factor)
{
    // The value under the anchor stays where it is, as both sides shrink by the same factor.
    // Showing 0..100 with anchor 0.25 and factor 0.75: c is 25, the new range 6.25..81.25, and a
    // quarter of the way into it is 25 again.
    const double lo = axis->ShowMin();
    const double hi = axis->ShowMax();
    const double c = lo + (hi - lo) * anchor;
    double newLo = c - (c - lo) * factor;
    double newHi = c + (hi - c) * factor;
    // Written as a negation so that NaN is refused too. A step that would go below the minimum
    // leaves the range as it was rather than stopping at the minimum.
    if (!(newHi - newLo >= kMinimumSpan))
        return;
    // A range as wide as the full one or wider becomes the full one. This has to be settled first:
    // the shifts below keep the width, and only a narrower range is sure to fit after them.
    const double full = axis->RangeMax() - axis->RangeMin();
    if (newHi - newLo >= full) {
        newLo = axis->RangeMin();
        newHi = axis->RangeMax();
    } else if (newLo < axis->RangeMin()) {
        // Moved, not cut, so the zoom factor holds at the border: -10..60 in a full range of
        // 0..100 becomes 0..70.
        newHi += axis->RangeMin() - newLo;
        newLo = axis->RangeMin();
    } else if (newHi > axis->RangeMax()) {
        newLo -= newHi - axis->RangeMax();
        newHi = axis->RangeMax();
    }
    if (std::isfinite(newLo) && std::isfinite(newHi))
        axis->SetShowRange(newLo, newHi);
}

// [lo, hi] shifted by shift and stopped at the ends of the full range.
void panTo(TarnAxisData *axis, double lo, double hi, double shift)
{
    if (!std::isfinite(shift))
        return;
    // Only the shift is shortened, so the width survives: 60..80 shifted by 30 within 0..100 moves
    // by 20 to 80..100. The lower end is checked last and therefore wins if both ends are
    // exceeded.
    if (hi + shift > axis->RangeMax())
        shift = axis->RangeMax() - hi;
    if (lo + shift < axis->RangeMin())
        shift = axis->RangeMin() - lo;
    axis->SetShowRange(lo + shift, hi + shift);
}

// The value at fraction p of the sorted order (nearest rank), of finite values.
float percentile(std::vector<float> &values, double p)
{
    // Adding 0.5 before the floor rounds to the nearest index: 11 values at p = 0.25 give 2.5 +
    // 0.5, so index 3. The values must not be empty, or size() - 1 wraps around.
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(std::floor(p * static_cast<double>(values.size() - 1) + 0.5)));
    // Only a partial sort, and it reorders the caller's vector. A further call on the same vector
    // still works, because the set of values is unchanged.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

QString frequencyText(double hertz)
{
    // Six decimals of a megahertz resolve single hertz.
    return QString::number(hertz / 1e6, 'f', 6) + QStringLiteral(" MHz");
}

} // namespace

TarnSpectrogramView::TarnSpectrogramView(QWidget *parent) : QWidget(parent)
{
    cache = new TarnSpectrogramTileCache(this);
    connect(cache, SIGNAL(sig_TileArrived()), this, SLOT(sts_TileArrived()));
    // Without tracking, move events come only while a button is held, and the readout could not
    // follow a hovering pointer.
    setMouseTracking(true);
    // Qt no longer clears the widget before painting, so paintEvent() has to cover its whole area
    // on each path.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Deleting the cache joins its worker threads, so this can block until a running computation
// returns. It also takes the cache off the list of children, so QWidget does not delete it again.
TarnSpectrogramView::~TarnSpectrogramView()
{
    // The cache goes first, so that no arriving tile reaches a half-destroyed view.
    delete cache;
    cache = nullptr;
}

// Swaps the axis in one of the two slots and moves the update connection with it. The slots are
// QPointers that turn null when an axis is destroyed elsewhere, which is why the other methods
// test them before use.
void TarnSpectrogramView::BindAxis(QPointer<TarnAxisData> &slot, TarnAxisData *data)
{
    if (slot)
        disconnect(slot, nullptr, this, nullptr);
    slot = data;
    if (slot)
        connect(slot, SIGNAL(sig_Update()), this, SLOT(UpView()));
    UpView();
}

void TarnSpectrogramView::SetFrequencyAxisData(TarnAxisData *data)
{
    BindAxis(frequencyAxis, data);
}

void TarnSpectrogramView::SetTimeAxisData(TarnAxisData *data)
{
    BindAxis(timeAxis, data);
}

TarnAxisData *TarnSpectrogramView::FrequencyAxisData() const
{
    return frequencyAxis;
}

TarnAxisData *TarnSpectrogramView::TimeAxisData() const
{
    return timeAxis;
}

void TarnSpectrogramView::SetSource(std::shared_ptr<const TarnSpectrogramSource> source)
{
    cache->SetSource(std::move(source));
    // Allows one new derivation from the new source's coarsest tile. A range set by hand stays,
    // since automaticLevels is left alone.
    levelsDerived = false;
    UpView();
}

void TarnSpectrogramView::SetStartFrequency(quint64 frequency)
{
    startFrequency = frequency;
    UpView();
}

void TarnSpectrogramView::SetExtended(bool on, double newOrigin)
{
    // Both values affect only the readout, not the pixels of the frame, so a plain repaint is
    // enough and no rebuild is asked for.
    extended = on;
    origin = newOrigin;
    update();
}

void TarnSpectrogramView::SetStartTime(const QDateTime &utc)
{
    // Kept in UTC because the readout's format ends in a literal 'UTC'. An invalid time is stored
    // as a null one, which switches the readout to plain seconds.
    startTime = utc.isValid() ? utc.toUTC() : QDateTime();
    UpView();
}

void TarnSpectrogramView::SetLevelRange(double low, double high)
{
    // Refused before anything changes, so a bad value does not switch the automatic range off
    // either.
    if (!std::isfinite(low) || !std::isfinite(high))
        return;
    if (low > high)
        std::swap(low, high);
    // Set ahead of the comparison below: asking for the very range already shown still pins it
    // against later derivation.
    automaticLevels = false;
    if (low == levelLow && high == levelHigh)
        return;
    levelLow = low;
    levelHigh = high;
    // Outdates the colours of all cached tiles at once without touching them; ColourTile() sees
    // the differing stamp and recolours a tile when it is next drawn.
    ++colourStamp;
    UpView();
    Q_EMIT sig_LevelRangeChanged();
}

// Takes effect at once when the coarsest tile is cached; otherwise the old range stays until that
// tile arrives and sts_TileArrived() derives it.
void TarnSpectrogramView::ResetLevelRange()
{
    automaticLevels = true;
    levelsDerived = false;
    DeriveLevelRange();
}

// Sets the range from two percentiles of the tile that covers the whole recording, so panning and
// zooming do not change the colours. It runs once per source or reset; the signal goes out after
// the new range is in place.
void TarnSpectrogramView::DeriveLevelRange()
{
    if (!automaticLevels || levelsDerived)
        return;
    // A default key is level 0, index 0 in both directions, the tile that DrawTiles() requests
    // first. Find() does not mark it as used by the frame.
    const TarnSpectrogramTile *overview = cache->Find(TarnSpectrogramTileKey());
    if (overview == nullptr)
        return;
    // Set before looking at the values, so a tile without a finite level leaves the range as it is
    // and is not scanned again for each later arrival.
    levelsDerived = true;
    // A copy, since percentile() reorders its input and the tile's levels must keep their row
    // order.
    std::vector<float> finite;
    finite.reserve(overview->levels.size());
    for (const float v : overview->levels)
        if (std::isfinite(v))
            finite.push_back(v);
    if (finite.empty())
        return;
    double low = percentile(finite, kLowPercentile);
    double high = percentile(finite, kHighPercentile);
    // Equal percentiles would leave a range of no width; -90 for both becomes -90.5..-89.5.
    if (!(high > low)) {
        // A flat field shows in the middle of the map.
        low -= 0.5;
        high += 0.5;
    }
    levelLow = low;
    levelHigh = high;
    ++colourStamp;
    UpView();
    Q_EMIT sig_LevelRangeChanged();
}

void TarnSpectrogramView::SetSignals(const QVector<QPair<double, double>> &bands)
{
    signalBands.clear();
    // Bands with a NaN, an infinity or reversed edges are dropped here; one of zero width is kept.
    for (const auto &band : bands)
        if (std::isfinite(band.first) && std::isfinite(band.second) && band.first <= band.second)
            signalBands.append(band);
    UpView();
}

void TarnSpectrogramView::SetBursts(const QVector<TarnSpectrogramBox> &boxes)
{
    bursts.clear();
    for (const TarnSpectrogramBox &box : boxes)
        if (box.IsWellFormed())
            bursts.append(box);
    UpView();
}

void TarnSpectrogramView::SetAnnotations(const QVector<TarnSpectrogramBox> &boxes)
{
    annotations.clear();
    for (const TarnSpectrogramBox &box : boxes)
        if (box.IsWellFormed())
            annotations.append(box);
    UpView();
}

// Cheap to call repeatedly: update() only schedules a paint, so several changes in one pass of the
// event loop usually cost a single rebuild.
void TarnSpectrogramView::UpView()
{
    frameStale = true;
    update();
}

void TarnSpectrogramView::sts_TileArrived()
{
    // Comes first so that the rebuild already uses the derived range. Once a range is derived or
    // set by hand this returns at once.
    DeriveLevelRange();
    UpView();
}

void TarnSpectrogramView::resizeEvent(QResizeEvent *)
{
    UpView();
}

// The guard for everything that divides by the widget's size or by a shown span, and for
// dereferencing the axes. Both ranges must be finite and have a positive width.
bool TarnSpectrogramView::RangesUsable() const
{
    if (!frequencyAxis || !timeAxis || width() <= 0 || height() <= 0)
        return false;
    const double f0 = frequencyAxis->ShowMin();
    const double f1 = frequencyAxis->ShowMax();
    const double t0 = timeAxis->ShowMin();
    const double t1 = timeAxis->ShowMax();
    return std::isfinite(f0) && std::isfinite(f1) && std::isfinite(t0) && std::isfinite(t1) && f1 > f0 && t1 > t0;
}

// The inverse of YOf(). The top edge is the earliest time shown: with 0..2,000,000 µs over 400
// pixels, y = 100 is 500,000 µs, so 0.5 s.
double TarnSpectrogramView::SecondsAt(double y) const
{
    if (!timeAxis || height() <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double t0 = timeAxis->ShowMin();
    return (t0 + (timeAxis->ShowMax() - t0) * y / height()) / TarnTimeAxis::kMicrosecondsPerSecond;
}

double TarnSpectrogramView::FrequencyAt(double x) const
{
    if (!frequencyAxis || width() <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double f0 = frequencyAxis->ShowMin();
    return f0 + (frequencyAxis->ShowMax() - f0) * x / width();
}

// Takes seconds, while the axis holds microseconds. The result may lie far outside the widget, so
// callers clip or clamp it before painting.
double TarnSpectrogramView::YOf(double seconds) const
{
    if (!timeAxis)
        return std::numeric_limits<double>::quiet_NaN();
    const double t0 = timeAxis->ShowMin();
    return (seconds * TarnTimeAxis::kMicrosecondsPerSecond - t0) / (timeAxis->ShowMax() - t0) * height();
}

double TarnSpectrogramView::XOf(double frequency) const
{
    if (!frequencyAxis)
        return std::numeric_limits<double>::quiet_NaN();
    const double f0 = frequencyAxis->ShowMin();
    return (frequency - f0) / (frequencyAxis->ShowMax() - f0) * width();
}

void TarnSpectrogramView::RebuildFrame()
{
    // Cleared on the early returns too: a frame that cannot be drawn is not tried again on each
    // repaint, only after the next UpView().
    frameStale = false;
    const QSize size = this->size();
    // The product is formed in 64 bits so that it cannot overflow. A null frame tells paintEvent()
    // to fill plain background instead.
    if (size.width() <= 0 || size.height() <= 0 || qint64(size.width()) * size.height() > kMaxFramePixels) {
        frame = QImage();
        return;
    }
    if (frame.size() != size)
        frame = QImage(size, QImage::Format_RGB32);
    // Too large to allocate: nothing to draw into.
    if (frame.isNull())
        return;
    // Shows through wherever no tile is drawn, such as before the start or past the end of the
    // recording. It also wipes the previous picture, as the image is reused while the size stays
    // the same.
    frame.fill(kBackground);
    // Needed here as well as in DrawMarks(), which does not run when the ranges are unusable; old
    // labels would otherwise stay listed.
    labelsDrawn.clear();
    if (!RangesUsable())
        return;
    QPainter painter(&frame);
    DrawTiles(painter);
    DrawMarks(painter);
}

// Turns a tile's levels into pixels only when its stamp is out of date, so redrawing during a pan
// reuses the colours.
void TarnSpectrogramView::ColourTile(TarnSpectrogramTile &tile) const
{
    if (tile.colourStamp == colourStamp && !tile.image.isNull())
        return;
    if (tile.image.width() != tile.columns || tile.image.height() != tile.rows)
        tile.image = QImage(tile.columns, tile.rows, QImage::Format_RGB32);
    if (tile.image.isNull())
        return;
    // Each row is written straight into the image, whose 32-bit format matches QRgb. Levels are
    // stored row by row, so row r starts at r * columns.
    const TarnColorMap map(levelLow, levelHigh, kNanColour);
    for (int r = 0; r < tile.rows; ++r)
        map.MapRow(tile.levels.data() + static_cast<size_t>(r) * static_cast<size_t>(tile.columns), tile.columns,
                   reinterpret_cast<QRgb *>(tile.image.scanLine(r)));
    // Stamped last: after a failed allocation the tile still counts as uncoloured and is tried
    // again at the next drawing.
    tile.colourStamp = colourStamp;
}

// Draws the part of a tile given by cells, in units of its rows and columns, over the area from t0
// to t1 seconds and f0 to f1 Hz. The two must describe the same region; for a tile drawn at its
// own level, cells is the whole tile.
void TarnSpectrogramView::DrawTilePart(QPainter &painter, TarnSpectrogramTile &tile, const QRectF &cells, double t0,
                                       double t1, double f0, double f1)
{
    ColourTile(tile);
    if (tile.image.isNull())
        return;
    const double x0 = XOf(f0);
    const double x1 = XOf(f1);
    const double y0 = YOf(t0);
    const double y1 = YOf(t1);
    if (!(x1 > x0 && y1 > y0))
        return;
    // Clipped here rather than by the painter: deep zooms put tile edges far
    // beyond what Qt's fixed-point coordinates hold.
    const double cx0 = std::max(x0, 0.0);
    const double cx1 = std::min(x1, static_cast<double>(width()));
    const double cy0 = std::max(y0, 0.0);
    const double cy1 = std::min(y1, static_cast<double>(height()));
    if (!(cx1 > cx0 && cy1 > cy0))
        return;
    // Cells per pixel, used to cut the source by the same share as the target. With 256 columns
    // over x = -100..412, sx is 0.5: the 100 pixels cut off on the left skip 50 cells, and the
    // remaining 412 pixels take 206.
    const double sx = cells.width() / (x1 - x0);
    const double sy = cells.height() / (y1 - y0);
    const QRectF source(cells.x() + (cx0 - x0) * sx, cells.y() + (cy0 - y0) * sy, (cx1 - cx0) * sx, (cy1 - cy0) * sy);
    painter.drawImage(QRectF(cx0, cy0, cx1 - cx0, cy1 - cy0), tile.image, source);
}

void TarnSpectrogramView::DrawTiles(QPainter &painter)
{
    const TarnSpectrogramTileGrid &grid = cache->Grid();
    if (grid.IsEmpty())
        return;
    // Must come before any Use(): tiles used from here on count as this frame's and are not
    // evicted by tiles arriving before the next frame.
    cache->BeginFrame();
    const double us = TarnTimeAxis::kMicrosecondsPerSecond;
    const double t0 = timeAxis->ShowMin() / us;
    const double t1 = timeAxis->ShowMax() / us;
    const double f0 = frequencyAxis->ShowMin();
    const double f1 = frequencyAxis->ShowMax();
    // Only the part that overlaps the recording needs tiles; the axes may show more than that.
    const double visibleT0 = std::max(t0, 0.0);
    const double visibleT1 = std::min(t1, grid.Duration());
    const double visibleF0 = std::max(f0, 0.0);
    const double visibleF1 = std::min(f1, grid.Span());

    const TarnSpectrogramTileKey overview;
    // The coarsest tile is always wanted, even when nothing of the recording is in view, so
    // CancelExcept() below leaves its computation alone.
    QSet<TarnSpectrogramTileKey> wanted{overview};
    // The overview first: every finer tile falls back on it.
    cache->Request(overview);
    if (visibleT1 > visibleT0 && visibleF1 > visibleF0) {
        // Levels follow from the whole shown span per pixel, not from the clipped part, and are
        // chosen separately for time and frequency.
        const int timeLevel = grid.TimeLevelFor((t1 - t0) / height());
        const int frequencyLevel = grid.FrequencyLevelFor((f1 - f0) / width());
        const qint64 firstRow = grid.TimeIndexAt(timeLevel, visibleT0);
        // The end is exclusive, hence the step to the number just below it. With tiles of 10 s and
        // a view of 0..20 s, 20 would fall into tile 2, which shows nothing; just below 20 is tile
        // 1.
        const qint64 lastRow = grid.TimeIndexAt(timeLevel, std::nextafter(visibleT1, visibleT0));
        const qint64 firstColumn = grid.FrequencyIndexAt(frequencyLevel, visibleF0);
        const qint64 lastColumn = grid.FrequencyIndexAt(frequencyLevel, std::nextafter(visibleF1, visibleF0));
        const double tileDuration = grid.TileDuration(timeLevel);
        const double tileSpan = grid.TileSpan(frequencyLevel);
        for (qint64 i = firstRow; i <= lastRow; ++i) {
            for (qint64 j = firstColumn; j <= lastColumn; ++j) {
                TarnSpectrogramTileKey key{timeLevel, i, frequencyLevel, j};
                wanted.insert(key);
                const double a0 = i * tileDuration;
                const double a1 = (i + 1) * tileDuration;
                const double b0 = j * tileSpan;
                const double b1 = (j + 1) * tileSpan;
                if (TarnSpectrogramTile *tile = cache->Use(key)) {
                    DrawTilePart(painter, *tile, QRectF(0, 0, tile->columns, tile->rows), a0, a1, b0, b1);
                    continue;
                }
                cache->Request(key);
                // Until it arrives, the part of the nearest coarser cached tile.
                TarnSpectrogramTileKey up = key;
                // Both directions go up one level per step until each reaches 0, so time level 3
                // with frequency level 1 tries (2,0), (1,0) and (0,0). Halving the index finds the
                // parent: 5 at level 3 lies in 2 at level 2 and in 1 at level 1.
                while (up.timeLevel > 0 || up.frequencyLevel > 0) {
                    if (up.timeLevel > 0) {
                        --up.timeLevel;
                        up.timeIndex >>= 1;
                    }
                    if (up.frequencyLevel > 0) {
                        --up.frequencyLevel;
                        up.frequencyIndex >>= 1;
                    }
                    TarnSpectrogramTile *coarse = cache->Use(up);
                    if (coarse == nullptr)
                        continue;
                    const double upDuration = grid.TileDuration(up.timeLevel);
                    const double upSpan = grid.TileSpan(up.frequencyLevel);
                    const double upT0 = up.timeIndex * upDuration;
                    const double upF0 = up.frequencyIndex * upSpan;
                    // The missing tile's place within the coarser one, in cells. Time tile 5 of
                    // level 3 inside tile 1 of level 1: it starts a quarter of the way in and is a
                    // quarter as long, so of 256 rows it takes 64 up to 128.
                    const QRectF cells((b0 - upF0) / upSpan * coarse->columns, (a0 - upT0) / upDuration * coarse->rows,
                                       tileSpan / upSpan * coarse->columns, tileDuration / upDuration * coarse->rows);
                    DrawTilePart(painter, *coarse, cells, a0, a1, b0, b1);
                    break;
                }
            }
        }
    }
    // Comes after the loops, once wanted is complete, and drops computations for tiles that have
    // left the view or belong to another zoom level.
    cache->CancelExcept(wanted);
}

void TarnSpectrogramView::DrawMarks(QPainter &painter)
{
    const int w = width();
    const int h = height();
    if (!signalBands.isEmpty()) {
        QPen pen(kSignalColour, 1, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const auto &band : signalBands) {
            const double x0 = XOf(band.first);
            const double x1 = XOf(band.second);
            if (x1 < -kOffFrameMargin || x0 > w + kOffFrameMargin)
                continue;
            // From above the top to below the bottom: only the edges show.
            painter.drawRect(QRectF(QPointF(clampToFrame(x0, w), -2.0), QPointF(clampToFrame(x1, w), h + 1.0)));
        }
    }
    // Gives a box's rectangle in pixels, or false when it has no finite place or lies outside the
    // frame. Clamping puts cut-off edges beyond the border: a box from x = -5000 to 100 is drawn
    // from -8, so no false left edge appears.
    auto boxRect = [&](const TarnSpectrogramBox &box, QRectF &rect) {
        const double x0 = XOf(box.lowFrequency);
        const double x1 = XOf(box.highFrequency);
        const double y0 = YOf(box.startTime);
        const double y1 = YOf(box.endTime);
        if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1)))
            return false;
        if (x1 < -kOffFrameMargin || x0 > w + kOffFrameMargin || y1 < -kOffFrameMargin || y0 > h + kOffFrameMargin)
            return false;
        rect = QRectF(QPointF(clampToFrame(x0, w), clampToFrame(y0, h)), QPointF(clampToFrame(x1, w), clampToFrame(y1, h)));
        return true;
    };
    painter.setBrush(Qt::NoBrush);
    QRectF rect;
    painter.setPen(QPen(kBurstColour, 1));
    for (const TarnSpectrogramBox &box : bursts)
        if (boxRect(box, rect))
            painter.drawRect(rect);

    QFont font = painter.font();
    font.setPointSize(kLabelPointSize);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Labels sit inside their box's top left corner (at the top of the frame
    // when the box starts above it), elided to the box's width, and stacked
    // downwards past labels already placed; one that finds no room inside its
    // box is left out, so that no label overprints another.
    labelsDrawn.clear();
    const QRectF frameRect(0.0, 0.0, w, h);
    for (const TarnSpectrogramBox &box : annotations) {
        if (!boxRect(box, rect))
            continue;
        painter.setPen(QPen(kAnnotationColour, 1));
        painter.drawRect(rect);
        if (box.label.isEmpty())
            continue;
        // The visible part of the box, moved in by one pixel at the top and left to clear the
        // outline.
        const QRectF inside = rect.intersected(frameRect).adjusted(1.0, 1.0, 0.0, 0.0);
        const int room = static_cast<int>(inside.width()) - 2 * kLabelPadding;
        const QString text = metrics.elidedText(box.label, Qt::ElideRight, qMax(room, 0));
        if (text.isEmpty() || room <= 0)
            continue;
        QRectF labelRect(inside.topLeft(), QSizeF(metrics.horizontalAdvance(text) + 2 * kLabelPadding, metrics.height()));
        const auto overlaps = [this](const QRectF &r) {
            return std::any_of(labelsDrawn.begin(), labelsDrawn.end(),
                               [&r](const QPair<QRectF, QString> &p) { return p.first.intersects(r); });
        };
        // Moves down one text height at a time and stops once the bottom is passed, so the loop
        // ends even in a crowded box.
        while (overlaps(labelRect) && labelRect.bottom() <= inside.bottom())
            labelRect.translate(0.0, metrics.height());
        if (overlaps(labelRect) || labelRect.bottom() > inside.bottom() + 1.0)
            continue;
        // Remembered so that later annotations avoid it; where space is short, the earlier ones in
        // the list win.
        labelsDrawn.append({labelRect, text});
        painter.fillRect(labelRect, kLabelBackground);
        painter.drawText(labelRect.adjusted(kLabelPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

// Looks up the tile behind a point the way DrawTiles() does, from the level that suits the zoom up
// to the coarsest. It uses Find(), so moving the pointer does not alter which tiles get evicted.
// When a tile is returned, key names it, and the caller needs that to locate the cell.
const TarnSpectrogramTile *TarnSpectrogramView::FinestTileAt(double seconds, double frequency,
                                                             TarnSpectrogramTileKey &key) const
{
    const TarnSpectrogramTileGrid &grid = cache->Grid();
    if (grid.IsEmpty() || !RangesUsable())
        return nullptr;
    const double us = TarnTimeAxis::kMicrosecondsPerSecond;
    int timeLevel = grid.TimeLevelFor((timeAxis->ShowMax() - timeAxis->ShowMin()) / us / height());
    int frequencyLevel = grid.FrequencyLevelFor((frequencyAxis->ShowMax() - frequencyAxis->ShowMin()) / width());
    for (;;) {
        key = {timeLevel, grid.TimeIndexAt(timeLevel, seconds), frequencyLevel,
               grid.FrequencyIndexAt(frequencyLevel, frequency)};
        if (const TarnSpectrogramTile *tile = cache->Find(key))
            return tile;
        if (timeLevel == 0 && frequencyLevel == 0)
            return nullptr;
        timeLevel = qMax(0, timeLevel - 1);
        frequencyLevel = qMax(0, frequencyLevel - 1);
    }
}

TarnSpectrogramView::Readout TarnSpectrogramView::ReadoutAt(const QPointF &pos) const
{
    Readout readout;
    // NaN stands for "no level" and stays on each early return below.
    readout.level = std::numeric_limits<float>::quiet_NaN();
    if (!RangesUsable() || pos.x() < 0 || pos.y() < 0 || pos.x() >= width() || pos.y() >= height())
        return readout;
    // Set before the level is known: time and frequency are shown even where there is no data or
    // no tile yet.
    readout.inside = true;
    readout.seconds = SecondsAt(pos.y());
    const double frequency = FrequencyAt(pos.x());
    // Only the displayed frequency gets the offset; tiles are looked up by the value on the axis.
    // A start of 100 MHz and an axis value of 250 kHz read as 100.25 MHz.
    readout.frequency = (extended ? origin : static_cast<double>(startFrequency)) + frequency;
    const TarnSpectrogramTileGrid &grid = cache->Grid();
    if (grid.IsEmpty() || !(readout.seconds >= 0.0 && readout.seconds < grid.Duration()) || !(frequency >= 0.0)
        || !(frequency < grid.Span()))
        return readout;
    TarnSpectrogramTileKey key;
    const TarnSpectrogramTile *tile = FinestTileAt(readout.seconds, frequency, key);
    if (tile == nullptr)
        return readout;
    const double tileDuration = grid.TileDuration(key.timeLevel);
    const double tileSpan = grid.TileSpan(key.frequencyLevel);
    // The offset within the tile scaled to rows: 25 s in tile 2 of 10 s each is halfway, so row
    // 128 of 256. The clamp catches rounding at a tile's edges, which could otherwise index
    // outside the levels.
    const int row = std::clamp(static_cast<int>((readout.seconds - key.timeIndex * tileDuration) / tileDuration * tile->rows),
                               0, tile->rows - 1);
    const int column = std::clamp(static_cast<int>((frequency - key.frequencyIndex * tileSpan) / tileSpan * tile->columns),
                                  0, tile->columns - 1);
    readout.level = tile->levels[static_cast<size_t>(row) * static_cast<size_t>(tile->columns) + static_cast<size_t>(column)];
    return readout;
}

void TarnSpectrogramView::UpdateReadout(const QPointF &pos)
{
    const Readout readout = ReadoutAt(pos);
    readoutShown = readout.inside;
    readoutPos = pos;
    if (!readout.inside) {
        readoutText.clear();
    } else {
        // Rounded to whole milliseconds, the finest step the date format shows: 1.2346 s adds 1235
        // ms.
        const QString time = startTime.isValid()
            ? startTime.addMSecs(static_cast<qint64>(std::llround(readout.seconds * 1000.0)))
                  .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz 'UTC'"))
            : QString::number(readout.seconds, 'f', 6) + QStringLiteral(" s");
        const QString level = std::isnan(readout.level) ? QStringLiteral("no level")
                                                        : QString::number(readout.level, 'f', 1) + QStringLiteral(" dB");
        // The text scale is built from the shown span and the hertz per pixel, so it depends on
        // the zoom; std::max keeps the divisor from being zero.
        const QString hertz = extended && frequencyAxis
            ? TarnFrequencyScale(frequencyAxis->ShowMax() - frequencyAxis->ShowMin(),
                                 (frequencyAxis->ShowMax() - frequencyAxis->ShowMin()) / std::max(width(), 1))
                  .TextWithUnit(readout.frequency)
            : frequencyText(readout.frequency);
        readoutText = time + QStringLiteral("   ") + hertz + QStringLiteral("   ") + level;
    }
    // A repaint without UpView(): the frame is still valid, so following the pointer costs no
    // redrawing of tiles.
    update();
}

void TarnSpectrogramView::paintEvent(QPaintEvent *)
{
    if (frameStale)
        RebuildFrame();
    QPainter painter(this);
    if (frame.isNull()) {
        painter.fillRect(rect(), QColor(kBackground));
        return;
    }
    painter.drawImage(0, 0, frame);
    // Painted on the widget and not into the frame, so it can change or vanish without a rebuild.
    if (readoutShown && !readoutText.isEmpty()) {
        QFont font = painter.font();
        font.setPointSize(kLabelPointSize);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const QRect box(kReadoutMargin, kReadoutMargin, metrics.horizontalAdvance(readoutText) + 2 * kReadoutMargin,
                        metrics.height() + kReadoutMargin);
        painter.fillRect(box, kReadoutBackground);
        painter.setPen(kReadoutText);
        painter.drawText(box, Qt::AlignCenter, readoutText);
    }
}

void TarnSpectrogramView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !RangesUsable())
        return;
    panning = true;
    pressPos = event->localPos();
    // Both ranges are remembered because each move is computed from them, not from the previous
    // move; rounding and stops at the borders do not add up during a drag.
    pressFrequencyMin = frequencyAxis->ShowMin();
    pressFrequencyMax = frequencyAxis->ShowMax();
    pressTimeMin = timeAxis->ShowMin();
    pressTimeMax = timeAxis->ShowMax();
    setCursor(Qt::ClosedHandCursor);
}

void TarnSpectrogramView::mouseMoveEvent(QMouseEvent *event)
{
    // Checked on each move, since an axis can be destroyed or the widget resized while the button
    // is down.
    if (panning && frequencyAxis && timeAxis && width() > 0 && height() > 0) {
        // Dragging right shows lower frequencies, hence the minus signs: 50 pixels in a 500 pixel
        // wide view of 40..140 Hz shift it by -10 to 30..130.
        const QPointF d = event->localPos() - pressPos;
        // From the ranges at the press: the content follows the pointer exactly.
        panTo(frequencyAxis, pressFrequencyMin, pressFrequencyMax,
              -d.x() * (pressFrequencyMax - pressFrequencyMin) / width());
        panTo(timeAxis, pressTimeMin, pressTimeMax, -d.y() * (pressTimeMax - pressTimeMin) / height());
    }
    // After the pan, so that the readout is taken from the moved ranges.
    UpdateReadout(event->localPos());
}

void TarnSpectrogramView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && panning) {
        panning = false;
        unsetCursor();
    }
}

void TarnSpectrogramView::wheelEvent(QWheelEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    const QPointF pos = event->position();
#else
    const QPointF pos = event->posF();
#endif
    // Some platforms turn a wheel with Shift held into a horizontal one.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0)
        return;
    // Level changes are handled before the range check because they need no axes. With both keys
    // held, Ctrl decides.
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        AdjustLevels(delta, event->modifiers() & Qt::ControlModifier);
        return;
    }
    if (!RangesUsable())
        return;
    const double factor = delta > 0 ? kWheelZoomIn : 1.0 / kWheelZoomIn;
    // Each axis is zoomed about the pointer's own fraction of the widget, clamped in case the
    // position lies outside it.
    zoomAbout(frequencyAxis, std::clamp(pos.x() / width(), 0.0, 1.0), factor);
    zoomAbout(timeAxis, std::clamp(pos.y() / height(), 0.0, 1.0), factor);
    // The pointer has not moved, but the ranges and the tile level beneath it may have.
    UpdateReadout(pos);
}

// Changes the colour range by one wheel step and goes through SetLevelRange(), which ends the
// automatic range. From -100..-20 dB, a contrast step up gives -90..-30 and a shift step up gives
// -96..-16.
void TarnSpectrogramView::AdjustLevels(int delta, bool contrast)
{
    const double span = levelHigh - levelLow;
    if (contrast) {
        // Narrower for a step up: more colours for the levels in the middle.
        const double half = span / 2 * (delta > 0 ? kWheelZoomIn : 1.0 / kWheelZoomIn);
        const double centre = (levelLow + levelHigh) / 2;
        // A step that would make the range narrower than the minimum is ignored as a whole.
        if (half * 2 >= kMinimumLevelSpan)
            SetLevelRange(centre - half, centre + half);
    } else {
        const double shift = span * kLevelShift * (delta > 0 ? 1.0 : -1.0);
        SetLevelRange(levelLow + shift, levelHigh + shift);
    }
}

void TarnSpectrogramView::leaveEvent(QEvent *)
{
    readoutShown = false;
    readoutText.clear();
    update();
}
