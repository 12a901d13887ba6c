// The spectrogram control on a small known matrix: colours at their cells,
// axis labels, automatic levels, zoom and pan, readout, marks, the link with
// a spectrum view, and sizes and values that must stay safe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "tests/view/TarnPlotTestSupport.h"
#include "tests/view/TarnSpectrogramTestSupport.h"
#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnColorMap.h"
#include "view/TarnSpectrogramControl.h"
#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnSpectrogramView.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"
#include "view/TarnTimeAxis.h"

using TarnPlotTest::Grab;
using TarnSpectrogramTest::Matrix;
using TarnSpectrogramTest::Settle;

namespace {

const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr int kRows = 4;
constexpr int kBins = 8;
constexpr double kDuration = 2.0; // s
constexpr double kSpan = 800.0;   // Hz: 100 Hz per bin
constexpr quint64 kStart = 1000000;
// Plot of 320 x 200 pixels: 40 x 50 pixels per cell.
constexpr int kCellWidth = 40;
constexpr int kCellHeight = 50;
constexpr int kWidth = kBins * kCellWidth + TarnSpectrogramControl::kMarginLeft + TarnSpectrogramControl::kRightInset;
constexpr int kHeight = kRows * kCellHeight + TarnSpectrogramControl::kBottomInset;

float Level(int r, int c)
{
    return static_cast<float>(-100 + 10 * c + 2 * r);
}

void wheel(QWidget *w, QPointF pos, int angleDeltaY, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(pos, w->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

void move(QWidget *w, QPoint pos, Qt::MouseButtons held)
{
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Pixels the axes' text colour (224, 224, 224) reaches in a rectangle of an
// image; antialiased glyphs count from half that brightness on.
int TextPixels(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
            n += qGray(image.pixel(x, y)) > 150 ? 1 : 0;
    return n;
}

class SpectrogramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        levels.resize(kRows * kBins);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kBins; ++c)
                levels[static_cast<size_t>(r * kBins + c)] = Level(r, c);
    }

    void Show(bool fixedLevels = true)
    {
        control.resize(kWidth, kHeight);
        control.show();
        control.SetStartFrequency(kStart);
        control.SetSource(Matrix(levels, kRows, kBins, kDuration, kSpan));
        if (fixedLevels)
            view()->SetLevelRange(-100.0, -20.0);
        Settle(*view());
    }

    TarnSpectrogramView *view() const { return control.View(); }
    // The middle of cell (r, c) in control coordinates.
    static QPoint Cell(int r, int c)
    {
        return QPoint(TarnSpectrogramControl::kMarginLeft + c * kCellWidth + kCellWidth / 2,
                      r * kCellHeight + kCellHeight / 2);
    }
    static QPoint InPlot(QPoint controlPoint)
    {
        return controlPoint - QPoint(TarnSpectrogramControl::kMarginLeft, 0);
    }

    std::vector<float> levels;
    TarnSpectrogramControl control;
};

TEST_F(SpectrogramTest, LaysOutThePlotBetweenItsAxes)
{
    Show();
    EXPECT_EQ(view()->geometry(), QRect(6, 0, kBins * kCellWidth, kRows * kCellHeight));
    EXPECT_EQ(control.FrequencyAxis()->geometry(), QRect(6, kRows * kCellHeight, kBins * kCellWidth + 1, 19));
    EXPECT_EQ(control.TimeAxis()->geometry().top(), 0);
    EXPECT_EQ(control.TimeAxis()->geometry().height(), kRows * kCellHeight);
    EXPECT_GT(control.TimeAxis()->geometry().left(), view()->geometry().right());
    EXPECT_EQ(control.FrequencyAxisData()->RangeMax(), kSpan);
    EXPECT_EQ(control.TimeAxisData()->RangeMax(), kDuration * 1e6);
}

TEST_F(SpectrogramTest, DrawsEachCellInItsColourAndNaNAsBackground)
{
    levels[static_cast<size_t>(3 * kBins + 7)] = kNaNf;
    Show();
    const QImage image = Grab(control);
    const TarnColorMap map(-100.0, -20.0, qRgb(0, 0, 0));
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kBins; ++c) {
            const QPoint p = Cell(r, c);
            const QRgb expected = r == 3 && c == 7 ? qRgb(0, 0, 0) : map.Map(Level(r, c));
            EXPECT_EQ(image.pixel(p) & 0xffffffu, expected & 0xffffffu) << "cell " << r << ", " << c;
            // The whole cell, up to its edges, has that colour.
            const QPoint corner(p.x() - kCellWidth / 2 + 1, p.y() - kCellHeight / 2 + 1);
            EXPECT_EQ(image.pixel(corner) & 0xffffffu, expected & 0xffffffu) << "corner of " << r << ", " << c;
        }
    }
    EXPECT_EQ(TarnColorMap::Entry(0), map.Map(Level(0, 0))) << "the lowest level takes the first entry";
}

TEST_F(SpectrogramTest, LabelsBothAxes)
{
    Show();
    // 10 ms per pixel: ticks every 0.5 s, at y = 50, 100 and 150, labelled.
    const QImage time = control.TimeAxis()->LabelPixmap().toImage();
    for (const int y : {50, 100, 150})
        EXPECT_GT(TextPixels(time, QRect(8, y - 5, 50, 10)), 8) << "label at y = " << y;
    EXPECT_GT(TextPixels(time, QRect(4, 0, 20, 14)), 3) << "the caption";
    EXPECT_EQ(TarnTimeAxis::Step(0.01 * 24, false), 0.5);

    // The frequency axis labels the absolute MHz as under the spectrum view.
    const QImage frequency = control.FrequencyAxis()->LabelPixmap().toImage();
    EXPECT_GT(TextPixels(frequency, QRect(30, 3, 260, 14)), 30);
    EXPECT_EQ(control.FrequencyAxis()->StartFrequency(), kStart);

    // UTC labels once a start time is known: the caption widens to "UTC".
    const int secondsCaption = TextPixels(time, QRect(4, 0, 30, 14));
    control.SetStartTime(QDateTime::fromString(QStringLiteral("2024-06-11T12:00:00Z"), Qt::ISODate));
    const QImage utc = control.TimeAxis()->LabelPixmap().toImage();
    EXPECT_GT(TextPixels(utc, QRect(4, 0, 30, 14)), secondsCaption);
    EXPECT_GT(TextPixels(utc, QRect(8, 95, 50, 10)), 8);
}

TEST_F(SpectrogramTest, AutomaticLevelsArePercentilesOfTheFiniteLevels)
{
    levels[5] = kNaNf;
    Show(false);
    ASSERT_TRUE(view()->IsLevelRangeAutomatic());
    std::vector<float> finite;
    for (const float v : levels)
        if (!std::isnan(v))
            finite.push_back(v);
    std::sort(finite.begin(), finite.end());
    // Nearest rank: of 31 values, the 2nd and the 31st.
    EXPECT_EQ(view()->LevelLow(), finite[1]);
    EXPECT_EQ(view()->LevelHigh(), finite[30]);

    // Set by hand, then back to automatic; reversed bounds are swapped,
    // bounds that are not finite ignored.
    view()->SetLevelRange(-30.0, -60.0);
    EXPECT_EQ(view()->LevelLow(), -60.0);
    EXPECT_EQ(view()->LevelHigh(), -30.0);
    view()->SetLevelRange(kNaN, 0.0);
    EXPECT_EQ(view()->LevelLow(), -60.0);
    const QImage image = Grab(control);
    EXPECT_EQ(image.pixel(Cell(0, 0)) & 0xffffffu, TarnColorMap::Entry(0) & 0xffffffu);
    EXPECT_EQ(image.pixel(Cell(0, 7)) & 0xffffffu, TarnColorMap::Entry(255) & 0xffffffu);
    view()->ResetLevelRange();
    EXPECT_EQ(view()->LevelLow(), finite[1]);
    ASSERT_TRUE(view()->IsLevelRangeAutomatic());

    // Ctrl+wheel narrows the range around its middle, Shift+wheel moves it;
    // neither zooms.
    view()->SetLevelRange(-100.0, -20.0);
    wheel(view(), QPointF(100, 100), 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view()->LevelLow(), -60.0 - 30.0);
    EXPECT_DOUBLE_EQ(view()->LevelHigh(), -60.0 + 30.0);
    wheel(view(), QPointF(100, 100), -120, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(view()->LevelLow(), -90.0 - 3.0);
    EXPECT_EQ(control.FrequencyAxisData()->ShowMax(), kSpan);
    for (int i = 0; i < 40; ++i)
        wheel(view(), QPointF(100, 100), 120, Qt::ControlModifier);
    EXPECT_GE(view()->LevelHigh() - view()->LevelLow(), 0.5) << "the range never collapses";
}

TEST_F(SpectrogramTest, WheelZoomsBothAxesAroundThePointer)
{
    Show();
    const QPoint at = InPlot(Cell(1, 2)) + QPoint(7, -3);
    const double f = view()->FrequencyAt(at.x());
    const double t = view()->SecondsAt(at.y());
    wheel(view(), at, 120);
    TarnAxisData *fx = control.FrequencyAxisData();
    TarnAxisData *tx = control.TimeAxisData();
    EXPECT_DOUBLE_EQ(fx->ShowMax() - fx->ShowMin(), kSpan * 0.75);
    EXPECT_DOUBLE_EQ(tx->ShowMax() - tx->ShowMin(), kDuration * 1e6 * 0.75);
    EXPECT_NEAR(view()->FrequencyAt(at.x()), f, 1e-9);
    EXPECT_NEAR(view()->SecondsAt(at.y()), t, 1e-12);
    // Out again: back to the full ranges, never beyond them.
    wheel(view(), at, -120);
    wheel(view(), at, -120);
    EXPECT_EQ(fx->ShowMin(), 0.0);
    EXPECT_EQ(fx->ShowMax(), kSpan);
    EXPECT_EQ(tx->ShowMin(), 0.0);
    EXPECT_EQ(tx->ShowMax(), kDuration * 1e6);

    // Zoomed in far, the cells grow: 4 x 4 pixels of the plot show one level.
    for (int i = 0; i < 8; ++i)
        wheel(view(), InPlot(Cell(2, 5)), 120);
    Settle(*view());
    const QImage image = Grab(control);
    const QRgb expected = TarnColorMap(-100.0, -20.0, 0).Map(Level(2, 5));
    EXPECT_EQ(image.pixel(Cell(2, 5)) & 0xffffffu, expected & 0xffffffu);
    EXPECT_EQ(image.pixel(Cell(2, 5) + QPoint(30, 30)) & 0xffffffu, expected & 0xffffffu);
}

TEST_F(SpectrogramTest, DragPansBothAxesWithThePointerAndStopsAtTheEnds)
{
    Show();
    TarnAxisData *fx = control.FrequencyAxisData();
    TarnAxisData *tx = control.TimeAxisData();
    fx->SetShowRange(200.0, 400.0);
    tx->SetShowRange(0.5e6, 1.0e6);
    const QPoint from(100, 100);
    const double f = view()->FrequencyAt(from.x());
    const double t = view()->SecondsAt(from.y());
    QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, from);
    move(view(), from + QPoint(32, -20), Qt::LeftButton);
    // What was under the pointer still is.
    EXPECT_NEAR(view()->FrequencyAt(from.x() + 32), f, 1e-9);
    EXPECT_NEAR(view()->SecondsAt(from.y() - 20), t, 1e-12);
    EXPECT_DOUBLE_EQ(fx->ShowMax() - fx->ShowMin(), 200.0);
    // Far beyond the data: stopped at the start of both ranges.
    move(view(), from + QPoint(5000, 5000), Qt::LeftButton);
    EXPECT_EQ(fx->ShowMin(), 0.0);
    EXPECT_EQ(fx->ShowMax(), 200.0);
    EXPECT_EQ(tx->ShowMin(), 0.0);
    EXPECT_EQ(tx->ShowMax(), 0.5e6);
    QTest::mouseRelease(view(), Qt::LeftButton, Qt::NoModifier, from + QPoint(5000, 5000));
    move(view(), from, Qt::NoButton);
    EXPECT_EQ(fx->ShowMin(), 0.0) << "moves without a button only read out";
}

TEST_F(SpectrogramTest, TheTimeAxisPansAndZoomsTimeAlone)
{
    Show();
    TarnTimeAxis *axis = control.TimeAxis();
    TarnAxisData *tx = control.TimeAxisData();
    // Wheel at y = 50 (0.5 s): that time stays where it is.
    wheel(axis, QPointF(20, 50), 120);
    EXPECT_DOUBLE_EQ(tx->ShowMin(), 0.5e6 - 0.5e6 * 0.75);
    EXPECT_DOUBLE_EQ(tx->ShowMax(), 0.5e6 + 1.5e6 * 0.75);
    EXPECT_EQ(control.FrequencyAxisData()->ShowMax(), kSpan) << "frequencies stay";
    // A drag 10 pixels down shows earlier times: the drawing follows the pointer.
    const double before = tx->ShowMin();
    const double perPixel = (tx->ShowMax() - tx->ShowMin()) / 200.0;
    QTest::mousePress(axis, Qt::LeftButton, Qt::NoModifier, QPoint(20, 100));
    move(axis, QPoint(20, 110), Qt::LeftButton);
    QTest::mouseRelease(axis, Qt::LeftButton, Qt::NoModifier, QPoint(20, 110));
    EXPECT_DOUBLE_EQ(tx->ShowMin(), before - 10 * perPixel);
    // A right-drag band from y = 100 to 150 zooms to it.
    tx->SetShowRange(0.0, 2e6);
    QTest::mousePress(axis, Qt::RightButton, Qt::NoModifier, QPoint(20, 100));
    move(axis, QPoint(20, 150), Qt::RightButton);
    QTest::mouseRelease(axis, Qt::RightButton, Qt::NoModifier, QPoint(20, 150));
    EXPECT_DOUBLE_EQ(tx->ShowMin(), 1e6);
    EXPECT_DOUBLE_EQ(tx->ShowMax(), 1.5e6);
}

TEST_F(SpectrogramTest, ReadsOutTimeFrequencyAndLevelUnderThePointer)
{
    Show();
    const QPoint p = InPlot(Cell(2, 6));
    const TarnSpectrogramView::Readout r = view()->ReadoutAt(p);
    ASSERT_TRUE(r.inside);
    EXPECT_DOUBLE_EQ(r.seconds, kDuration * p.y() / 200.0);
    EXPECT_DOUBLE_EQ(r.frequency, kStart + kSpan * p.x() / 320.0);
    EXPECT_EQ(r.level, Level(2, 6));
    EXPECT_FALSE(view()->ReadoutAt(QPointF(-1, 5)).inside);
    EXPECT_FALSE(view()->ReadoutAt(QPointF(320, 5)).inside);

    move(view(), p, Qt::NoButton);
    EXPECT_TRUE(view()->ReadoutText().contains(QStringLiteral("-36.0 dB"))) << view()->ReadoutText().toStdString();
    EXPECT_TRUE(view()->ReadoutText().contains(QStringLiteral("1.000650 MHz"))) << view()->ReadoutText().toStdString();
    EXPECT_TRUE(view()->ReadoutText().contains(QStringLiteral("1.250000 s")));
    // The readout is painted over the plot's top left corner.
    const QImage with = Grab(control);
    control.SetStartTime(QDateTime::fromString(QStringLiteral("2024-06-11T12:00:00Z"), Qt::ISODate));
    move(view(), p, Qt::NoButton);
    EXPECT_TRUE(view()->ReadoutText().startsWith(QStringLiteral("2024-06-11 12:00:01.250 UTC")))
        << view()->ReadoutText().toStdString();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view(), &leave);
    const QImage without = Grab(control);
    EXPECT_NE(with.copy(6, 0, 200, 20), without.copy(6, 0, 200, 20));
    EXPECT_EQ(without.pixel(Cell(0, 0)) & 0xffffffu, TarnColorMap::Entry(0) & 0xffffffu);
}

TEST_F(SpectrogramTest, DrawsAnnotationsBurstsAndSignalsAtTheirCells)
{
    Show();
    // 1000 samples per second: row 1 is samples 500 to 1000; bins 2 and 3
    // are 1000200 to 1000400 Hz.
    TarnSpectrogramAnnotation good;
    good.sampleStart = 500;
    good.sampleCount = 500;
    good.lowerEdge = kStart + 200.0;
    good.upperEdge = kStart + 400.0;
    good.label = QStringLiteral("remote key");
    TarnSpectrogramAnnotation reversed = good;
    std::swap(reversed.lowerEdge, reversed.upperEdge);
    TarnSpectrogramAnnotation beyond = good;
    beyond.sampleStart = 1e9;
    TarnSpectrogramAnnotation negative = good;
    negative.sampleCount = -3;
    EXPECT_EQ(control.SetAnnotations({good, reversed, beyond, negative}, 1000.0), 1);

    TarnSpectrogramBox burst{1.5, 2.0, 500.0, 700.0, QString()};
    TarnSpectrogramBox nanBurst{kNaN, 1.0, 0.0, 100.0, QString()};
    control.SetBursts({burst, nanBurst});
    TarnSignalRecord signal{150.0, 100.0, 12.0}; // [100, 200] Hz: bin 1
    control.SetSignals(&signal, 1);
    const QImage image = Grab(control);

    const auto isWhite = [&](int x, int y) { return (image.pixel(x, y) & 0xffffffu) == 0xffffffu; };
    const auto near = [&](int x, int y, const std::function<bool(int, int)> &test) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (test(x + dx, y + dy))
                    return true;
        return false;
    };
    // The annotation's edges, in control coordinates: x 86 to 166, y 50 to 100.
    EXPECT_TRUE(near(126, 50, isWhite)) << "top edge";
    EXPECT_TRUE(near(126, 100, isWhite)) << "bottom edge";
    EXPECT_TRUE(near(86, 90, isWhite)) << "left edge";
    EXPECT_TRUE(near(166, 90, isWhite)) << "right edge";
    EXPECT_FALSE(isWhite(126, 90)) << "inside, below the label, the cells show";
    // The label: white glyphs on a dark ground inside the top left corner.
    int labelWhite = 0;
    for (int x = 88; x < 160; ++x)
        for (int y = 52; y < 64; ++y)
            labelWhite += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
    EXPECT_GT(labelWhite, 20);

    const auto isBurst = [&](int x, int y) { return (image.pixel(x, y) & 0xffffffu) == (qRgb(255, 64, 160) & 0xffffffu); };
    EXPECT_TRUE(near(6 + 200 + 40, 150, isBurst)) << "burst top edge";
    EXPECT_TRUE(near(6 + 280, 175, isBurst)) << "burst right edge";
    EXPECT_FALSE(isBurst(6 + 240, 175));
    // The signal's dashed edges at 100 and 200 Hz, over the whole height.
    int edge = 0;
    for (int y = 0; y < 200; ++y)
        edge += qBlue(image.pixel(6 + 40, y)) > 200 && qRed(image.pixel(6 + 40, y)) < 150 ? 1 : 0;
    EXPECT_GT(edge, 50);
}

TEST_F(SpectrogramTest, SharesTheFrequencyRangeWithASpectrumView)
{
    Show();
    auto spectrum = std::make_unique<TarnSpectrumControl>();
    spectrum->resize(kWidth, 200);
    spectrum->show();
    spectrum->SetBand(static_cast<int>(kSpan), true);
    std::vector<float> trace(kBins * 16, -60.0f);
    spectrum->ShowSpectrum(trace.data(), static_cast<int>(trace.size()), nullptr, 0);
    control.LinkFrequencyAxis(spectrum->AxisDataX());
    ASSERT_EQ(control.FrequencyAxisData(), spectrum->AxisDataX());

    // The wheel over the spectrogram zooms the spectrum view too ...
    const qint64 traceBefore = spectrum->SpectrumView()->TraceLayer().cacheKey();
    wheel(view(), InPlot(Cell(1, 2)), 120);
    EXPECT_DOUBLE_EQ(spectrum->AxisDataX()->ShowMax() - spectrum->AxisDataX()->ShowMin(), kSpan * 0.75);
    EXPECT_NE(spectrum->SpectrumView()->TraceLayer().cacheKey(), traceBefore) << "the spectrum redrew";
    // ... and the spectrum's frequency axis zooms the spectrogram.
    spectrum->SetFrequencyShowRange(100.0, 300.0);
    EXPECT_DOUBLE_EQ(view()->FrequencyAt(0), 100.0);
    EXPECT_DOUBLE_EQ(view()->FrequencyAt(320), 300.0);
    Settle(*view());
    const QRgb cell = TarnColorMap(-100.0, -20.0, 0).Map(Level(0, 1));
    EXPECT_EQ(Grab(control).pixel(6 + 10, 25) & 0xffffffu, cell & 0xffffffu) << "bin 1 fills the left half";
    EXPECT_EQ(control.FrequencyAxis()->LabelPixmap().cacheKey() != 0, true);

    // The spectrum view goes first: the spectrogram returns to its own model.
    spectrum.reset();
    EXPECT_EQ(control.FrequencyAxisData(), control.OwnFrequencyAxisData());
    wheel(view(), InPlot(Cell(1, 2)), 120);
    Settle(*view());
    Grab(control);
    control.LinkFrequencyAxis(nullptr);
    EXPECT_EQ(control.FrequencyAxisData(), control.OwnFrequencyAxisData());
}

TEST_F(SpectrogramTest, StaysSafeWithDegenerateSizesAndRanges)
{
    Show();
    // Zero and negative sizes: an empty frame, no tiles asked for.
    control.resize(0, 0);
    Settle(*view());
    EXPECT_TRUE(view()->FrameLayer().isNull());
    Grab(control);
    control.resize(kWidth, kHeight);

    // Shown ranges that are NaN, reversed or empty draw the background only.
    for (const auto &range : {std::make_pair(kNaN, 400.0), std::make_pair(400.0, 100.0), std::make_pair(50.0, 50.0)}) {
        control.FrequencyAxisData()->SetShowRange(range.first, range.second);
        Settle(*view());
        const QImage image = Grab(control);
        EXPECT_EQ(image.pixel(Cell(1, 1)) & 0xffffffu, 0u);
        EXPECT_FALSE(view()->ReadoutAt(InPlot(Cell(1, 1))).inside);
    }
    // Ranges beyond the data: the part outside stays background.
    control.FrequencyAxisData()->SetShowRange(-800.0, 800.0);
    Settle(*view());
    QImage image = Grab(control);
    EXPECT_EQ(image.pixel(Cell(1, 1)) & 0xffffffu, 0u);
    EXPECT_NE(image.pixel(Cell(1, 5)) & 0xffffffu, 0u);

    // A plot too large to allocate stays empty instead of failing.
    TarnSpectrogramView huge(nullptr);
    TarnAxisData f(nullptr), t(nullptr);
    f.SetRange(0, kSpan);
    t.SetRange(0, kDuration * 1e6);
    huge.SetFrequencyAxisData(&f);
    huge.SetTimeAxisData(&t);
    huge.SetSource(Matrix(levels, kRows, kBins, kDuration, kSpan));
    huge.resize(60000, 60000);
    huge.RebuildFrame();
    EXPECT_TRUE(huge.FrameLayer().isNull());

    // An empty source (no rows) draws nothing and asks for nothing.
    control.SetSource(Matrix({}, 0, 0, 1.0, 1.0));
    Settle(*view());
    EXPECT_EQ(view()->Cache()->TileCount(), 0);
    control.SetSource(nullptr);
    Settle(*view());
    EXPECT_EQ(Grab(control).pixel(Cell(1, 5)) & 0xffffffu, 0u);
}

} // namespace
