/*
 * Drives a real 400 x 300 spectrum control through its public calls and synthetic mouse, wheel and
 * enter events, then checks its axis models, child widgets, signal results and callback. A band
 * sets the frequency axis, a spectrum sets the level axis and the trace, and a selection passes
 * through the signal results to the host's callback. Redraws are detected by comparing pixmap
 * cache keys taken before and after an action, so the keys must be read before acting. Callback
 * results land in a global vector that has to be cleared before each expectation about it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "tests/view/TarnPlotTestSupport.h"
#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnRightAxis.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The host's callback is a plain function: it records into a global.
std::vector<int> g_reported;
void RecordIndex(int32_t index)
{
    g_reported.push_back(index);
}

// Bounds are compared exactly, without a tolerance, so expected values must be computed with the
// same rounding as the control's. A range holding NaN equals nothing, itself included.
struct Range
{
    double min;
    double max;
    bool operator==(const Range &o) const { return min == o.min && max == o.max; }
};

// Lets GoogleTest print both bounds when a comparison fails; it must stay in the namespace of
// Range to be found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const Range &r)
{
    return out << "[" << r.min << ", " << r.max << "]";
}

Range Full(const TarnAxisData *d)
{
    return {d->RangeMin(), d->RangeMax()};
}

Range Shown(const TarnAxisData *d)
{
    return {d->ShowMin(), d->ShowMax()};
}

class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The vector outlives the fixture, so indices recorded by an earlier test would otherwise
        // still be there.
        g_reported.clear();
        // The expected geometry, pixel positions and hertz per column below all depend on this
        // size.
        control.resize(400, 300);
        control.show();
    }

    // Sends the spectrum and its signal records in one call, as a host does. Without records the
    // count is 0, so the record pointer has no elements behind it.
    void Show(const std::vector<float> &data, const std::vector<TarnSignalRecord> &records = {})
    {
        control.ShowSpectrum(data.data(), static_cast<int>(data.size()), records.data(),
                             static_cast<int>(records.size()));
    }

    TarnSpectrumControl control;
};

TEST_F(ControlTest, StartState)
{
    EXPECT_EQ(Full(control.AxisDataX()), (Range{0.0, 100.0}));
    EXPECT_EQ(Shown(control.AxisDataX()), (Range{0.0, 100.0}));
    EXPECT_EQ(Full(control.AxisDataY()), (Range{-128.0, 148.0}));
    EXPECT_EQ(Shown(control.AxisDataY()), (Range{-50.0, 50.0}));
    EXPECT_EQ(control.SelectIndexCallback(), nullptr);
    EXPECT_EQ(control.LevelMin(), -999.0f);
    EXPECT_EQ(control.LevelMax(), -999.0f);
    EXPECT_EQ(control.SpectrumView()->SpectrumCount(), 0);
    EXPECT_TRUE(control.SignalResults()->RectAreas().isEmpty());

    // Ownership: the models, axes and plot are the control's children, the
    // signal results the plot's.
    for (QObject *child : std::vector<QObject *>{control.AxisDataX(), control.AxisDataY(), control.BottomAxis(),
                                                 control.RightAxis(), control.SpectrumView()})
        EXPECT_EQ(child->parent(), &control);
    EXPECT_EQ(control.SignalResults()->parent(), control.SpectrumView());
    EXPECT_TRUE(control.testAttribute(Qt::WA_StyledBackground));
    EXPECT_EQ(control.styleSheet(), QString("background-color: rgb(15, 18, 23)"));
}

TEST_F(ControlTest, StartFrequencyRepaintsNothing)
{
    // A pixmap's cache key changes when its content is modified or replaced, so an equal key
    // afterwards shows that the labels were not redrawn.
    const qint64 labels = control.BottomAxis()->LabelPixmap().cacheKey();
    control.SetStartFrequency(433000000ULL);
    EXPECT_EQ(control.BottomAxis()->StartFrequency(), 433000000ULL);
    EXPECT_EQ(control.BottomAxis()->LabelPixmap().cacheKey(), labels);
}

TEST_F(ControlTest, LayoutOf400x300)
{
    // The bottom axis covers x 6 to 352 and the right axis y 0 to 273, so the two share the pixel
    // (352, 273). The plot ends just before them, at x 351 and y 272.
    EXPECT_EQ(control.BottomAxis()->geometry(), QRect(6, 273, 347, 19));
    EXPECT_EQ(control.RightAxis()->geometry(), QRect(352, 0, 41, 274)) << "42 requested, bounded to 41";
    EXPECT_EQ(control.SpectrumView()->geometry(), QRect(6, 0, 346, 273));

    // The margins, and the plot's own top row and left column, show the background.
    const QImage image = TarnPlotTest::Grab(control);
    const QColor background(15, 18, 23);
    // In order: left of the plot, right of the right axis (which ends at x 392), below the bottom
    // axis (which ends at y 291), then the plot's left column and its top row.
    for (const QPoint p : {QPoint(2, 100), QPoint(396, 100), QPoint(200, 296), QPoint(6, 100), QPoint(100, 0)})
        EXPECT_EQ(image.pixelColor(p), background) << "at " << p.x() << ", " << p.y();
    EXPECT_EQ(image.pixelColor(7, 100), QColor(Qt::black)) << "the plot's layers from (7, 1) on";
}

TEST_F(ControlTest, SetBandSetsTheSpanAndRedrawsTheFrequencyAxis)
{
    struct Case { int bandwidth; bool isComplex; double span; };
    // A real signal spans half the bandwidth, in whole-number division that truncates towards
    // zero: 5 gives 2 and -5 gives -2. A complex signal spans the full bandwidth. Zero and
    // negative spans are stored as they come, without being rejected.
    const Case cases[] = {{100000000, false, 50000000.0}, {100000000, true, 100000000.0}, {5, false, 2.0},
                          {-5, false, -2.0}, {0, true, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bandwidth << (c.isComplex ? " complex" : " real"));
        QSignalSpy updates(control.AxisDataX(), SIGNAL(sig_Update()));
        const qint64 labels = control.BottomAxis()->LabelPixmap().cacheKey();
        const qint64 trace = control.SpectrumView()->TraceLayer().cacheKey();
        control.SetBand(c.bandwidth, c.isComplex);
        EXPECT_EQ(Full(control.AxisDataX()), (Range{0.0, c.span}));
        EXPECT_EQ(Shown(control.AxisDataX()), (Range{0.0, c.span}));
        EXPECT_EQ(control.Bandwidth(), c.bandwidth);
        EXPECT_EQ(control.IsComplex(), c.isComplex);
        // The model stays silent here, so the redraw of the axis checked next cannot come from its
        // update signal.
        EXPECT_EQ(updates.size(), 0);
        EXPECT_NE(control.BottomAxis()->LabelPixmap().cacheKey(), labels) << "the axis redraws";
        EXPECT_EQ(control.SpectrumView()->TraceLayer().cacheKey(), trace) << "the plot is not told";
    }
}

TEST_F(ControlTest, LevelRangesFollowTheSpectrumsExtremes)
{
    // Kept as a float because -33.3 has no exact binary form: the expected bounds are rounded in
    // float arithmetic first and widened afterwards, and double arithmetic would miss the exact
    // comparison.
    const float v = -33.3f;
    struct Case { const char *what; std::vector<float> data; Range full, shown; };
    // The full range runs from the minimum - 35 to the maximum + 50, and the shown range lies 10
    // inside the lower and 15 inside the upper end. For -100 to -20 that gives [-135, 30] and
    // [-125, 15]. With the NaN left out, -60 and -50 give [-95, 0].
    const std::vector<Case> cases = {
        {"all -80", std::vector<float>(1000, -80.0f), {-115.0, -30.0}, {-105.0, -45.0}},
        {"-100 to -20", {-50.0f, -100.0f, -20.0f, -60.0f}, {-135.0, 30.0}, {-125.0, 15.0}},
        {"one value", {v}, {double(v - 35.0f), double(v + 50.0f)}, {double(v - 35.0f + 10.0f), double(v + 50.0f - 15.0f)}},
        {"NaN inside is replaced", {-50.0f, std::numeric_limits<float>::quiet_NaN(), -60.0f}, {-95.0, 0.0}, {-85.0, -15.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Show(c.data);
        EXPECT_EQ(Full(control.AxisDataY()), c.full);
        EXPECT_EQ(Shown(control.AxisDataY()), c.shown);
        EXPECT_EQ(control.SpectrumView()->SpectrumCount(), static_cast<int>(c.data.size()));
    }
}

// SetRange silently makes the shown range the full range, so the following
// SetShowRange always changes the pair: each spectrum announces its level
// range once, also when it repeats the last one.
TEST_F(ControlTest, SameSpectrumTwiceAnnouncesTheLevelsOnceEachTime)
{
    const std::vector<float> data(2000, -70.0f);
    Show(data);
    // Attached after the first spectrum, so only the repeated one is counted.
    QSignalSpy updates(control.AxisDataY(), SIGNAL(sig_Update()));
    const qint64 trace = control.SpectrumView()->TraceLayer().cacheKey();
    Show(data);
    EXPECT_EQ(updates.size(), 1);
    EXPECT_EQ(Shown(control.AxisDataY()), (Range{-95.0, -35.0}));
    EXPECT_NE(control.SpectrumView()->TraceLayer().cacheKey(), trace);
}

TEST_F(ControlTest, EmptySpectrumEmptiesPlotAndSignalsAndKeepsTheLevels)
{
    control.SetBand(2000, true);
    Show(std::vector<float>(2000, -80.0f), {{500.0, 100.0, 6.0}});
    const std::vector<TarnSignalRecord> three = {{1.0, 1.0, 0.0}, {2.0, 1.0, 0.0}, {3.0, 1.0, 0.0}};
    // Had these values been taken as a spectrum, the full level range would become [-45, 40],
    // which the check for [-115, -30] would catch.
    const float data[4] = {-10.0f, -10.0f, -10.0f, -10.0f};
    struct Case { const char *what; const float *data; int count; };
    // Negative counts and a missing array count as an empty spectrum.
    for (const Case c : {Case{"count 0", nullptr, 0}, Case{"negative count", data, -4},
                         Case{"no data", nullptr, 4}}) {
        SCOPED_TRACE(c.what);
        // Refills plot and signals for each case, so that the emptiness checked below comes from
        // this case's call and not from the one before.
        Show(std::vector<float>(2000, -80.0f), {{500.0, 100.0, 6.0}});
        control.ShowSpectrum(c.data, c.count, three.data(), 3);
        EXPECT_TRUE(control.SignalResults()->RectAreas().isEmpty()) << "the records are not taken";
        EXPECT_EQ(control.SpectrumView()->SpectrumCount(), 0);
        EXPECT_TRUE(control.SpectrumView()->SignalLayer().isNull());
        EXPECT_EQ(Full(control.AxisDataY()), (Range{-115.0, -30.0})) << "levels of the last spectrum stay";
    }
}

TEST_F(ControlTest, FrequencyShowRangeIsClampedToTheSpan)
{
    control.SetBand(100000000, false);
    struct Case { double low, high; Range shown; };
    // Bounds are clamped one by one, and a NaN falls back to its own end of the span, not to the
    // previous bound: the fourth case follows a shown maximum of 1000000 and still yields
    // 50000000.
    const Case cases[] = {
        {-1000.0, 1e12, {0.0, 50000000.0}},
        {2000000.0, 1000000.0, {2000000.0, 1000000.0}}, // a reversed pair is kept
        {kNaN, 1000000.0, {0.0, 1000000.0}},
        {1000000.0, kNaN, {1000000.0, 50000000.0}},
        {100.0, 50000000.0, {100.0, 50000000.0}},
    };
    for (const Case &c : cases) {
        control.SetFrequencyShowRange(c.low, c.high);
        EXPECT_EQ(Shown(control.AxisDataX()), c.shown) << "for " << c.low << ", " << c.high;
    }
}

TEST_F(ControlTest, SelectionSubtractsTheStartFrequencyAndCallsBackOncePerSelection)
{
    control.SetStartFrequency(1000000000ULL);
    control.SetBand(100000, true);
    Show(std::vector<float>(4096, -90.0f), {{15000.0, 10000.0, 12.0}}); // area [10000, 20000]
    control.SetSelectIndexCallback(&RecordIndex);
    EXPECT_EQ(control.BottomAxis()->StartFrequency(), 1000000000ULL);

    qint64 signalLayer = control.SpectrumView()->SignalLayer().cacheKey();
    struct Case { double frequency; int index; };
    // With the start of 1 GHz subtracted these become 15000 (inside), 30000 (outside), 10000 (on
    // the edge, which counts as inside) and -999985000, which shows that a frequency given
    // relative to the start finds nothing.
    for (const Case c : {Case{1000015000.0, 0}, Case{1000030000.0, -1}, Case{1000010000.0, 0}, Case{15000.0, -1}}) {
        g_reported.clear();
        control.SelectFrequency(c.frequency);
        EXPECT_EQ(g_reported, std::vector<int>{c.index}) << "at " << c.frequency;
        EXPECT_NE(control.SpectrumView()->SignalLayer().cacheKey(), signalLayer) << "the plot redraws";
        // Each pass compares with the layer left by the previous one, so a miss has to redraw as
        // well.
        signalLayer = control.SpectrumView()->SignalLayer().cacheKey();
    }

    // A press on the plot goes the same way: widget x 150 at 100 Hz per column is 15000 Hz.
    g_reported.clear();
    // The plot is 346 pixels wide, which makes 345 steps between its first and last column: 34500
    // / 345 = 100.
    control.SetFrequencyShowRange(0.0, 34500.0); // 100 Hz per column
    QTest::mousePress(control.SpectrumView(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_EQ(g_reported, std::vector<int>{0}) << "15000 Hz lies in the area";

    // A new spectrum clears the selection without calling back.
    g_reported.clear();
    Show(std::vector<float>(4096, -90.0f), {{15000.0, 10000.0, 12.0}});
    EXPECT_EQ(control.SignalResults()->CurrentIndex(), -1);
    EXPECT_TRUE(g_reported.empty());

    // From here only the signal results can show a selection. The index was reset to -1 by the new
    // spectrum, so the 0 expected at the end has to come from these last two selections.
    control.SetSelectIndexCallback(nullptr);
    control.SelectFrequency(1000015000.0);
    QTest::mousePress(control.SpectrumView(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_TRUE(g_reported.empty()) << "no calls once the callback is removed";
    EXPECT_EQ(control.SignalResults()->CurrentIndex(), 0) << "the highlighting still follows";
}

TEST_F(ControlTest, WheelOverThePlotZoomsTheFrequencyAxis)
{
    control.SetBand(1000000, true);
    Show(std::vector<float>(10000, -80.0f));
    // Plot 346 wide: range 344, the middle at 172; one notch in shrinks the span
    // to 0.75 around the middle.
    const QPointF pos(172.0, 100.0);
    // An angle delta of 120 is one wheel notch. The range is the plot's width less 2, so x 172 is
    // exactly its middle and the span of 1000000 shrinks to 750000 evenly from both sides, leaving
    // [125000, 875000].
    QWheelEvent in(pos, QPointF(control.SpectrumView()->mapToGlobal(pos.toPoint())), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const qint64 labels = control.BottomAxis()->LabelPixmap().cacheKey();
    const qint64 trace = control.SpectrumView()->TraceLayer().cacheKey();
    QApplication::sendEvent(control.SpectrumView(), &in);
    EXPECT_EQ(Shown(control.AxisDataX()), (Range{125000.0, 875000.0}));
    EXPECT_NE(control.BottomAxis()->LabelPixmap().cacheKey(), labels) << "the axis redraws";
    EXPECT_NE(control.SpectrumView()->TraceLayer().cacheKey(), trace) << "and the plot";
}

TEST_F(ControlTest, FocusFollowsThePointerAcrossPlotAndAxes)
{
    // A widget reports focus only while its window is active, so without this and the wait below
    // the focus checks would fail whatever the enter handlers do.
    QApplication::setActiveWindow(&control);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
    QEvent enter(QEvent::Enter);
    // The plot comes up a second time after the bottom axis, so it has to take the focus back from
    // another widget and not merely keep it. Sending the event directly leaves its ownership here,
    // which is why one event can serve all four.
    for (QWidget *w : std::vector<QWidget *>{control.SpectrumView(), control.BottomAxis(), control.SpectrumView(),
                                             control.RightAxis()}) {
        QApplication::sendEvent(w, &enter);
        EXPECT_TRUE(w->hasFocus()) << w->metaObject()->className();
    }
}

} // namespace
