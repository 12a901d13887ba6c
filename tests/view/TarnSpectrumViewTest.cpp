#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "tests/view/TarnPlotTestSupport.h"
#include "view/TarnAxisData.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrumView.h"

using TarnPlotTest::Grab;
using TarnPlotTest::IsLit;
using TarnPlotTest::LitColumns;
using TarnPlotTest::LitRows;
using TarnPlotTest::Over;

namespace {

const QColor kTrace(49, 195, 255);
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A plot bound to its three models as the control binds it, with the control's
// start level ranges: full [-128, 148], shown [-50, 50].
class PlotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frequency.SetRange(0.0, 100.0);
        level.SetRange(-128.0, 148.0);
        level.SetShowRange(-50.0, 50.0);
        view.SetSignalResults(results);
        view.SetAxisData(&frequency);
        view.SetLevelAxisData(&level);
    }

    void Show(int w, int h)
    {
        view.resize(w, h);
        view.show();
    }

    void SetSpectrum(const std::vector<float> &values)
    {
        view.SetSpectrum(values.data(), static_cast<int>(values.size()));
    }

    // The trace layer alone, in layer coordinates.
    QImage Trace() const { return view.TraceLayer().toImage(); }
    // What the layers show on the widget, which paints them at (1, 1): in layer coordinates.
    QImage Painted() { return Grab(view).copy(1, 1, view.width() - 1, view.height() - 1); }

    static bool IsOpaque(const QImage &layer, int x, int y) { return qAlpha(layer.pixel(x, y)) != 0; }

    static QList<int> OpaqueRows(const QImage &layer, int x)
    {
        QList<int> rows;
        for (int y = 0; y < layer.height(); ++y)
            if (IsOpaque(layer, x, y))
                rows.append(y);
        return rows;
    }

    static int OpaqueCount(const QImage &layer)
    {
        int n = 0;
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x)
                n += IsOpaque(layer, x, y) ? 1 : 0;
        return n;
    }

    void SetRecords(const std::vector<TarnSignalRecord> &records)
    {
        results->SetResults(records.data(), static_cast<int>(records.size()));
    }

    TarnAxisData frequency{nullptr};
    TarnAxisData level{nullptr};
    TarnSpectrumView view{nullptr};
    TarnSignalResults *results = new TarnSignalResults(&view);
};

// ---- Grid and trace mapping -------------------------------------------------

TEST_F(PlotTest, LevelLinesAndTraceRowsOfThe300x200Example)
{
    Show(300, 200);
    // a = 100 / 199, step 20, first level -48.
    const QImage layers = Painted();
    EXPECT_EQ(LitRows(layers, 0, 298), (QList<int>{34, 74, 114, 154, 194}))
        << "level lines at -48, -28, -8, 12, 32 dB";
    const QColor grey = Over(QColor(224, 224, 224, 96), Qt::black);
    int dashes = 0;
    for (int x = 0; x < 299; ++x) {
        if (IsLit(layers, x, 194)) {
            ++dashes;
            EXPECT_EQ(layers.pixelColor(x, 194), grey) << "grid colour at x " << x;
        }
    }
    EXPECT_GT(dashes, 100) << "dash-dot-dot line across the plot";
    EXPECT_LT(dashes, 290) << "the line is broken into dashes";
    EXPECT_FALSE(IsLit(layers, 0, 194)) << "lines start at layer column 1";

    // The layers sit at (1, 1): widget row 195 is layer row 194; the top row
    // and the left column show the widget's own background.
    const QImage widget = Grab(view);
    EXPECT_EQ(widget.pixelColor(2, 195), grey);
    const QColor background = view.palette().color(QPalette::Window);
    EXPECT_EQ(widget.pixelColor(0, 195), background);
    EXPECT_EQ(widget.pixelColor(150, 0), background);

    // A flat trace at -48 dB lies one row below the -48 dB level line.
    frequency.SetRange(0.0, 100.0);
    SetSpectrum(std::vector<float>(100, -48.0f));
    EXPECT_EQ(OpaqueRows(Trace(), 0), (QList<int>{195}));
    EXPECT_EQ(Painted().pixelColor(0, 195), kTrace) << "trace colour, drawn over the grid";
    EXPECT_EQ(Grab(view).pixelColor(1, 196), kTrace) << "trace at widget row 196";

    SetSpectrum(std::vector<float>(100, 50.0f));
    EXPECT_EQ(OpaqueRows(Trace(), 0), (QList<int>{0})) << "ShowMax maps to the top row";
    SetSpectrum(std::vector<float>(100, -50.0f));
    EXPECT_EQ(OpaqueCount(Trace()), 0) << "ShowMin maps to row 199, below the layer";
}

TEST_F(PlotTest, GridStepHasAtLeastOneDecibel)
{
    level.SetRange(-100.0, 100.0);
    level.SetShowRange(0.0, 3.0);
    Show(300, 200);
    // 3 dB over 199 rows: a x 50 = 0.75, so 1-dB lines at 0, 1, 2 dB in layer
    // rows 198, 131, 65.
    EXPECT_EQ(LitRows(Painted(), 0, 298), (QList<int>{65, 131, 198}));
}

TEST_F(PlotTest, GridIsAnchoredToTheFullRangesLowerBound)
{
    level.SetRange(-135.5, 29.5);
    level.SetShowRange(-121.5, 0.5);
    Show(300, 302);
    // a = 122 / 301, trunc(a x 50) = 20 gives a step of 10; the first level is
    // trunc(-135.5 + 10) = -125 (below the layer), then -115 ... -5.
    EXPECT_EQ(LitRows(Painted(), 0, 298),
              (QList<int>{12, 37, 61, 86, 111, 135, 160, 185, 209, 234, 259, 283}));
}

// ---- Trace: polyline against min/max columns ----------------------------------

// A step from -40 dB to +40 dB placed at the start of column 200 of the min/max
// split (bin 500 for k = 2.5, bin 501 for k = 2.5025): min/max columns leave the
// rows between the levels empty, while the polyline joins the two bins.
TEST_F(PlotTest, ThousandBinsDrawAPolylineAndThousandAndOneDrawColumns)
{
    Show(401, 201);
    struct Case { int bins; int firstHigh; bool joined; };
    for (const Case c : {Case{1000, 500, true}, Case{1001, 501, false}}) {
        SCOPED_TRACE(c.bins);
        frequency.SetRange(0.0, c.bins);
        std::vector<float> values(static_cast<size_t>(c.bins), -40.0f);
        for (int b = c.firstHigh; b < c.bins; ++b)
            values[static_cast<size_t>(b)] = 40.0f;
        SetSpectrum(values);
        const QImage trace = Trace();
        const int high = static_cast<int>(200 - 90 * 2.0);
        const int low = static_cast<int>(200 - 10 * 2.0);
        int between = 0;
        for (int y = high + 1; y < low; ++y)
            for (int x = 0; x < trace.width(); ++x)
                between += IsOpaque(trace, x, y) ? 1 : 0;
        if (c.joined) {
            EXPECT_EQ(between, low - high - 1) << "one segment joins the levels";
        } else {
            EXPECT_EQ(between, 0) << "neighbouring columns are not joined";
            EXPECT_EQ(OpaqueRows(trace, 199), QList<int>{low});
            EXPECT_EQ(OpaqueRows(trace, 200), QList<int>{high});
            for (int x = 0; x < 400; ++x)
                ASSERT_EQ(OpaqueRows(trace, x).size(), 1) << "one point per column at x " << x;
        }
    }
}

// 2048 bins on 400 columns: k = 5.12, column 0 holds bins 0-5, column 1 bins 6-10.
TEST_F(PlotTest, MinMaxColumnsSplitBinsByTruncatedQuotient)
{
    Show(401, 201);
    frequency.SetRange(0.0, 2048.0);
    struct Case { int spikeBin; int column; };
    for (const Case c : {Case{5, 0}, Case{6, 1}, Case{10, 1}, Case{11, 2}, Case{2047, 399}}) {
        SCOPED_TRACE(c.spikeBin);
        std::vector<float> values(2048, -40.0f);
        values[static_cast<size_t>(c.spikeBin)] = 40.0f;
        SetSpectrum(values);
        const QImage trace = Trace();
        QList<int> tall;
        for (int x = 0; x < 400; ++x)
            if (OpaqueRows(trace, x).size() > 1)
                tall.append(x);
        EXPECT_EQ(tall, QList<int>{c.column}) << "only the spike's column spans both levels";
    }
}

// A column's minimum takes a NaN and is replaced by the next value; its maximum
// takes a NaN only as the first value. A NaN level maps far above the layer.
TEST_F(PlotTest, MinMaxColumnsFollowTheRunningComparisonWithNaN)
{
    Show(401, 201);
    frequency.SetRange(0.0, 8000.0); // 20 bins per column
    struct Case { int nanBin; bool reachesTop; };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{15, false}, Case{18, false}, Case{19, true}}) {
        SCOPED_TRACE(c.nanBin);
        std::vector<float> values(8000, -40.0f);
        values[static_cast<size_t>(c.nanBin)] = std::numeric_limits<float>::quiet_NaN();
        SetSpectrum(values);
        const QList<int> rows = OpaqueRows(Trace(), 0);
        if (c.reachesTop)
            EXPECT_EQ(rows.size(), 181) << "a line from row 180 up to the top";
        else
            EXPECT_EQ(rows, QList<int>{180}) << "the NaN was replaced by a later value";
        EXPECT_EQ(OpaqueRows(Trace(), 1), QList<int>{180});
    }
}

// The min/max columns, drawn as the plain algorithm draws them: bin first + i
// in column trunc(i / k), running minimum and maximum, one QPainter::drawLines()
// call. The view must give the very same picture.
QImage PlainMinMaxColumns(const std::vector<float> &bins, const TarnAxisData &x, const TarnAxisData &y,
                          QSize widget)
{
    const int w = widget.width();
    const int h = widget.height();
    const double r = bins.size() / x.RangeMax();
    const int first = static_cast<int>(x.ShowMin() * r);
    const int visible = static_cast<int>(x.ShowMax() * r) - first;
    const int cols = w - 1;
    const double k = static_cast<double>(visible) / cols;
    std::vector<float> lows(static_cast<size_t>(cols)), highs(static_cast<size_t>(cols));
    std::vector<bool> seen(static_cast<size_t>(cols), false);
    for (int i = 0; i < visible; ++i) {
        const size_t c = static_cast<size_t>(i / k);
        const float v = bins[static_cast<size_t>(first + i)];
        if (!seen[c]) {
            lows[c] = highs[c] = v;
            seen[c] = true;
            continue;
        }
        if (!(v > lows[c]))
            lows[c] = v;
        if (v > highs[c])
            highs[c] = v;
    }
    auto row = [&](float v) {
        const double yv = (h - 1) - (v - y.ShowMin()) / ((y.ShowMax() - y.ShowMin()) / (h - 1));
        // NaN lies above the layer; the ends of a vertical line may be clamped freely off it.
        return std::isnan(yv) ? -10 : static_cast<int>(std::clamp(yv, -10.0, h + 10.0));
    };
    std::vector<QLine> lines;
    for (int c = 0; c < cols; ++c)
        lines.emplace_back(c, row(lows[static_cast<size_t>(c)]), c, row(highs[static_cast<size_t>(c)]));
    QPixmap layer(w - 1, h - 1);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setPen(QPen(kTrace, 1));
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    painter.end();
    return layer.toImage();
}

TEST_F(PlotTest, MinMaxColumnsMatchThePlainAlgorithm)
{
    std::mt19937 random(3);
    std::normal_distribution<float> noise(-60.0f, 15.0f);
    struct Case { int w, h, bins; double showMin, showMax; };
    const Case cases[] = {
        {401, 201, 1001, 0.0, 1001.0},    {401, 201, 2048, 0.0, 2048.0},  {977, 313, 1 << 16, 0.0, 65536.0},
        {977, 313, 1 << 16, 1234.5, 40000.25}, {300, 200, 100000, 99000.0, 100000.0},
        {1200, 400, 123457, 17.0, 123456.9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << ", " << c.bins << " bins, shown ["
                                          << c.showMin << ", " << c.showMax << "]");
        Show(c.w, c.h);
        frequency.SetRange(0.0, c.bins);
        frequency.SetShowRange(c.showMin, c.showMax);
        std::vector<float> values(static_cast<size_t>(c.bins));
        for (float &v : values)
            v = noise(random);
        // Out-of-range levels and the odd NaN or infinity, anywhere in a column.
        for (int i = 0; i < c.bins; i += 997)
            values[static_cast<size_t>(i)] = std::numeric_limits<float>::quiet_NaN();
        for (int i = 500; i < c.bins; i += 1999)
            values[static_cast<size_t>(i)] = (i / 1999) % 2 ? std::numeric_limits<float>::infinity() : -1e30f;
        // First a polyline over the whole height of the same raster: the columns
        // must leave nothing of it, nor of the previous case's columns.
        frequency.SetShowRange(c.showMin, c.showMin + c.w);
        SetSpectrum(values);
        frequency.SetShowRange(c.showMin, c.showMax);
        ASSERT_GT(c.showMax - c.showMin, 2.5 * (c.w - 1)) << "the case must draw min/max columns";
        EXPECT_TRUE(Trace() == PlainMinMaxColumns(values, frequency, level, view.size()));
    }
}

TEST_F(PlotTest, PolylineEndBinRule)
{
    Show(401, 201);
    // 100 bins at full range: lastBin = 100, bins 0-99 drawn, the last at x = 396.
    frequency.SetRange(0.0, 100.0);
    SetSpectrum(std::vector<float>(100, 0.0f));
    EXPECT_EQ(LitColumns(Trace(), 0, 199).last(), 396);
    EXPECT_EQ(LitColumns(Trace(), 0, 199).first(), 0);

    // The segment towards the bin past lastBin rises into the last columns when
    // that bin is drawn. Level 0 dB is row 100, 40 dB row 20.
    auto risesAtTheRightEdge = [this](double showMax, int spikeBin) {
        std::vector<float> values(100, 0.0f);
        values[static_cast<size_t>(spikeBin)] = 40.0f;
        SetSpectrum(values);
        frequency.SetShowRange(0.0, showMax);
        const QImage trace = Trace();
        for (int y = 0; y < 100; ++y)
            if (IsOpaque(trace, 399, y))
                return true;
        return false;
    };
    // Shown [0, 49.5]: lastBin 49 at x = 395, end bin 51: bin 50 (x = 404) is joined in.
    EXPECT_TRUE(risesAtTheRightEdge(49.5, 50)) << "one bin past the right edge is drawn";
    // Shown [0, 98.9]: lastBin 98 = N - 2, end bin 99: bin 99 is not drawn.
    EXPECT_FALSE(risesAtTheRightEdge(98.9, 99)) << "bin N - 1 stays undrawn when lastBin is N - 2";
    // Shown [0, 97.9]: lastBin 97, end bin 99: bin 98 is drawn, bin 99 not.
    EXPECT_TRUE(risesAtTheRightEdge(97.9, 98));
    EXPECT_FALSE(risesAtTheRightEdge(97.9, 99));
}

// ---- Signal rectangles --------------------------------------------------------

class SignalLayerTest : public PlotTest
{
protected:
    void SetUp() override
    {
        PlotTest::SetUp();
        frequency.SetRange(0.0, 300.0);
        Show(301, 101); // one frequency unit per pixel column
    }
};

TEST_F(SignalLayerTest, RectanglesBlendOverBlackAndTheSelectedOneIsEmphasised)
{
    SetRecords({{65.0, 30.0, 0.0}, {215.0, 30.0, 0.0}}); // areas [50, 80] and [200, 230]
    results->SelectByFrequency(210.0);
    const QImage image = Painted();
    const QColor fill = Over(QColor(255, 255, 255, 63), Qt::black);
    const QColor selectedFill = Over(QColor(255, 255, 255, 128), Qt::black);
    const QColor green(0, 255, 0);
    const int row = 20; // between grid lines

    // Unselected: 1-pixel outline at x1 under the fill, fill to x2, outline at x2 + 1.
    EXPECT_EQ(image.pixelColor(49, row), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, row), Over(QColor(255, 255, 255, 63), green));
    EXPECT_EQ(image.pixelColor(51, row), fill);
    EXPECT_EQ(image.pixelColor(80, row), fill);
    EXPECT_EQ(image.pixelColor(81, row), green);
    EXPECT_EQ(image.pixelColor(82, row), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(65, 0), fill) << "the rectangle reaches past the top";
    EXPECT_EQ(image.pixelColor(65, 99), fill) << "and past the bottom";

    // Selected: 2-pixel outline, denser fill.
    int outlined = 0;
    for (int x = 195; x <= 235; ++x) {
        const QColor c = image.pixelColor(x, row);
        if (c.green() == 255 && c.red() < 255)
            ++outlined;
    }
    EXPECT_EQ(outlined, 4) << "two columns of outline on each side";
    EXPECT_EQ(image.pixelColor(215, row), selectedFill);

    // Selecting the other one swaps the emphasis.
    results->SelectByFrequency(60.0);
    const QImage swapped = Painted();
    EXPECT_EQ(swapped.pixelColor(65, row), selectedFill);
    EXPECT_EQ(swapped.pixelColor(215, row), fill);
}

TEST_F(SignalLayerTest, AreasOutsideTheShownRangeAreSkippedAndEdgesMayLieOutside)
{
    frequency.SetShowRange(100.0, 200.0); // 1/3 unit per column
    SetRecords({{50.0, 20.0, 0.0},    // [40, 60]: wholly left
                {260.0, 20.0, 0.0},   // [250, 270]: wholly right
                {100.0, 40.0, 0.0}}); // [80, 120]: spans the left edge, x1 = -60
    const QImage image = Painted();
    const QColor fill = Over(QColor(255, 255, 255, 63), Qt::black);
    EXPECT_EQ(image.pixelColor(0, 20), fill);
    EXPECT_EQ(image.pixelColor(60, 20), fill);
    EXPECT_EQ(image.pixelColor(61, 20), QColor(0, 255, 0));
    EXPECT_FALSE(IsLit(image, 200, 20)) << "nothing of the areas beyond the edges";
}

TEST_F(SignalLayerTest, InvalidSelectionDrawsAllUnselectedAndAnEmptyListNullsTheLayer)
{
    SetRecords({{65.0, 30.0, 0.0}});
    QMetaObject::invokeMethod(results, "SelectChanged", Q_ARG(int, 7));
    EXPECT_EQ(Painted().pixelColor(65, 20), Over(QColor(255, 255, 255, 63), Qt::black));
    EXPECT_FALSE(view.SignalLayer().isNull());
    results->SetResults(nullptr, 0);
    EXPECT_TRUE(view.SignalLayer().isNull());
    EXPECT_FALSE(IsLit(Painted(), 65, 20));
}

// ---- Layer caching ------------------------------------------------------------

TEST_F(PlotTest, EachTriggerRebuildsItsLayers)
{
    Show(300, 200);
    frequency.SetRange(0.0, 100.0);
    SetSpectrum(std::vector<float>(100, -10.0f));
    SetRecords({{50.0, 10.0, 0.0}});
    Grab(view);
    struct Keys { qint64 trace, signal, grid; };
    auto keys = [this] {
        return Keys{view.TraceLayer().cacheKey(), view.SignalLayer().cacheKey(), view.GridLayer().cacheKey()};
    };
    struct Case {
        const char *what;
        std::function<void()> act;
        bool trace, signal, grid;
    };
    const std::vector<Case> cases = {
        {"SetSpectrum", [this] { SetSpectrum(std::vector<float>(100, -20.0f)); }, true, false, false},
        {"level shown range", [this] { level.SetShowRange(-60.0, 40.0); }, true, true, true},
        {"frequency shown range", [this] { frequency.SetShowRange(10.0, 90.0); }, true, true, false},
        {"same shown range", [this] { frequency.SetShowRange(10.0, 90.0); }, false, false, false},
        {"selection", [this] { results->SelectByFrequency(50.0); }, false, true, false},
        {"resize", [this] { view.resize(320, 210); }, true, true, true},
        {"paint", [this] { Grab(view); }, false, false, false},
        // SetRange emits nothing: the next paint finds the grid drawn for another range.
        {"level full range, then paint", [this] { level.SetRange(-127.0, 148.0); Grab(view); }, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Keys before = keys();
        c.act();
        const Keys after = keys();
        EXPECT_EQ(before.trace != after.trace, c.trace);
        EXPECT_EQ(before.signal != after.signal, c.signal);
        EXPECT_EQ(before.grid != after.grid, c.grid);
    }
}

TEST_F(PlotTest, SpectrumIsTheViewsOwnCopy)
{
    Show(300, 200);
    std::vector<float> values(50, -30.0f);
    SetSpectrum(values);
    const float *copy = view.Spectrum();
    values.assign(50, -10.0f);
    EXPECT_EQ(view.Spectrum()[0], -30.0f) << "changing the caller's array changes nothing";
    SetSpectrum(values);
    EXPECT_EQ(view.Spectrum(), copy) << "same count reuses the copy";
    EXPECT_EQ(view.Spectrum()[49], -10.0f);
    SetSpectrum(std::vector<float>(70, -5.0f));
    EXPECT_EQ(view.SpectrumCount(), 70);
    EXPECT_EQ(view.Spectrum()[69], -5.0f);
}

// ---- Hold trace --------------------------------------------------------------

const QColor kHold(20, 78, 102);

// Rows of column x of a painted image that show exactly colour.
QList<int> RowsOf(const QImage &image, int x, const QColor &colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if ((image.pixel(x, y) & 0xffffffu) == (colour.rgb() & 0xffffffu))
            rows.append(y);
    return rows;
}

// The hold trace is drawn in a dimmer colour under the trace, through the
// polyline (100 bins) and the min/max columns (10000 bins) alike.
TEST_F(PlotTest, HoldTraceIsDrawnDimmerUnderTheTrace)
{
    Show(300, 200);
    EXPECT_LT(kHold.red() + kHold.green() + kHold.blue(), (kTrace.red() + kTrace.green() + kTrace.blue()) / 2);
    for (const int bins : {100, 10000}) {
        SCOPED_TRACE(bins);
        frequency.SetRange(0.0, bins);
        SetSpectrum(std::vector<float>(static_cast<size_t>(bins), 0.0f));
        std::vector<float> hold(static_cast<size_t>(bins), 20.0f);
        ASSERT_TRUE(view.SetHoldTrace(hold.data(), bins));
        EXPECT_EQ(view.HoldCount(), bins);
        const QImage painted = Painted();
        const QImage holdLayer = view.HoldLayer().toImage();
        for (const int x : {10, 150, 290}) {
            SCOPED_TRACE(x);
            const QList<int> traceRows = OpaqueRows(Trace(), x);
            const QList<int> holdRows = OpaqueRows(holdLayer, x);
            ASSERT_EQ(traceRows.size(), 1);
            ASSERT_EQ(holdRows.size(), 1);
            EXPECT_LT(holdRows.first(), traceRows.first()) << "20 dB above the trace";
            EXPECT_EQ(RowsOf(painted, x, kHold), holdRows);
            EXPECT_EQ(RowsOf(painted, x, kTrace), traceRows);
        }
        // Where both lie on one row the trace is drawn over the hold.
        ASSERT_TRUE(view.SetHoldTrace(std::vector<float>(static_cast<size_t>(bins), 0.0f).data(), bins));
        EXPECT_TRUE(RowsOf(Painted(), 150, kHold).isEmpty());
    }
}

// Without a hold trace, set never or removed, the view paints exactly what it
// painted before; a new spectrum or a count that is not the spectrum's does
// not keep or take one.
TEST_F(PlotTest, NoHoldTraceDrawsTheViewAsBefore)
{
    Show(300, 200);
    SetRecords({{50.0, 10.0, 0.0}});
    std::vector<float> values(100);
    for (size_t b = 0; b < values.size(); ++b)
        values[b] = static_cast<float>(-30.0 + 20.0 * std::sin(0.2 * static_cast<double>(b)));
    SetSpectrum(values);
    const QImage before = Painted();
    EXPECT_TRUE(view.HoldLayer().isNull());

    std::vector<float> hold(values.size(), 30.0f);
    ASSERT_TRUE(view.SetHoldTrace(hold.data(), 100));
    EXPECT_NE(Painted(), before);
    ASSERT_TRUE(view.SetHoldTrace(nullptr, 0));
    EXPECT_EQ(view.HoldCount(), 0);
    EXPECT_TRUE(view.HoldLayer().isNull());
    EXPECT_EQ(Painted(), before) << "a removed hold trace leaves no pixel";

    EXPECT_FALSE(view.SetHoldTrace(hold.data(), 99)) << "a hold trace of another count";
    EXPECT_EQ(view.HoldCount(), 0);
    ASSERT_TRUE(view.SetHoldTrace(hold.data(), 100));
    SetSpectrum(values);
    EXPECT_EQ(view.HoldCount(), 0) << "a new spectrum drops the hold trace";
    EXPECT_EQ(Painted(), before);

    ASSERT_TRUE(view.SetHoldTrace(hold.data(), 100));
    const qint64 key = view.HoldLayer().cacheKey();
    level.SetShowRange(-60.0, 40.0);
    EXPECT_NE(view.HoldLayer().cacheKey(), key) << "a new level range redraws the hold layer";
    const QImage drawn = view.HoldLayer().toImage();
    hold.assign(hold.size(), 0.0f);
    level.SetShowRange(-50.0, 50.0);
    level.SetShowRange(-60.0, 40.0);
    EXPECT_EQ(view.HoldLayer().toImage(), drawn) << "the hold trace is the view's own copy";
}

TEST_F(PlotTest, TinyWidgetsGiveNullLayers)
{
    SetSpectrum(std::vector<float>(100, 0.0f));
    SetRecords({{50.0, 10.0, 0.0}});
    for (const QSize size : {QSize(1, 200), QSize(300, 1), QSize(0, 0)}) {
        view.resize(size);
        view.show();
        Grab(view);
        EXPECT_TRUE(view.TraceLayer().isNull());
        EXPECT_TRUE(view.SignalLayer().isNull());
        EXPECT_TRUE(view.GridLayer().isNull());
    }
}

// ---- Interaction --------------------------------------------------------------

class PlotInteractionTest : public PlotTest
{
protected:
    void SetUp() override
    {
        PlotTest::SetUp();
        frequency.SetRange(0.0, 400000.0);
        Show(401, 101);
        // Zero-width areas at exactly 0, 100000 and 400000.
        SetRecords({{100000.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {400000.0, 0.0, 0.0}});
    }
    QSignalSpy selections{results, SIGNAL(sig_selectIndex(int))};
};

TEST_F(PlotInteractionTest, PressMapsWidgetColumnToFrequency)
{
    struct Case { int x; int index; };
    for (const Case c : {Case{100, 0}, Case{0, 1}, Case{400, 2}, Case{101, -1}}) {
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 50));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 50));
        EXPECT_EQ(results->CurrentIndex(), c.index) << "press at x " << c.x;
    }
    EXPECT_EQ(selections.size(), 4) << "every press reports, -1 included";
}

TEST_F(PlotInteractionTest, RightButtonNeverSelectsOtherButtonsDo)
{
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, QPoint(100, 50));
    EXPECT_EQ(selections.size(), 0);
    EXPECT_EQ(results->CurrentIndex(), -1);
    QTest::mousePress(&view, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 50));
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections.at(0).at(0).toInt(), 0);
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, QPoint(0, 50));
    EXPECT_EQ(results->CurrentIndex(), 0) << "right press keeps the selection";
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 50));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 50));
    ASSERT_EQ(selections.size(), 3);
    EXPECT_EQ(selections.at(2).at(0).toInt(), -1) << "a miss reports -1 each time";
}

TEST_F(PlotInteractionTest, PressWithoutSignalModelDoesNothing)
{
    TarnSpectrumView bare(nullptr);
    bare.SetAxisData(&frequency);
    bare.resize(401, 101);
    bare.show();
    QTest::mousePress(&bare, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    EXPECT_EQ(selections.size(), 0);
}

void SendWheel(QWidget *widget, QPointF pos, QPoint angleDelta)
{
    QWheelEvent event(pos, QPointF(widget->mapToGlobal(pos.toPoint())), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

TEST_F(PlotTest, WheelEmitsDeltaWidthMinusTwoAndTruncatedPosition)
{
    Show(302, 100);
    QSignalSpy wheel(&view, SIGNAL(SIG_ReBuildWheelEventValue(int, int, int)));
    SendWheel(&view, QPointF(150, 40), QPoint(0, 120));
    SendWheel(&view, QPointF(150, 40), QPoint(0, -120));
    SendWheel(&view, QPointF(149.7, 40), QPoint(0, 120));
    SendWheel(&view, QPointF(20, 40), QPoint(120, 0));
    const QList<QList<int>> expected = {{120, 300, 150}, {-120, 300, 150}, {120, 300, 149}, {0, 300, 20}};
    ASSERT_EQ(wheel.size(), expected.size());
    for (int i = 0; i < wheel.size(); ++i) {
        const QList<int> got = {wheel.at(i).at(0).toInt(), wheel.at(i).at(1).toInt(), wheel.at(i).at(2).toInt()};
        EXPECT_EQ(got, expected.at(i)) << "wheel event " << i;
    }
}

TEST(PlotFocusTest, EnteringThePlotTakesTheFocus)
{
    QWidget window;
    TarnSpectrumView first(&window);
    TarnSpectrumView second(&window);
    second.move(0, 100);
    window.resize(200, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&first, &enter);
    EXPECT_TRUE(first.hasFocus());
    QApplication::sendEvent(&second, &enter);
    EXPECT_TRUE(second.hasFocus());
    EXPECT_EQ(second.focusPolicy(), Qt::NoFocus) << "entering sets focus without a focus policy";
}

// ---- Mended faults --------------------------------------------------------------

TEST_F(PlotTest, NegativeCountOrNullArrayGiveAnEmptySpectrum)
{
    Show(300, 200);
    SetSpectrum(std::vector<float>(10, 0.0f));
    const float values[3] = {0.0f, 0.0f, 0.0f};
    view.SetSpectrum(values, -3);
    EXPECT_EQ(view.SpectrumCount(), 0);
    EXPECT_EQ(OpaqueCount(Trace()), 0);
    view.SetSpectrum(nullptr, 1000);
    EXPECT_EQ(view.SpectrumCount(), 0);
    EXPECT_EQ(OpaqueCount(Trace()), 0);
}

// Outside a full range [0, RangeMax > 0] with the shown range inside it, the
// bins have no position: nothing is drawn and nothing is read.
TEST_F(PlotTest, FrequencyModelOutsideTheTraceConditionsDrawsNoTrace)
{
    Show(401, 201);
    struct Case { double rangeMin, rangeMax, showMin, showMax; };
    const std::vector<Case> cases = {
        {-10.0, 100.0, -10.0, 100.0}, {5.0, 100.0, 5.0, 100.0},  {0.0, 0.0, 0.0, 0.0},
        {0.0, -100.0, -100.0, 0.0},   {0.0, kInf, 0.0, kInf},    {0.0, kNaN, 0.0, 50.0},
        {0.0, 100.0, -1.0, 100.0},    {0.0, 100.0, 0.0, 100.5},  {0.0, 100.0, 120.0, 150.0},
        {0.0, 100.0, kNaN, 100.0},    {0.0, 100.0, 0.0, kNaN},   {0.0, 1e-320, 0.0, 1e-320},
    };
    for (const int bins : {100, 10000}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << bins << " bins, [" << c.rangeMin << ", " << c.rangeMax
                                              << "] shown [" << c.showMin << ", " << c.showMax << "]");
            frequency.SetRange(c.rangeMin, c.rangeMax);
            frequency.SetShowRange(c.showMin, c.showMax);
            SetSpectrum(std::vector<float>(static_cast<size_t>(bins), 0.0f));
            EXPECT_EQ(OpaqueCount(Trace()), 0);
        }
    }
    // A reversed pair inside the full range follows the rules: firstBin 60 lies
    // beyond the end bin 42, so no bin is drawn.
    frequency.SetRange(0.0, 100.0);
    frequency.SetShowRange(60.0, 40.0);
    SetSpectrum(std::vector<float>(100, 0.0f));
    EXPECT_EQ(OpaqueCount(Trace()), 0);
}

// Whatever the level range, painting ends: the grid loop is bounded.
TEST_F(PlotTest, GridLoopEndsForAnyLevelRange)
{
    Show(300, 200);
    frequency.SetRange(0.0, 100.0);
    SetSpectrum(std::vector<float>(1000, -20.0f));
    SetRecords({{50.0, 10.0, 0.0}});
    struct Case { double rangeMin, showMin, showMax; };
    const std::vector<Case> cases = {
        {-128.0, kNaN, 50.0},      {-128.0, -50.0, kNaN},   {kNaN, -50.0, 50.0},
        {-128.0, -kInf, 50.0},     {-128.0, -50.0, kInf},   {-kInf, -50.0, 50.0},
        {-1e300, -1e300, 1e300},   {-1e12, -1e10, 1e10},    {-3e9, -2.5e9, 2.5e9},
        {0.0, 1e15, 1e15 + 100.0}, {-128.0, 50.0, -50.0},  {-128.0, 10.0, 10.0},
        {-1e18, -1e18, -1e18 + 1e4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "full from " << c.rangeMin << ", shown [" << c.showMin << ", "
                                          << c.showMax << "]");
        level.SetRange(c.rangeMin, 148.0);
        level.SetShowRange(c.showMin, c.showMax);
        EXPECT_LE(LitRows(Painted(), 0, 100).size(), 199);
    }
    // Levels beyond 32-bit whole numbers: 2e10 dB on 199 rows gives a step of
    // 2e9 dB and lines at the multiples of it, as for any smaller range.
    level.SetRange(-1e10, 1e10);
    level.SetShowRange(-1e10, 1e10);
    SetSpectrum(std::vector<float>(1000, -1e20f));
    EXPECT_EQ(LitRows(Painted(), 0, 100), (QList<int>{18, 38, 58, 78, 98, 118, 138, 158, 178, 198}));
}

TEST_F(SignalLayerTest, DegenerateFrequencyRangeKeepsRectanglesSafe)
{
    SetRecords({{65.0, 30.0, 0.0}, {1e300, 1e300, 0.0}, {-1e300, 1.0, 0.0}});
    struct Case { double showMin, showMax; };
    for (const Case c : {Case{0.0, 0.0}, Case{kNaN, 300.0}, Case{0.0, 1e-300}, Case{-kInf, kInf}}) {
        frequency.SetShowRange(c.showMin, c.showMax);
        EXPECT_NO_FATAL_FAILURE(Painted());
    }
}

} // namespace
