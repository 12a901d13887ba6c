// show's [ and ] keys on an off-screen view: a key press gives the view the
// spectrum at half or twice the FFT size, computed in the background, its
// zoom kept; a newer press replaces a computation, and the limits of the
// recording and of the tool say so once and change nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <glib.h>

#include <cmath>
#include <random>
#include <vector>

#include "tarnscope.h"
#include "tools/AnalyzeCommand.h"
#include "tools/CommandLine.h"
#include "tools/PowerStepper.h"
#include "tools/SignalFinder.h"
#include "tools/SpectrumAnalysis.h"
#include "tools/ViewSpectrum.h"

namespace {

// ---- the powers a recording can be stepped to, and the frames at each ----

AnalyzeCommand::Input Recording(int64_t samples, int power, int64_t frames, bool isComplex = true)
{
    AnalyzeCommand::Input input;
    input.isComplex = isComplex;
    input.sampleRate = 48000.0;
    input.segment.sampleCount = samples;
    input.power = power;
    input.frames = frames;
    return input;
}

TEST(PowerStepperLimits, LargestPowerHoldsAFrameWithDistinctBins)
{
    AnalyzeCommand::Input farOut = Recording(int64_t(1) << 40, 10, 1 << 30);
    farOut.sampleRate = 1000.0;
    farOut.centre = 1e15;  // doubles near 1e15 Hz lie 0.125 Hz apart: bins of 0.25 Hz at least
    const struct {
        const char *what;
        AnalyzeCommand::Input input;
        int largest;
    } cases[] = {
        {"3000 samples: one frame of 2048", Recording(3000, 10, 2), 11},
        {"4096 samples: one frame of 4096", Recording(4096, 10, 4), 12},
        {"complex, long", Recording(int64_t(1) << 40, 10, 1 << 30), TARN_MAX_POWER_COMPLEX},
        {"real, long", Recording(int64_t(1) << 40, 10, 1 << 30, false), TARN_MAX_POWER_REAL},
        {"1 kHz wide at 1 PHz", farOut, 11},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PowerStepper::maxPower(c.input), c.largest) << c.what;
}

TEST(PowerStepperLimits, SmallestPowerIsTheToolsOrTheBandDetectorsFewestLevels)
{
    AnalyzeCommand::Input input = Recording(4096, 10, 4);
    EXPECT_EQ(PowerStepper::minPower(input), 5) << "32 complex levels";
    input.isComplex = false;
    EXPECT_EQ(PowerStepper::minPower(input), 6) << "32 real levels";
    input.detector = SignalFinder::Detector::Smoothed;
    EXPECT_EQ(PowerStepper::minPower(input), TARN_MIN_POWER);
}

TEST(PowerStepperLimits, AllFramesStayAllFramesAndAStretchKeepsItsSamples)
{
    const struct {
        const char *what;
        AnalyzeCommand::Input input;
        int power;
        int64_t frames;
    } cases[] = {
        // 10000 samples: all 9 frames of 1024, then all frames of each size.
        {"all, halved", Recording(10000, 10, 9), 9, 19},
        {"all, quartered", Recording(10000, 10, 9), 8, 39},
        {"all, doubled", Recording(10000, 10, 9), 11, 4},
        // --frames 4 of 1024: the same 4096 samples.
        {"stretch, halved", Recording(10000, 10, 4), 9, 8},
        {"stretch, doubled twice", Recording(10000, 10, 4), 12, 1},
        {"stretch, shorter than a frame", Recording(10000, 10, 4), 13, 1},
    };
    for (const auto &c : cases) {
        const AnalyzeCommand::Input stepped = PowerStepper::atPower(c.input, c.power);
        EXPECT_EQ(stepped.power, c.power) << c.what;
        EXPECT_EQ(stepped.frames, c.frames) << c.what;
        EXPECT_FALSE(stepped.autoPower) << c.what;
    }
}

// ---- keys on a view ----

// Iterates GLib's default context, as show's loop does (Qt's events come
// through it too), until done() holds or ten seconds pass.
template <typename Done>
bool IterateUntil(Done done)
{
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

class PowerStepperKeys : public ::testing::Test
{
protected:
    // A complex baseband recording of samples cf32 values: a tone at +6 kHz
    // in noise, 48 kHz wide; shown at 2^power.
    void Open(int samples, int power)
    {
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tone.cf32"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        std::vector<float> values;
        for (int i = 0; i < samples; ++i) {
            const double phase = 2.0 * M_PI * 6000.0 * i / 48000.0;
            values.push_back(0.5f * static_cast<float>(std::cos(phase)) + noise(random));
            values.push_back(0.5f * static_cast<float>(std::sin(phase)) + noise(random));
        }
        file.write(reinterpret_cast<const char *>(values.data()), qint64(values.size() * sizeof(float)));
        file.close();

        CommandLine line(QStringLiteral("test FILE"), QString());
        AnalyzeCommand::addInputOptions(line);
        ASSERT_TRUE(line.parse({path, QStringLiteral("--sample-rate"), QStringLiteral("48000"),
                                QStringLiteral("--power"), QString::number(power)},
                               1, 1));
        input = AnalyzeCommand::readInput(line);
        const SpectrumAnalysis analysis = SpectrumAnalysis::compute(input);
        view = CreateView(0, 600, 300);
        ASSERT_NE(view, nullptr);
        stepper = std::make_unique<PowerStepper>(view, input, analysis, false, false, notices);
        stepper->setStatusFunction([this](const QString &status) { statuses << status; });
        stepper->setShownFunction(
            [this](const AnalyzeCommand::Input &shown, const ViewSpectrum &) { shownPowers.push_back(shown.power); });
        ViewSpectrum::of(analysis, false).showIn(view, stepper->keys());
        for (QWidget *widget : QApplication::allWidgets())
            if (qstrcmp(widget->metaObject()->className(), "TarnSpectrumView") == 0)
                plot = widget;
        ASSERT_NE(plot, nullptr);
    }

    void TearDown() override
    {
        stepper.reset();
        if (view)
            DestoryView(view);
    }

    // Presses key on the plot and waits for the computations to end.
    void Press(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(plot, key);
        ASSERT_TRUE(IterateUntil([this] { return !stepper->isComputing(); }));
    }

    TarnViewStateRequest State() const
    {
        TarnViewStateRequest state{};
        state.size = sizeof state;
        state.view = view;
        EXPECT_EQ(TarnGetViewState(&state).code, TARN_OK);
        return state;
    }

    QTemporaryDir dir;
    AnalyzeCommand::Input input;
    TarnView *view = nullptr;
    QWidget *plot = nullptr;
    QString noticeText;
    QTextStream notices{&noticeText};
    std::unique_ptr<PowerStepper> stepper;
    QStringList statuses;
    std::vector<int> shownPowers;
};

TEST_F(PowerStepperKeys, BracketsHalveAndDoubleTheSizeAndKeepTheZoom)
{
    Open(1 << 16, 10);
    ASSERT_EQ(State().count, 1024);
    SetShowRangeX(view, 10000.0, 20000.0);

    Press(Qt::Key_BracketRight);
    EXPECT_EQ(stepper->power(), 11);
    EXPECT_EQ(State().count, 2048);
    EXPECT_EQ(State().frequencyLow, 10000.0);
    EXPECT_EQ(State().frequencyHigh, 20000.0);
    EXPECT_TRUE(statuses.first().startsWith(QStringLiteral("FFT size 2048 (2^11, 2048 bins): computing")))
        << statuses.first().toStdString();
    EXPECT_EQ(statuses.last(), QStringLiteral("FFT size 2048 (2^11, 2048 bins)"));

    Press(Qt::Key_BracketLeft, 2);
    EXPECT_EQ(stepper->power(), 9);
    EXPECT_EQ(State().count, 512);
    EXPECT_EQ(State().frequencyHigh, 20000.0);
    // The tone is the one signal at each size, and a click still finds its row.
    ASSERT_EQ(stepper->rows().size(), 1u);
    EXPECT_NEAR(stepper->rows()[0].centre, 6000.0, 48000.0 / 512);
    EXPECT_TRUE(noticeText.isEmpty());
}

TEST_F(PowerStepperKeys, ANewerPressReplacesTheComputation)
{
    Open(1 << 18, 10);
    // Three sizes asked for before any is done: only the last is shown.
    QTest::keyClick(plot, Qt::Key_BracketRight);
    QTest::keyClick(plot, Qt::Key_BracketRight);
    QTest::keyClick(plot, Qt::Key_BracketRight);
    EXPECT_EQ(stepper->targetPower(), 13);
    Press(Qt::Key_BracketLeft);
    EXPECT_EQ(shownPowers, std::vector<int>{12});
    EXPECT_EQ(State().count, 4096);
    // Back to the size shown before the computation ends: nothing new is shown.
    QTest::keyClick(plot, Qt::Key_BracketRight);
    Press(Qt::Key_BracketLeft);
    EXPECT_EQ(shownPowers, std::vector<int>{12});
    EXPECT_EQ(stepper->power(), 12);
    EXPECT_EQ(statuses.last(), QStringLiteral("FFT size 4096 (2^12, 4096 bins)"));
}

TEST_F(PowerStepperKeys, LimitsSaySoOnceAndChangeNothing)
{
    // 3000 samples: 2^11 is the largest frame they hold.
    Open(3000, 10);
    Press(Qt::Key_BracketRight, 3);
    EXPECT_EQ(stepper->power(), 11);
    EXPECT_EQ(State().count, 2048);
    EXPECT_EQ(noticeText, QStringLiteral("tarnscope: FFT size 2048 (2^11, 2048 bins) is the largest for this "
                                         "recording\n"));
    Press(Qt::Key_BracketRight);
    EXPECT_EQ(statuses.last(), QStringLiteral("FFT size 2048 (2^11, 2048 bins) is the largest for this recording"));
    EXPECT_EQ(noticeText.count(QLatin1Char('\n')), 1) << "said once";

    // Down to the band detector's 32 levels, past it, and back to it: said each time.
    noticeText.clear();
    Press(Qt::Key_BracketLeft, 9);
    EXPECT_EQ(stepper->power(), 5) << statuses.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(State().count, 32);
    EXPECT_EQ(shownPowers.back(), 5);
    EXPECT_EQ(noticeText,
              QStringLiteral("tarnscope: FFT size 32 (2^5, 32 bins) is the smallest the band detector takes\n"));
    Press(Qt::Key_BracketRight);
    Press(Qt::Key_BracketLeft, 2);
    EXPECT_EQ(noticeText.count(QLatin1Char('\n')), 2);
    EXPECT_EQ(State().count, 32);
}

} // namespace
