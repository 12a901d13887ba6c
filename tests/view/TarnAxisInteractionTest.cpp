// Mouse and wheel on the axes: pan with its limits, band zoom with the 5-unit
// minimum, wheel zoom, double clicks, focus and cursors.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <ostream>

#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnRightAxis.h"

namespace {

void press(QWidget *w, Qt::MouseButton button, QPoint pos)
{
    QTest::mousePress(w, button, Qt::NoModifier, pos);
}

void release(QWidget *w, Qt::MouseButton button, QPoint pos)
{
    QTest::mouseRelease(w, button, Qt::NoModifier, pos);
}

// A move with a button held; the axes do not track the mouse otherwise.
void drag(QWidget *w, Qt::MouseButtons held, QPoint pos)
{
    // A move has no button of its own, so the pressed ones go in the held set. sendEvent returns
    // after the widget has handled the event, and the tests can check the range at once.
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void wheel(QWidget *w, QPointF pos, int angleDeltaY)
{
    // The turn goes into the vertical angle delta, 120 being one notch of a usual wheel; the pixel
    // delta stays null. The position keeps its fraction, which one of the tests relies on.
    QWheelEvent event(pos, w->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

struct Range {
    double lo, hi;
};

// Exact on purpose of the tables: expected values are chosen or written as expressions that round
// the same way as the result, and no tolerance hides a difference.
bool operator==(const Range &a, const Range &b)
{
    return a.lo == b.lo && a.hi == b.hi;
}

// Lets a failed comparison print both bounds.
std::ostream &operator<<(std::ostream &os, const Range &r)
{
    return os << "[" << r.lo << ", " << r.hi << "]";
}

// One axis of either direction on its model. Positions in the tables are
// given along the axis; `at` turns one into a widget point.
class AxisFixture
{
public:
    enum Kind { Frequency, Level };

    AxisFixture(Kind kind, double rangeMin, double rangeMax, double showMin, double showMax) : kind(kind)
    {
        // The sizes leave round numbers of data pixels after the one-pixel frame on both sides:
        // 1000 of 1002 across, 300 of 302 down. A span of 1e7 Hz is then 10 kHz per pixel, and 100
        // dB is 1/3 dB per pixel.
        if (kind == Frequency) {
            axis.reset(new TarnBottomAxis(nullptr));
            axis->resize(1002, 19);
        } else {
            axis.reset(new TarnRightAxis(nullptr));
            axis->resize(41, 302);
        }
        axis->SetAxisData(&model);
        // SetRange also resets the shown range, so SetShowRange must come second or the wanted
        // window would be lost. UpView comes last, when size and ranges are final.
        model.SetRange(rangeMin, rangeMax);
        model.SetShowRange(showMin, showMax);
        axis->UpView();
    }

    // The other coordinate is the middle of the strip, 9 of 19 or 20 of 41, so that a test varies
    // nothing but the position along the axis.
    QPoint at(int along) const { return kind == Frequency ? QPoint(along, 9) : QPoint(20, along); }
    Range shown() const { return {model.ShowMin(), model.ShowMax()}; }

    Kind kind;
    // Declared before the axis, and therefore destroyed after it; the axis never holds a pointer
    // to a dead model.
    TarnAxisData model{nullptr};
    std::unique_ptr<TarnAbstractAxis> axis;
};

using AxisInteraction = ::testing::Test;

// ---- pan --------------------------------------------------------------------

struct PanCase {
    const char *name;
    AxisFixture::Kind kind;
    Range full, shown;
    // These may lie outside the widget, as they do in the cases that push the window against a
    // limit.
    int from, to; // along the axis
    Range expected;
};

// The test framework finds this by its name and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const PanCase &c, std::ostream *out)
{
    *out << c.name;
}

// Frequency: 2000 Hz per pixel; level: 1/3 dB per pixel. The drawing follows
// the pointer: right lowers the frequencies, up lowers the levels.
const PanCase kPanCases[] = {
    {"FrequencyRight", AxisFixture::Frequency, {0, 1e7}, {2e6, 4e6}, 500, 600, {1.8e6, 3.8e6}},
    {"FrequencyLeft", AxisFixture::Frequency, {0, 1e7}, {2e6, 4e6}, 500, 450, {2.1e6, 4.1e6}},
    {"FrequencyStopsAtRangeMin", AxisFixture::Frequency, {0, 1e7}, {2e6, 4e6}, 100, 1600, {0, 2e6}},
    {"FrequencyStopsAtRangeMax", AxisFixture::Frequency, {0, 1e7}, {2e6, 4e6}, 1000, -3000, {8e6, 1e7}},
    {"LevelUp", AxisFixture::Level, {-128, 148}, {-50, 50}, 150, 120, {-60, 40}},
    {"LevelDown", AxisFixture::Level, {-128, 148}, {-50, 50}, 150, 180, {-40, 60}},
    {"LevelStopsAtRangeMax", AxisFixture::Level, {-128, 148}, {-50, 50}, 10, 600, {48, 148}},
    {"LevelStopsAtRangeMin", AxisFixture::Level, {-128, 148}, {-50, 50}, 290, -400, {-128, -28}},
};

class AxisPan : public AxisInteraction, public ::testing::WithParamInterface<PanCase>
{
};

// The shift is the pixel distance times the units per pixel: 500 to 600 is 100 pixels of 2000 Hz,
// so both bounds drop by 200 kHz. At a limit the window stops as a whole: 1500 pixels would take
// [2, 4] MHz to [-1, 1] MHz, and [0, 2] MHz is expected, not a cut-off span.
TEST_P(AxisPan, MovesTheShownRangeWithTheSpanKept)
{
    const PanCase &c = GetParam();
    AxisFixture f(c.kind, c.full.lo, c.full.hi, c.shown.lo, c.shown.hi);
    press(f.axis.get(), Qt::LeftButton, f.at(c.from));
    EXPECT_TRUE(f.axis->IsPanning());
    // The range follows during the drag, before the release, unlike a band zoom.
    drag(f.axis.get(), Qt::LeftButton, f.at(c.to));
    EXPECT_EQ(f.shown(), c.expected);
    release(f.axis.get(), Qt::LeftButton, f.at(c.to));
    EXPECT_FALSE(f.axis->IsPanning());
    EXPECT_EQ(f.shown(), c.expected) << "a release after a pan changes nothing";
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, AxisPan, ::testing::ValuesIn(kPanCases),
                         [](const ::testing::TestParamInfo<PanCase> &info) { return info.param.name; });

TEST_F(AxisInteraction, PanStepsAccumulateFromTheLastPosition)
{
    AxisFixture f(AxisFixture::Frequency, 0, 1e7, 2e6, 4e6);
    press(f.axis.get(), Qt::LeftButton, f.at(500));
    drag(f.axis.get(), Qt::LeftButton, f.at(510));
    // Each move counts from the previous one: 10 pixels, then 20, together 60 kHz. Measuring the
    // second move from the press while the range has already shifted would add 10 and 30 pixels
    // and end at 1.92 MHz.
    drag(f.axis.get(), Qt::LeftButton, f.at(530));
    EXPECT_EQ(f.shown(), (Range{1.94e6, 3.94e6}));
}

// ---- band zoom ----------------------------------------------------------------

struct BandCase {
    const char *name;
    AxisFixture::Kind kind;
    Range full, shown;
    // Press and release positions along the axis, in either order; the expected range is low to
    // high regardless.
    int from, to;
    Range expected;
};

void PrintTo(const BandCase &c, std::ostream *out)
{
    *out << c.name;
}

// A position becomes a value by its distance from the first data pixel: x = 101 is 100 pixels in,
// and y = 31 is 30 pixels, or 10 dB, below the top. In the case at RangeMax, x = 998 and 1001 give
// 997 and 1000; 997 + 5 would exceed 1000, so the band grows down to 995. In the last case y = 145
// and 151 give 2 and 0 dB, and the low end 0 stays fixed.
const BandCase kBandCases[] = {
    // 10 kHz per pixel; x = 101 stands for 1 MHz, in either drag direction.
    {"Frequency", AxisFixture::Frequency, {0, 1e7}, {0, 1e7}, 101, 301, {1e6, 3e6}},
    {"FrequencyLeftwards", AxisFixture::Frequency, {0, 1e7}, {0, 1e7}, 301, 101, {1e6, 3e6}},
    // Positions beyond the data area are clamped to x = 1 and width - 1.
    {"FrequencyClampedToStrip", AxisFixture::Frequency, {0, 1e7}, {2e6, 4e6}, -50, 1500, {2e6, 4e6}},
    // y = 31 stands for 40 dB, y = 91 for 20 dB.
    {"Level", AxisFixture::Level, {-128, 148}, {-50, 50}, 31, 91, {20, 40}},
    // 1 Hz per pixel: a 2 Hz band widens upwards from its low end ...
    {"NarrowWidensUp", AxisFixture::Frequency, {0, 1000}, {0, 1000}, 101, 103, {100, 105}},
    // ... or downwards from its high end when lo + 5 would pass RangeMax.
    {"NarrowWidensDownAtRangeMax", AxisFixture::Frequency, {0, 1000}, {0, 1000}, 998, 1001, {995, 1000}},
    // 1/3 dB per pixel: 6 pixels are 2 dB, widened to 5 dB upwards.
    {"LevelNarrowWidensUp", AxisFixture::Level, {-128, 148}, {-50, 50}, 145, 151, {0, 5}},
};

class AxisBandZoom : public AxisInteraction, public ::testing::WithParamInterface<BandCase>
{
};

// Walks through the states of a selection: the press starts it, the drag draws the band but leaves
// the model alone, and the release applies the range and clears both band and state.
TEST_P(AxisBandZoom, ZoomsToTheBandOnRelease)
{
    const BandCase &c = GetParam();
    AxisFixture f(c.kind, c.full.lo, c.full.hi, c.shown.lo, c.shown.hi);
    press(f.axis.get(), Qt::RightButton, f.at(c.from));
    EXPECT_TRUE(f.axis->IsSelecting());
    drag(f.axis.get(), Qt::RightButton, f.at(c.to));
    EXPECT_FALSE(f.axis->SelectionPixmap().isNull()) << "a drag draws the band";
    EXPECT_EQ(f.shown(), c.shown) << "the range waits for the release";
    release(f.axis.get(), Qt::RightButton, f.at(c.to));
    EXPECT_EQ(f.shown(), c.expected);
    EXPECT_TRUE(f.axis->SelectionPixmap().isNull()) << "the band goes with the release";
    EXPECT_FALSE(f.axis->IsSelecting());
}

INSTANTIATE_TEST_SUITE_P(Cases, AxisBandZoom, ::testing::ValuesIn(kBandCases),
                         [](const ::testing::TestParamInfo<BandCase> &info) { return info.param.name; });

TEST_F(AxisInteraction, BandIsTranslucentWhiteAcrossTheWholeStrip)
{
    AxisFixture f(AxisFixture::Frequency, 0, 1e7, 0, 1e7);
    press(f.axis.get(), Qt::RightButton, f.at(301));
    // The drag runs leftwards and also changes height, yet the band must cover the full height
    // from the left column.
    drag(f.axis.get(), Qt::RightButton, QPoint(101, 15));
    const QImage band = f.axis->SelectionPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(band.size(), QSize(1002, 19));
    // The band is half open: columns 101 to 300 are filled, while 100 and 301 stay fully
    // transparent. Top and bottom rows are sampled to show that it spans the strip.
    EXPECT_EQ(band.pixelColor(101, 0), QColor(255, 255, 255, 64));
    EXPECT_EQ(band.pixelColor(300, 18), QColor(255, 255, 255, 64));
    EXPECT_EQ(band.pixelColor(100, 9).alpha(), 0);
    EXPECT_EQ(band.pixelColor(301, 9).alpha(), 0);
    // The band is painted over the labels, which stay untouched.
    const QImage grabbed = f.axis->grab().toImage();
    // Column 200 lies inside the band and must look different from the bare labels in the grabbed
    // widget; column 500 lies outside and must look the same.
    EXPECT_NE(grabbed.pixelColor(200, 9), f.axis->LabelPixmap().toImage().pixelColor(200, 9));
    EXPECT_EQ(grabbed.pixelColor(500, 9), f.axis->LabelPixmap().toImage().pixelColor(500, 9));
}

TEST_F(AxisInteraction, RightClickWithoutMovementZoomsNothingAndLeavesNoBand)
{
    AxisFixture f(AxisFixture::Frequency, 0, 1e7, 0, 1e7);
    // Attached after the fixture has set its ranges, so the set-up isn't counted.
    QSignalSpy updates(&f.model, SIGNAL(sig_Update()));
    press(f.axis.get(), Qt::RightButton, f.at(300));
    release(f.axis.get(), Qt::RightButton, f.at(300));
    EXPECT_EQ(updates.count(), 0);
    EXPECT_TRUE(f.axis->SelectionPixmap().isNull());
    EXPECT_FALSE(f.axis->IsSelecting());
}

TEST_F(AxisInteraction, ReleaseBackAtThePressPositionDiscardsTheBand)
{
    // Only the position along the axis counts: a drag across the frequency
    // axis and back to the press column zooms nothing.
    AxisFixture f(AxisFixture::Frequency, 0, 1e7, 0, 1e7);
    QSignalSpy updates(&f.model, SIGNAL(sig_Update()));
    press(f.axis.get(), Qt::RightButton, QPoint(300, 3));
    drag(f.axis.get(), Qt::RightButton, QPoint(500, 9));
    // The release position decides, not the last move: the drag had opened a band of 200 columns,
    // and coming back to column 300 leaves it with no width.
    release(f.axis.get(), Qt::RightButton, QPoint(300, 15));
    EXPECT_EQ(updates.count(), 0);
    EXPECT_TRUE(f.axis->SelectionPixmap().isNull());
}

TEST_F(AxisInteraction, LeftPressDuringBandDiscardsItAndPans)
{
    AxisFixture f(AxisFixture::Frequency, 0, 1e7, 2e6, 4e6);
    press(f.axis.get(), Qt::RightButton, f.at(101));
    drag(f.axis.get(), Qt::RightButton, f.at(301));
    press(f.axis.get(), Qt::LeftButton, f.at(301));
    EXPECT_TRUE(f.axis->SelectionPixmap().isNull());
    EXPECT_FALSE(f.axis->IsSelecting());
    EXPECT_TRUE(f.axis->IsPanning());
    // Both buttons are still held here, as the right one was never released. 100 pixels from the
    // left press at 301 are 200 kHz; counting from the right press at 101 would give 300 pixels
    // and 600 kHz.
    drag(f.axis.get(), Qt::LeftButton | Qt::RightButton, f.at(401));
    EXPECT_EQ(f.shown(), (Range{1.8e6, 3.8e6})) << "pans from the left press";
    release(f.axis.get(), Qt::LeftButton, f.at(401));
    EXPECT_EQ(f.shown(), (Range{1.8e6, 3.8e6})) << "no zoom after a cancelled band";
}

TEST_F(AxisInteraction, RightPressWhilePanningMovesTheAnchorAndKeepsPanning)
{
    AxisFixture f(AxisFixture::Frequency, 0, 1e7, 2e6, 4e6);
    press(f.axis.get(), Qt::LeftButton, f.at(500));
    // The second button doesn't start a band during a pan, but its position replaces the anchor.
    // The next move is then 10 pixels, or 20 kHz; from the old anchor at 500 it would be 210
    // pixels and 420 kHz.
    press(f.axis.get(), Qt::RightButton, f.at(700));
    EXPECT_TRUE(f.axis->IsPanning());
    EXPECT_FALSE(f.axis->IsSelecting());
    drag(f.axis.get(), Qt::LeftButton | Qt::RightButton, f.at(710));
    EXPECT_EQ(f.shown(), (Range{1.98e6, 3.98e6}));
}

TEST_F(AxisInteraction, RightPressAtMinimumSpanIsIgnored)
{
    // A shown span of exactly 5 already counts as the minimum, so there is nothing left to zoom
    // into.
    AxisFixture f(AxisFixture::Level, -128, 148, 0, 5);
    press(f.axis.get(), Qt::RightButton, f.at(100));
    EXPECT_FALSE(f.axis->IsSelecting());
    // Because the press was refused, the drag that follows must not draw a band either.
    drag(f.axis.get(), Qt::RightButton, f.at(200));
    EXPECT_TRUE(f.axis->SelectionPixmap().isNull());
}

// ---- wheel ----------------------------------------------------------------------

struct WheelCase {
    const char *name;
    Range full, shown;
    // The sign of the angle alone picks the direction: above zero zooms in, zero or less zooms
    // out. The other two give the strip length in pixels and the anchor's position on it.
    int angleDelta, range, p;
    Range expected;
};

void PrintTo(const WheelCase &c, std::ostream *out)
{
    *out << c.name;
}

const WheelCase kWheelCases[] = {
    // Zoom in by 0.75 around lo + span * p / range.
    {"InAtCentre", {0, 1e6}, {0, 1000}, 120, 1000, 500, {125, 875}},
    {"InOffCentre", {0, 1e6}, {0, 1000}, 1, 1000, 200, {50, 800}},
    // Zoom out by 4/3 as * 4.0 / 3.0: 10 * 4.0 / 3.0 rounds up, 10 * (4.0 / 3.0) down.
    {"OutByFourThirds", {0, 1000}, {0, 10}, -120, 1000, 0, {0, 10 * 4.0 / 3.0}},
    {"ZeroDeltaZoomsOut", {0, 1000}, {0, 10}, 0, 1000, 0, {0, 10 * 4.0 / 3.0}},
    {"OutClampedToFullRange", {0, 1000}, {100, 900}, -120, 1000, 500, {0, 1000}},
    // At a span of 5 or less zooming in moves the window up by 0.4 ...
    {"InAtMinimumSpanShifts", {0, 1000}, {100, 105}, 120, 1000, 500, {100 + 0.4, 105 + 0.4}},
    // ... but not beyond RangeMax.
    {"InAtMinimumSpanStopsAtRangeMax", {0, 1000}, {995, 999.75}, 120, 1000, 500, {995.25, 1000}},
    // No minimum applies to the wheel itself: 6 shrinks to 4.5.
    {"InAboveMinimumSpanShrinks", {0, 1000}, {100, 106}, 120, 1000, 500, {100.75, 105.25}},
    {"ShiftAfterShrinking", {0, 1000}, {100.75, 105.25}, 120, 1000, 500, {100.75 + 0.4, 105.25 + 0.4}},
    // An empty range stays empty either way.
    {"EmptyRangeIn", {0, 0}, {0, 0}, 120, 1000, 500, {0, 0}},
    {"EmptyRangeOut", {0, 0}, {0, 0}, -120, 1000, 500, {0, 0}},
};

class AxisWheel : public AxisInteraction, public ::testing::WithParamInterface<WheelCase>
{
};

TEST_P(AxisWheel, ZoomsOneStepPerCall)
{
    const WheelCase &c = GetParam();
    AxisFixture f(AxisFixture::Frequency, c.full.lo, c.full.hi, c.shown.lo, c.shown.hi);
    // Calls the zoom step directly with its own strip length and position, so the widget's size
    // and event coordinates play no part and the table can use round numbers.
    f.axis->sts_ReBuildWheelEventValue(c.angleDelta, c.range, c.p);
    EXPECT_EQ(f.shown(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AxisWheel, ::testing::ValuesIn(kWheelCases),
                         [](const ::testing::TestParamInfo<WheelCase> &info) { return info.param.name; });

TEST_F(AxisInteraction, WheelOutAtFullRangeEmitsNothing)
{
    AxisFixture f(AxisFixture::Level, -128, 148, -128, 148);
    // The clamped result equals the pair already stored, and the model doesn't announce an
    // unchanged pair.
    QSignalSpy updates(&f.model, SIGNAL(sig_Update()));
    wheel(f.axis.get(), QPointF(20, 150), -120);
    EXPECT_EQ(f.shown(), (Range{-128, 148}));
    EXPECT_EQ(updates.count(), 0);
}

TEST_F(AxisInteraction, WheelEventAnchorsAtThePointerAlongEachAxis)
{
    // Frequency: p = x (the fraction is dropped), range = width - 2.
    AxisFixture x(AxisFixture::Frequency, 0, 1e6, 0, 1000);
    // 200.7 is cut to 200 of 1000 pixels, which anchors at 200 exactly; with the fraction kept,
    // the low bound would be 50.175.
    wheel(x.axis.get(), QPointF(200.7, 9), 120);
    EXPECT_EQ(x.shown(), (Range{50, 800}));
    // Level: p = height - y, counted from the bottom, range = height - 2.
    AxisFixture y(AxisFixture::Level, -1000, 1000, 0, 300);
    // Values grow upwards while y grows downwards: 302 - 242 = 60 of 300 pixels, so the anchor is
    // 60. The bounds become 60 - 45 = 15 and 60 + 180 = 240.
    wheel(y.axis.get(), QPointF(20, 242), 120);
    EXPECT_EQ(y.shown(), (Range{15, 240}));
}

// ---- empty range (a cleared view) -------------------------------------------------

TEST_F(AxisInteraction, EmptyRangeIgnoresRightPressAndStaysPut)
{
    for (AxisFixture::Kind kind : {AxisFixture::Frequency, AxisFixture::Level}) {
        AxisFixture f(kind, 0, 0, 0, 0);
        // One spy covers the whole sequence below: a refused band, a pan and a notch in each
        // direction must together emit nothing.
        QSignalSpy updates(&f.model, SIGNAL(sig_Update()));
        press(f.axis.get(), Qt::RightButton, f.at(100));
        EXPECT_FALSE(f.axis->IsSelecting());
        release(f.axis.get(), Qt::RightButton, f.at(200));
        press(f.axis.get(), Qt::LeftButton, f.at(100));
        // With an empty span each pixel is worth zero, so 80 pixels of pan leave the range where
        // it is.
        drag(f.axis.get(), Qt::LeftButton, f.at(180));
        release(f.axis.get(), Qt::LeftButton, f.at(180));
        wheel(f.axis.get(), f.at(100), 120);
        wheel(f.axis.get(), f.at(100), -120);
        EXPECT_EQ(f.shown(), (Range{0, 0}));
        EXPECT_EQ(updates.count(), 0);
    }
}

// ---- double clicks, focus, cursors ---------------------------------------------------

TEST_F(AxisInteraction, DoubleClickIsIgnoredOnTheFrequencyAxisOnly)
{
    AxisFixture x(AxisFixture::Frequency, 0, 1e7, 2e6, 4e6);
    QTest::mouseDClick(x.axis.get(), Qt::LeftButton, Qt::NoModifier, x.at(500));
    EXPECT_FALSE(x.axis->IsPanning());
    // No pan is under way after the ignored double click, so a move with the button held must not
    // shift the range.
    drag(x.axis.get(), Qt::LeftButton, x.at(600));
    EXPECT_EQ(x.shown(), (Range{2e6, 4e6}));
    QTest::mouseDClick(x.axis.get(), Qt::RightButton, Qt::NoModifier, x.at(500));
    EXPECT_FALSE(x.axis->IsSelecting());

    // The level axis keeps the default: a double click is another press.
    AxisFixture y(AxisFixture::Level, -128, 148, -50, 50);
    QTest::mouseDClick(y.axis.get(), Qt::LeftButton, Qt::NoModifier, y.at(150));
    EXPECT_TRUE(y.axis->IsPanning());
    // Proves that the double click set the anchor as a press does: 30 pixels up from y = 150 are
    // 10 dB.
    drag(y.axis.get(), Qt::LeftButton, y.at(120));
    EXPECT_EQ(y.shown(), (Range{-60, 40}));
}

TEST_F(AxisInteraction, EnteringAnAxisTakesTheFocus)
{
    QWidget window;
    window.resize(400, 400);
    TarnAxisData xModel(nullptr), yModel(nullptr);
    // The window owns both axes as its children; they need a common window so that focus can pass
    // from one to the other.
    auto *bottom = new TarnBottomAxis(&window);
    auto *right = new TarnRightAxis(&window);
    bottom->SetAxisData(&xModel);
    right->SetAxisData(&yModel);
    bottom->setGeometry(0, 300, 350, 19);
    right->setGeometry(350, 0, 41, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget reports focus only while its window is active, so the checks below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Sent by hand, so the test doesn't depend on where the real pointer is. sendEvent doesn't
    // take ownership, and one event object can serve all three deliveries.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(right, &enter);
    EXPECT_TRUE(right->hasFocus());
    QApplication::sendEvent(bottom, &enter);
    EXPECT_TRUE(bottom->hasFocus());
    EXPECT_FALSE(right->hasFocus());
    // Going back to the first axis shows that focus follows each entry, not just the first one.
    QApplication::sendEvent(right, &enter);
    EXPECT_TRUE(right->hasFocus());
}

TEST_F(AxisInteraction, CursorsFollowTheDragState)
{
    for (AxisFixture::Kind kind : {AxisFixture::Frequency, AxisFixture::Level}) {
        AxisFixture f(kind, 0, 1000, 0, 1000);
        TarnAbstractAxis *axis = f.axis.get();
        // Qt sets this attribute when a widget is given a cursor; while it is unset, the widget
        // shows its parent's.
        EXPECT_FALSE(axis->testAttribute(Qt::WA_SetCursor)) << "no cursor of its own before the first release";

        const QCursor zoom = axis->BandCursor();
        EXPECT_EQ(zoom.shape(), Qt::BitmapCursor);
        EXPECT_EQ(zoom.pixmap().size(), QSize(32, 32));
        // The cursor files carry (16, 2) as their hotspot, so this value doesn't come from the
        // file.
        EXPECT_EQ(zoom.hotSpot(), QPoint(16, 16)) << "the hotspot is the image centre";

        press(axis, Qt::RightButton, f.at(100));
        EXPECT_EQ(axis->cursor().shape(), Qt::BitmapCursor);
        // Compares the pictures, since the shape alone says just that some bitmap is in use.
        EXPECT_EQ(axis->cursor().pixmap().toImage(), zoom.pixmap().toImage());
        // The open hand appears even after a click without movement, and from then on it is the
        // resting cursor; a left press closes it until the release.
        release(axis, Qt::RightButton, f.at(100));
        EXPECT_EQ(axis->cursor().shape(), Qt::OpenHandCursor);
        press(axis, Qt::LeftButton, f.at(100));
        EXPECT_EQ(axis->cursor().shape(), Qt::ClosedHandCursor);
        release(axis, Qt::LeftButton, f.at(100));
        EXPECT_EQ(axis->cursor().shape(), Qt::OpenHandCursor);
    }
}

// The size and hotspot checks are the same for both axes and would pass if they shared one
// picture.
TEST_F(AxisInteraction, TheTwoAxesUseDifferentZoomCursors)
{
    AxisFixture x(AxisFixture::Frequency, 0, 1000, 0, 1000);
    AxisFixture y(AxisFixture::Level, 0, 1000, 0, 1000);
    EXPECT_NE(x.axis->BandCursor().pixmap().toImage(), y.axis->BandCursor().pixmap().toImage());
}

} // namespace
