// Pixels of the axes' label pixmaps: ticks, labels, units and caption, checked
// against images drawn from the expected tick positions and label texts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnRightAxis.h"

namespace {

const QColor kBackground(65, 71, 81);
const QColor kBorder(174, 181, 190);
const QColor kEdge(43, 47, 54);
const QColor kText(224, 224, 224);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

QFont labelFont()
{
    QFont font;
    font.setPointSize(8);
    return font;
}

// A pixmap of the given size with the axes' background and the frame, plus
// the dark edge on the left (frequency) or top (level) side.
QPixmap framedStrip(int w, int h, bool edgeLeft)
{
    QPixmap pixmap(w, h);
    pixmap.fill(kBackground);
    QPainter painter(&pixmap);
    painter.setPen(kBorder);
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.setPen(kEdge);
    if (edgeLeft)
        painter.drawLine(0, 0, 0, h - 2);
    else
        painter.drawLine(0, 0, w - 2, 0);
    return pixmap;
}

struct Text {
    int x;
    int baseline;
    QString text;
};

void drawTexts(QPixmap &pixmap, const std::vector<Text> &texts)
{
    QPainter painter(&pixmap);
    painter.setFont(labelFont());
    painter.setPen(kText);
    for (const Text &t : texts)
        painter.drawText(t.x, t.baseline, t.text);
}

// Image comparison that names the first differing pixel.
::testing::AssertionResult sameImage(const QPixmap &actual, const QPixmap &expected)
{
    const QImage a = actual.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.toImage().convertToFormat(QImage::Format_ARGB32);
    if (a.size() != e.size())
        return ::testing::AssertionFailure() << "size " << a.width() << "x" << a.height() << ", expected "
                                             << e.width() << "x" << e.height();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is #" << std::hex << a.pixel(x, y) << ", expected #"
                       << e.pixel(x, y);
    return ::testing::AssertionSuccess();
}

// Columns of row 2 in the text colour: the frequency ticks (labels start lower).
std::vector<int> tickColumns(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    std::vector<int> xs;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, 2) == kText)
            xs.push_back(x);
    return xs;
}

std::vector<int> sortedRows(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Rows of column 2 in the text colour, top down: the level ticks (labels
// start at x = 7).
std::vector<int> tickRows(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    std::vector<int> ys;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(2, y) == kText)
            ys.push_back(y);
    return ys;
}

std::vector<int> arithmetic(int first, int last, int step)
{
    std::vector<int> v;
    for (int i = first; step > 0 ? i <= last : i >= last; i += step)
        v.push_back(i);
    return v;
}

class AxisDrawing : public ::testing::Test
{
protected:
    TarnAxisData model{nullptr};
    QFontMetrics metrics{labelFont()};
};

// ---- frequency axis -------------------------------------------------------

class FrequencyAxisDrawing : public AxisDrawing
{
protected:
    void show(int w, double rangeMin, double rangeMax, double showMin, double showMax)
    {
        axis.SetAxisData(&model);
        model.SetRange(rangeMin, rangeMax);
        model.SetShowRange(showMin, showMax);
        axis.resize(w, 19);
        axis.UpView();
    }
    // Frame, edge and ticks of height 4 at the given columns.
    QPixmap ticksOnly(int w, const std::vector<int> &xs)
    {
        QPixmap pixmap = framedStrip(w, 19, true);
        QPainter painter(&pixmap);
        painter.setPen(kText);
        for (int x : xs)
            painter.drawLine(x, 1, x, 4);
        return pixmap;
    }
    TarnBottomAxis axis{nullptr};
};

TEST_F(FrequencyAxisDrawing, StartAt100MHzShowsTicksEvery100PixelsAndLabels101To109)
{
    // The minimum label spacing, 3 sample labels or 120 pixels, must round to
    // a 1 MHz step at 10 kHz per pixel: at most 200 pixels.
    ASSERT_LE(3 * metrics.horizontalAdvance("110.000"), 200) << "sample label narrow enough for 1 MHz steps";
    axis.SetStartFrequency(100000000);
    show(1002, 0, 10000000, 0, 10000000);
    ASSERT_EQ(axis.height(), 19);

    const std::vector<int> xs = arithmetic(1, 901, 100);
    EXPECT_EQ(tickColumns(axis.LabelPixmap()), xs);

    // Every label but the first (100.000, which would reach into the left
    // "MHz") is centred on its tick at baseline 13; "MHz" stands at both ends.
    const int unitWidth = metrics.horizontalAdvance("MHz");
    std::vector<Text> texts;
    for (int i = 1; i <= 9; ++i) {
        const QString label = QString::number(100 + i) + ".000";
        texts.push_back({xs[i] - metrics.horizontalAdvance(label) / 2, 13, label});
        texts.push_back({2, 13, "MHz"});
        texts.push_back({1002 - unitWidth - 1, 13, "MHz"});
    }
    QPixmap expected = ticksOnly(1002, xs);
    drawTexts(expected, texts);
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), expected));
}

TEST_F(FrequencyAxisDrawing, EmptySpanDrawsFrameAndEdgeOnly)
{
    axis.SetStartFrequency(100000000);
    show(1002, 0, 0, 0, 0);
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), framedStrip(1002, 19, true)));
}

TEST_F(FrequencyAxisDrawing, FiveHertzSpanGivesOneHertzSteps)
{
    show(1002, 0, 1000, 0, 5);
    EXPECT_EQ(tickColumns(axis.LabelPixmap()), arithmetic(1, 801, 200));
}

TEST_F(FrequencyAxisDrawing, StripTooNarrowForLabelsShowsTicksWithoutUnit)
{
    // 80 pixels hold no label between the two unit texts. perPixel 416.66 Hz:
    // 120 pixels of it round up to 50000, whose step is 20000 Hz (48 pixels).
    show(80, 0, 1000000, 0, 32499.48);
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), ticksOnly(80, {1, 49})));
}

TEST_F(FrequencyAxisDrawing, ZoomedRangeStartsAtNearestStepMultiple)
{
    // Shown [1.55 MHz, 11.55 MHz] at 10 kHz per pixel: step 1 MHz; the first
    // tick is 2 MHz (1.55 rounds up), at x = 1 + 45.
    show(1002, 0, 20000000, 1550000, 11550000);
    EXPECT_EQ(tickColumns(axis.LabelPixmap()), arithmetic(46, 946, 100));
}

// ---- level axis -----------------------------------------------------------

class LevelAxisDrawing : public AxisDrawing
{
protected:
    void show(int h, double rangeMin, double rangeMax, double showMin, double showMax)
    {
        axis.SetAxisData(&model);
        model.SetRange(rangeMin, rangeMax);
        model.SetShowRange(showMin, showMax);
        axis.resize(41, h);
        axis.UpView();
    }
    // Frame, edge, ticks at the rows of values, the labels that the placement
    // rule admits, and the caption.
    QPixmap expectedStrip(int h, const std::vector<std::pair<int, int>> &valueRows)
    {
        QPixmap pixmap = framedStrip(41, h, false);
        {
            QPainter painter(&pixmap);
            painter.setPen(kText);
            for (const auto &vr : valueRows)
                painter.drawLine(1, vr.second, 4, vr.second);
        }
        std::vector<Text> texts;
        const int lh = metrics.height();
        for (const auto &vr : valueRows) {
            const int textY = vr.second - 2 + lh / 2;
            if (textY <= h - 2 && textY >= lh + 8 + 5)
                texts.push_back({7, textY, QString::number(vr.first)});
        }
        texts.push_back({6, 8, "dB"});
        drawTexts(pixmap, texts);
        return pixmap;
    }
    TarnRightAxis axis{nullptr};
};

TEST_F(LevelAxisDrawing, StartRangesGiveTenDecibelTicksFromMinus48)
{
    show(302, -128, 148, -50, 50);
    ASSERT_EQ(axis.width(), 41);
    const std::vector<int> rows = arithmetic(294, 24, -30); // values -48, -38, ..., 42
    EXPECT_EQ(tickRows(axis.LabelPixmap()), sortedRows(rows));

    std::vector<std::pair<int, int>> valueRows;
    for (size_t i = 0; i < rows.size(); ++i)
        valueRows.push_back({-48 + 10 * int(i), rows[i]});
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), expectedStrip(302, valueRows)));
}

TEST_F(LevelAxisDrawing, TicksAlignToFullRangeAndTruncateTowardZero)
{
    // First value trunc(-135.5 + 10) = -125, below the strip: no tick, no
    // label; -115 ... -5 follow at perPixel 122/300.
    show(302, -135.5, 29.5, -121.5, 0.5);
    std::vector<std::pair<int, int>> valueRows;
    for (int v = -115; v <= -5; v += 10)
        valueRows.push_back({v, int(300 - (v + 121.5) / (122.0 / 300))});
    ASSERT_EQ(valueRows.front().second, 284);

    std::vector<int> rows;
    for (const auto &vr : valueRows)
        rows.push_back(vr.second);
    EXPECT_EQ(tickRows(axis.LabelPixmap()), sortedRows(rows));
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), expectedStrip(302, valueRows)));
}

TEST_F(LevelAxisDrawing, FiveDecibelSpanGivesOneDecibelSteps)
{
    show(302, -128, 148, -50, -45);
    EXPECT_EQ(tickRows(axis.LabelPixmap()), arithmetic(60, 300, 60));
}

TEST_F(LevelAxisDrawing, CaptionStaysWhenNoLabelFits)
{
    // 18 rows of data: step 200 dB from -128, so no tick lies in the strip.
    show(20, -128, 148, -50, 50);
    const QPixmap expected = expectedStrip(20, {});
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), expected));
}

// ---- degenerate ranges ----------------------------------------------------

struct Degenerate {
    const char *name;
    double rangeMin, rangeMax, showMin, showMax;
};

void PrintTo(const Degenerate &d, std::ostream *out)
{
    *out << d.name << ": full [" << d.rangeMin << ", " << d.rangeMax << "], shown [" << d.showMin << ", "
         << d.showMax << "]";
}

const Degenerate kDegenerate[] = {
    {"NaNLow", 0, 100, kNaN, 100},
    {"NaNHigh", 0, 100, 0, kNaN},
    {"InfiniteHigh", 0, kInf, 0, kInf},
    {"BothInfinite", -kInf, kInf, -kInf, kInf},
    {"NaNFullRange", kNaN, kNaN, 0, 100},
    {"HugeSpan", 0, 1e300, 0, 1e300},
    {"FarBeyond64Bits", 0, 1e30, 1e25, 1e26},
    {"Beyond32BitsBothWays", -1e12, 1e12, -1e12, 1e12},
    {"Reversed", 0, 1e9, 1e9, 0},
    {"TinyFractionalSpan", 0, 10, 3.2, 3.2 + 1e-300},
    {"ZeroSpanFractional", 0, 10, 3.2, 3.2},
};

class DegenerateRangeDrawing : public AxisDrawing, public ::testing::WithParamInterface<Degenerate>
{
};

// Every tick loop ends, within one tick per pixel along the strip, and the
// frame survives.
TEST_P(DegenerateRangeDrawing, EndsWithBoundedTicksAndKeepsFrame)
{
    const Degenerate &d = GetParam();
    model.SetRange(d.rangeMin, d.rangeMax);
    model.SetShowRange(d.showMin, d.showMax);

    TarnBottomAxis bottom(nullptr);
    bottom.SetStartFrequency(std::numeric_limits<quint64>::max());
    bottom.SetAxisData(&model);
    bottom.resize(302, 19);
    bottom.UpView();
    const QImage bottomImage = bottom.LabelPixmap().toImage();
    EXPECT_EQ(bottomImage.pixelColor(301, 10), kBorder);
    EXPECT_EQ(bottomImage.pixelColor(0, 10), kEdge);
    EXPECT_LE(tickColumns(bottom.LabelPixmap()).size(), 302u);

    TarnRightAxis right(nullptr);
    right.SetAxisData(&model);
    right.resize(41, 302);
    right.UpView();
    const QImage rightImage = right.LabelPixmap().toImage();
    EXPECT_EQ(rightImage.pixelColor(20, 301), kBorder);
    EXPECT_EQ(rightImage.pixelColor(20, 0), kEdge);
    EXPECT_LE(tickRows(right.LabelPixmap()).size(), 302u);
}

INSTANTIATE_TEST_SUITE_P(Ranges, DegenerateRangeDrawing, ::testing::ValuesIn(kDegenerate),
                         [](const ::testing::TestParamInfo<Degenerate> &info) { return info.param.name; });

TEST_F(FrequencyAxisDrawing, StepProductBeyond32BitsSaturatesToTwoGigahertzSteps)
{
    // 1 GHz per pixel: 120+ pixels of it exceed the 32-bit step, which
    // saturates and rounds to 2 GHz, one tick every second pixel.
    show(1002, 0, 1e12, 0, 1e12);
    EXPECT_EQ(tickColumns(axis.LabelPixmap()), arithmetic(1, 999, 2));
}

TEST_F(LevelAxisDrawing, ValuesBeyond32BitsDrawCaptionOnly)
{
    show(302, -1e12, 1e12, -1e12, 1e12);
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), expectedStrip(302, {})));
}

TEST_F(LevelAxisDrawing, NaNRangeDrawsCaptionOnly)
{
    show(302, -128, 148, kNaN, 50);
    EXPECT_TRUE(sameImage(axis.LabelPixmap(), expectedStrip(302, {})));
}

} // namespace
