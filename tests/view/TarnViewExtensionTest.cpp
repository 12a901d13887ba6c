// The views' extension mode: round frequency ticks, the spectrum view's
// readout, markers and keys, signed (baseband) starts, the spectrogram's
// annotation labels and UTC labels with hours; and the plain view unchanged
// once the mode is off again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include <cmath>
#include <vector>

#include "tests/view/TarnPlotTestSupport.h"
#include "tests/view/TarnSpectrogramTestSupport.h"
#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnFrequencyScale.h"
#include "view/TarnLevelScale.h"
#include "view/TarnRightAxis.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrogramControl.h"
#include "view/TarnSpectrogramView.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumOverlay.h"
#include "view/TarnSpectrumView.h"
#include "view/TarnTimeAxis.h"

namespace {

QFontMetrics LabelMetrics()
{
    QFont font;
    font.setPointSize(8);
    return QFontMetrics(font);
}

// ---- Round ticks: unit by span, steps of 1, 2, 5 x 10^k Hz, room for labels ----

TEST(FrequencyScale, TicksAndUnitsFrom1KilohertzTo6Gigahertz)
{
    const struct {
        double low;
        double high;
        const char *unit;
        double step;
        const char *first;
    } cases[] = {
        {0.0, 500.0, "Hz", 50.0, "0"},
        {0.0, 1e3, "kHz", 50.0, "0.00"},
        // The same span at 433.92 MHz: the long labels need wider steps.
        {433.92e6, 433.92e6 + 1e3, "kHz", 100.0, "433920.0"},
        {-24e3, 24e3, "kHz", 5e3, "-20"},
        {433.52e6, 434.52e6, "MHz", 1e5, "433.6"},
        {0.0, 2e6, "MHz", 1e5, "0.0"},
        {0.0, 20e6, "MHz", 1e6, "0"},
        {2.4e9, 2.5e9, "MHz", 5e6, "2400"},
        {100e6, 600e6, "MHz", 5e7, "100"},
        {0.0, 6e9, "GHz", 5e8, "0.0"},
    };
    const QFontMetrics metrics = LabelMetrics();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
        const TarnFrequencyScale scale(c.low, c.high, 1000, metrics);
        ASSERT_TRUE(scale.HasTicks());
        EXPECT_EQ(scale.Unit().toStdString(), c.unit);
        EXPECT_DOUBLE_EQ(scale.Step(), c.step);
        EXPECT_EQ(scale.Text(scale.FirstTick(c.low)).toStdString(), c.first);
        // Every label fits between its neighbours.
        const double pixelsPerStep = scale.Step() / ((c.high - c.low) / 1000);
        for (double t = scale.FirstTick(c.low); t < c.high; t += scale.Step())
            EXPECT_GE(pixelsPerStep, metrics.horizontalAdvance(scale.Text(t)) + TarnFrequencyScale::kLabelGap);
    }
}

TEST(FrequencyScale, ZeroReadsZeroAndEmptyRangesHaveNoTicks)
{
    const QFontMetrics metrics = LabelMetrics();
    const TarnFrequencyScale scale(-24e3, 24e3, 1000, metrics);
    EXPECT_EQ(scale.Text(-1e-9), QStringLiteral("0"));
    EXPECT_EQ(scale.TextWithUnit(-12e3), QStringLiteral("-12 kHz"));
    EXPECT_FALSE(TarnFrequencyScale(5.0, 5.0, 1000, metrics).HasTicks());
    EXPECT_FALSE(TarnFrequencyScale(0.0, std::nan(""), 1000, metrics).HasTicks());
    EXPECT_FALSE(TarnFrequencyScale(0.0, 1e6, 0, metrics).HasTicks());
}

// ---- Round level ticks: multiples of 1, 2, 5 x 10^k dB, at least 30 pixels apart ----

TEST(LevelScale, TicksAtRoundLevels)
{
    const struct {
        double low;
        double high;
        int pixels;
        double step;
        std::vector<double> ticks;  // every tick below high
    } cases[] = {
        // The control's start range: without the extension the axis reads -48, -38, ...
        {-50.0, 50.0, 300, 10.0, {-50, -40, -30, -20, -10, 0, 10, 20, 30, 40}},
        // A spectrum from -100 to -20 dB: without the extension, -115, -95, ...
        {-125.0, 15.0, 272, 20.0, {-120, -100, -80, -60, -40, -20, 0}},
        {-97.3, -42.1, 200, 10.0, {-90, -80, -70, -60, -50}},
        // Zero-magnitude bins at -1200 dB widen the range to a kilodecibel.
        {-1235.0, 115.0, 300, 200.0, {-1200, -1000, -800, -600, -400, -200, 0}},
        // Never finer than 1 dB, however tall the strip.
        {-3.0, 2.0, 600, 1.0, {-3, -2, -1, 0, 1}},
        // A step exactly 30 pixels wide is taken; the first tick at 0 is no -0.
        {-0.4, 49.6, 150, 10.0, {0, 10, 20, 30, 40}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
        const TarnLevelScale scale(c.low, c.high, c.pixels);
        ASSERT_TRUE(scale.HasTicks());
        EXPECT_EQ(scale.Step(), c.step);
        std::vector<double> ticks;
        for (double t = scale.FirstTick(); t < c.high; t += scale.Step())
            ticks.push_back(t);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(TarnLevelScale::Text(scale.FirstTick()).toStdString(), std::to_string(int(c.ticks[0])));
    }
    EXPECT_FALSE(TarnLevelScale(5.0, 5.0, 300).HasTicks());
    EXPECT_FALSE(TarnLevelScale(-50.0, std::nan(""), 300).HasTicks());
    EXPECT_FALSE(TarnLevelScale(-50.0, 50.0, 0).HasTicks());
    EXPECT_FALSE(TarnLevelScale(-1e308, 1e308, 300).HasTicks()) << "a span beyond a double";
}

// ---- The spectrum view's extension ----


struct KeyLog {
    std::vector<int> keys;
};

void LogKey(int32_t key, void *userData)
{
    static_cast<KeyLog *>(userData)->keys.push_back(key);
}

class SpectrumExtensionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control.resize(400, 300);
        control.show();
        // 1000 bins over 1 MHz: bin b at b kHz. Peaks at 300 kHz (-20 dB) and
        // 700 kHz (-40 dB) on a -90 dB floor, each with a shoulder.
        levels.assign(1000, -90.0f);
        for (int d = -3; d <= 3; ++d) {
            levels[static_cast<size_t>(300 + d)] = -20.0f - 5.0f * std::abs(d);
            levels[static_cast<size_t>(700 + d)] = -40.0f - 5.0f * std::abs(d);
        }
        control.SetBand(1000000, true);
        control.ShowSpectrum(levels.data(), 1000, nullptr, 0);
        control.SetExtended(true, std::nullopt);
    }

    TarnSpectrumOverlay *overlay() const { return control.Overlay(); }
    TarnSpectrumView *plot() const { return control.SpectrumView(); }
    // The plot column that shows model Hz f (the layers start at x = 1).
    int X(double f) const { return static_cast<int>(f / (1e6 / (plot()->width() - 1))) + 1; }

    TarnSpectrumControl control;
    std::vector<float> levels;
};

TEST_F(SpectrumExtensionTest, KeysZoomPanAndReset)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        double lo;
        double hi;
    } cases[] = {
        {Qt::Key_Home, Qt::NoModifier, 0.0, 1e6},
        {Qt::Key_0, Qt::ControlModifier, 0.0, 1e6},
        {Qt::Key_0, Qt::NoModifier, 200e3, 600e3},  // 0 alone is no key of the view
        {Qt::Key_Plus, Qt::NoModifier, 250e3, 550e3},
        {Qt::Key_Minus, Qt::NoModifier, 400e3 - 800e3 / 3, 400e3 + 800e3 / 3},
        {Qt::Key_Right, Qt::NoModifier, 240e3, 640e3},
        {Qt::Key_Left, Qt::NoModifier, 160e3, 560e3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        control.SetFrequencyShowRange(200e3, 600e3);
        QTest::keyClick(plot(), static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_NEAR(control.AxisDataX()->ShowMin(), c.lo, 1e-6);
        EXPECT_NEAR(control.AxisDataX()->ShowMax(), c.hi, 1e-6);
    }
    // Panning stops at the band's edge; keys on an axis reach the view too.
    control.SetFrequencyShowRange(0.0, 400e3);
    QTest::keyClick(control.BottomAxis(), Qt::Key_Left);
    EXPECT_EQ(control.AxisDataX()->ShowMin(), 0.0);
    EXPECT_EQ(control.AxisDataX()->ShowMax(), 400e3);
    // Up and Down move the levels by a tenth of their span, within the full range.
    const double lo = control.AxisDataY()->ShowMin();
    const double span = control.AxisDataY()->ShowMax() - lo;
    QTest::keyClick(plot(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(control.AxisDataY()->ShowMin(), lo + span / 10);
    QTest::keyClick(plot(), Qt::Key_Down);
    EXPECT_DOUBLE_EQ(control.AxisDataY()->ShowMin(), lo);
}

TEST_F(SpectrumExtensionTest, MarkersSitOnTheNearestPeakAndGiveTheirDelta)
{
    // A click a few kHz off the peak marks the peak; it also selects as before.
    QTest::mouseClick(plot(), Qt::LeftButton, Qt::NoModifier, QPoint(X(303e3), 100));
    ASSERT_EQ(overlay()->Markers().size(), 1);
    EXPECT_DOUBLE_EQ(overlay()->Markers()[0], 300e3);
    // The readout follows the pointer; m marks at it.
    QTest::mouseMove(plot(), QPoint(X(500e3), 150));
    EXPECT_TRUE(overlay()->ReadoutText().endsWith(QStringLiteral("   -90.0 dB")))
        << overlay()->ReadoutText().toStdString();
    QTest::mouseMove(plot(), QPoint(X(690e3), 150));
    QTest::keyClick(plot(), Qt::Key_M);
    ASSERT_EQ(overlay()->Markers().size(), 2);
    EXPECT_DOUBLE_EQ(overlay()->Markers()[1], 700e3);
    const QStringList lines = overlay()->MarkerLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("M1  0.300 MHz  -20.0 dB"));
    EXPECT_EQ(lines[2], QStringLiteral("\u0394  +400 kHz  -20.0 dB"));
    // A third replaces the second; Delete, Backspace and Esc clear them.
    EXPECT_TRUE(overlay()->PlaceMarker(302e3));
    EXPECT_EQ(overlay()->Markers(), (QVector<double>{300e3, 300e3}));
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Escape}) {
        overlay()->PlaceMarker(700e3);
        QTest::keyClick(plot(), key);
        EXPECT_TRUE(overlay()->Markers().isEmpty()) << key;
    }
}

TEST_F(SpectrumExtensionTest, DoubleClickResetsTheZoomAndLeavesNoMarker)
{
    control.SetFrequencyShowRange(200e3, 600e3);
    control.AxisDataY()->SetShowRange(-60.0, -10.0);
    QTest::mouseDClick(plot(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(control.AxisDataX()->ShowMin(), 0.0);
    EXPECT_EQ(control.AxisDataX()->ShowMax(), 1e6);
    // The levels as the spectrum set them: [minimum - 25, maximum + 35].
    EXPECT_EQ(control.AxisDataY()->ShowMin(), -115.0);
    EXPECT_EQ(control.AxisDataY()->ShowMax(), 15.0);
    EXPECT_TRUE(overlay()->Markers().isEmpty());
}

TEST_F(SpectrumExtensionTest, HoldAndBracketKeysActOnlyWhereTheyApply)
{
    EXPECT_TRUE(plot()->HoldShown());
    QTest::keyClick(plot(), Qt::Key_H);
    EXPECT_TRUE(plot()->HoldShown()) << "no hold trace: h does nothing";
    const std::vector<float> hold(1000, -10.0f);
    ASSERT_TRUE(plot()->SetHoldTrace(hold.data(), 1000));
    QTest::keyClick(plot(), Qt::Key_H);
    EXPECT_FALSE(plot()->HoldShown());
    QTest::keyClick(plot(), Qt::Key_H);
    EXPECT_TRUE(plot()->HoldShown());

    KeyLog log;
    QTest::keyClick(plot(), Qt::Key_BracketRight);
    overlay()->SetKeyCallback(LogKey, &log);
    QTest::keyClick(plot(), Qt::Key_BracketLeft);
    QTest::keyClick(plot(), Qt::Key_BracketRight);
    EXPECT_EQ(log.keys, (std::vector<int>{'[', ']'}));
}

TEST_F(SpectrumExtensionTest, SignedStartShowsBasebandOffsets)
{
    // 48 kHz of complex samples around 0 Hz: the band starts at -24 kHz.
    control.SetBand(48000, true);
    const TarnSignalRecord signal{14000.0, 2000.0, 30.0}; // [13, 15] kHz from the start: -10 kHz
    control.ShowSpectrum(levels.data(), 1000, &signal, 1);
    control.SetExtended(true, -24000.0);
    EXPECT_EQ(control.BottomAxis()->Origin(), -24000.0);
    std::vector<int> selected;
    QObject::connect(control.SignalResults(), &TarnSignalResults::sig_selectIndex,
                     [&selected](int index) { selected.push_back(index); });
    control.SelectFrequency(-10000.0);
    control.SelectFrequency(10000.0);
    EXPECT_EQ(selected, (std::vector<int>{0, -1}));
    EXPECT_TRUE(overlay()->ReadoutAt(QPoint(1, 100)).startsWith(QStringLiteral("-24.0 kHz   -90.0 dB")))
        << overlay()->ReadoutAt(QPoint(1, 100)).toStdString();
}

TEST_F(SpectrumExtensionTest, LevelLinesAndLabelsStandAtRoundLevels)
{
    // Levels from -90 to -20 dB: shown from -115 to 15, ticks at -100, -80, ... 0.
    TarnPlotTest::Grab(*plot());
    const QImage grid = plot()->GridLayer().toImage();
    const int h = plot()->height();
    const double dbPerRow = 130.0 / (h - 1);
    const TarnLevelScale scale(-115.0, 15.0, h - 1);
    ASSERT_EQ(scale.Step(), 20.0);
    ASSERT_EQ(scale.FirstTick(), -100.0);
    for (double level = -100.0; level <= 0.0; level += 20.0) {
        const int row = static_cast<int>((h - 1) - (level + 115.0) / dbPerRow) - 1;
        SCOPED_TRACE(level);
        int lit = 0;
        for (int x = 0; x < grid.width(); ++x)
            lit += grid.pixelColor(x, row) != QColor(Qt::black);
        EXPECT_GT(lit, grid.width() / 3) << "a dashed line in row " << row;
        int between = 0;
        for (int x = 0; x < grid.width(); ++x)
            between += grid.pixelColor(x, row + 10) != QColor(Qt::black);
        EXPECT_EQ(between, 0);
    }
    // The level axis labels the same levels; off again, it draws as it did before.
    EXPECT_TRUE(control.RightAxis()->RoundTicks());
    TarnSpectrumControl plain;
    plain.resize(400, 300);
    plain.show();
    plain.SetBand(1000000, true);
    plain.ShowSpectrum(levels.data(), 1000, nullptr, 0);
    EXPECT_NE(control.RightAxis()->LabelPixmap().toImage(), plain.RightAxis()->LabelPixmap().toImage());
    control.SetExtended(false, std::nullopt);
    EXPECT_EQ(control.RightAxis()->LabelPixmap().toImage(), plain.RightAxis()->LabelPixmap().toImage());
    EXPECT_EQ(TarnPlotTest::Grab(*plot()), TarnPlotTest::Grab(*plain.SpectrumView()));
}

TEST_F(SpectrumExtensionTest, OffAgainTheViewIsPlain)
{
    control.SetStartFrequency(433000000);
    control.SetExtended(true, -24000.0);
    overlay()->PlaceMarker(300e3);
    control.SetExtended(false, std::nullopt);
    EXPECT_EQ(control.Overlay(), nullptr);
    EXPECT_FALSE(plot()->hasMouseTracking());
    EXPECT_EQ(control.BottomAxis()->Origin(), 433000000.0);

    TarnSpectrumControl plain;
    plain.resize(400, 300);
    plain.show();
    plain.SetStartFrequency(433000000);
    plain.SetBand(1000000, true);
    plain.ShowSpectrum(levels.data(), 1000, nullptr, 0);
    control.BottomAxis()->UpView();
    EXPECT_EQ(TarnPlotTest::Grab(control), TarnPlotTest::Grab(plain));
    // Keys are no longer the view's.
    QTest::keyClick(plot(), Qt::Key_Plus);
    EXPECT_EQ(control.AxisDataX()->ShowMax(), 1e6);
}

// ---- The spectrogram's extension ----

TEST(SpectrogramExtension, UtcLabelsKeepTheHour)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    const struct {
        double seconds;
        double step;
        bool withHours;
        const char *label;
    } cases[] = {
        {3723.25, 0.01, false, "02:03.25"},
        {3723.25, 0.01, true, "01:02:03.25"},
        {3723.5, 0.1, true, "01:02:03.5"},
        {3723.0, 1.0, true, "01:02:03"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TarnTimeAxis::Label(c.seconds, c.step, start, c.withHours).toStdString(), c.label);
}

TEST(SpectrogramExtension, AnnotationLabelsAreStackedElidedOrLeftOut)
{
    TarnSpectrogramControl control;
    control.resize(600, 400);
    control.show();
    control.SetSource(TarnSpectrogramTest::Matrix(std::vector<float>(64 * 64, -80.0f), 64, 64, 1.0, 1000.0));
    TarnSpectrogramView *view = control.View();
    const auto box = [](double t0, double t1, double f0, double f1, const char *label) {
        return TarnSpectrogramBox{t0, t1, f0, f1, QString::fromUtf8(label)};
    };
    view->SetAnnotations({
        box(0.0, 0.5, 0.0, 500.0, "first"),
        box(0.0, 0.5, 0.0, 400.0, "second, over the first"),
        box(0.0, 0.5, 100.0, 300.0, "third, over both"),
        // One label high: the second label has no room below the first.
        box(0.6, 0.65, 0.0, 500.0, "no room below the first"),
        box(0.6, 0.65, 0.0, 500.0, "shares its row"),
        box(0.8, 1.0, 600.0, 700.0, "a box too narrow for its label"),
        box(0.8, 1.0, 800.0, 805.0, "no room at all"),
    });
    view->RebuildFrame();
    const auto &drawn = view->LabelsDrawn();
    QStringList texts;
    for (int i = 0; i < drawn.size(); ++i) {
        texts << drawn[i].second;
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(drawn[i].first.intersects(drawn[j].first)) << i << " over " << j;
    }
    ASSERT_EQ(texts.size(), 5) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("first"));
    EXPECT_EQ(texts[1], QStringLiteral("second, over the first"));
    EXPECT_GE(drawn[1].first.top(), drawn[0].first.bottom()) << "stacked below the first";
    EXPECT_EQ(drawn[2].first.top(), drawn[0].first.top()) << "beside the first, clear of it";
    EXPECT_EQ(texts[3], QStringLiteral("no room below the first"));
    EXPECT_TRUE(texts[4].endsWith(QChar(0x2026))) << "elided to its box: " << texts[4].toStdString();
}

} // namespace
