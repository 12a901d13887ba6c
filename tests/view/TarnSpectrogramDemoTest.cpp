// Renders a 1200 x 700 spectrogram control of a synthetic minute of radio
// traffic (noise floor, a steady band, a carrier, key-fob bursts, a sweep and
// hops) with its annotations, bursts and signals, whole and zoomed with the
// readout showing, into spectrogram_demo.png and spectrogram_demo_zoom.png in
// the build folder, to look at; and the same minute under a spectrum view whose
// frequency range it shares, zoomed together (spectrogram_demo_stacked.png).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QApplication>

#include "tarnscope.h"
#include "tests/view/TarnPlotTestSupport.h"
#include "tests/view/TarnSpectrogramTestSupport.h"
#include "view/TarnAxisData.h"
#include "view/TarnSpectrogramControl.h"
#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnSpectrogramView.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

namespace {

constexpr int kRows = 1200;
constexpr int kBins = 2048;
constexpr double kSeconds = 60.0;
constexpr double kSampleRate = 2e6;
constexpr quint64 kCentre = 433920000ULL;

double BinOf(double offset)
{
    return (offset + kSampleRate / 2) / kSampleRate * kBins;
}

struct Scene
{
    std::vector<float> levels;
    QVector<TarnSpectrogramBox> bursts;
    QVector<TarnSpectrogramAnnotation> annotations;
};

// Adds power (dB above the floor) over [t0, t1) x [offset - width/2, + width/2].
void AddBlock(std::vector<float> &power, double t0, double t1, double offset, double width, double db)
{
    const int r0 = static_cast<int>(t0 / kSeconds * kRows);
    const int r1 = static_cast<int>(t1 / kSeconds * kRows);
    const int b0 = static_cast<int>(BinOf(offset - width / 2));
    const int b1 = static_cast<int>(BinOf(offset + width / 2));
    for (int r = std::max(r0, 0); r < std::min(r1, kRows); ++r)
        for (int b = std::max(b0, 0); b <= std::min(b1, kBins - 1); ++b)
            power[static_cast<size_t>(r) * kBins + b] += std::pow(10.0f, static_cast<float>(db) / 10.0f);
}

Scene MakeScene()
{
    Scene s;
    std::mt19937 random(1406);
    std::exponential_distribution<float> noise(1.0f);
    std::vector<float> power(static_cast<size_t>(kRows) * kBins);
    for (float &p : power)
        p = noise(random);
    AddBlock(power, 0, kSeconds, -610e3, 160e3, 18);  // a steady band
    AddBlock(power, 0, kSeconds, 120e3, 3e3, 35);     // a carrier
    // Key-fob bursts at 330 kHz, each with its annotation and burst box.
    const double keyOn[][2] = {{4, 5.5}, {12, 12.8}, {25, 27}, {41, 41.6}, {52, 54.5}};
    int n = 0;
    for (const auto &on : keyOn) {
        AddBlock(power, on[0], on[1], 330e3, 70e3, 28);
        s.bursts.append({on[0], on[1], 330e3 - 35e3 + kSampleRate / 2, 330e3 + 35e3 + kSampleRate / 2, QString()});
        if (n++ % 2 == 0) {
            TarnSpectrogramAnnotation a;
            a.sampleStart = on[0] * kSampleRate;
            a.sampleCount = (on[1] - on[0]) * kSampleRate;
            a.lowerEdge = kCentre + 330e3 - 40e3;
            a.upperEdge = kCentre + 330e3 + 40e3;
            a.label = QStringLiteral("key fob %1").arg(n);
            s.annotations.append(a);
        }
    }
    // A slow sweep from -300 kHz to 0 Hz over the minute.
    for (int r = 0; r < kRows; ++r) {
        const double t = r * kSeconds / kRows;
        const double f = -300e3 + 300e3 * t / kSeconds;
        AddBlock(power, t, t + kSeconds / kRows, f, 8e3, 22);
    }
    // Hops: short bursts on changing channels above 600 kHz.
    std::uniform_int_distribution<int> channel(0, 7);
    for (double t = 1; t < kSeconds; t += 3.7)
        AddBlock(power, t, t + 0.4, 600e3 + 40e3 * channel(random), 20e3, 15);
    // A marker with a NaN hole: cells without data show the background.
    s.levels.resize(power.size());
    for (size_t i = 0; i < power.size(); ++i)
        s.levels[i] = -95.0f + 10.0f * std::log10(power[i]);
    for (int r = 1100; r < 1130; ++r)
        for (int b = 100; b < 160; ++b)
            s.levels[static_cast<size_t>(r) * kBins + b] = std::numeric_limits<float>::quiet_NaN();
    // A broken annotation that must be skipped: its edges are reversed.
    TarnSpectrogramAnnotation broken;
    broken.sampleStart = 0;
    broken.lowerEdge = kCentre + 1e5;
    broken.upperEdge = kCentre - 1e5;
    s.annotations.append(broken);
    return s;
}

TEST(SpectrogramDemo, RendersASyntheticMinuteWithItsMarks)
{
    const Scene scene = MakeScene();
    TarnSpectrogramControl control;
    control.resize(1200, 700);
    control.show();
    control.SetStartFrequency(kCentre - static_cast<quint64>(kSampleRate / 2));
    control.SetStartTime(QDateTime::fromString(QStringLiteral("2024-06-11T09:30:00Z"), Qt::ISODate));
    control.SetSource(TarnSpectrogramTest::Matrix(scene.levels, kRows, kBins, kSeconds, kSampleRate));
    EXPECT_EQ(control.SetAnnotations(scene.annotations, kSampleRate), 3) << "the reversed one is skipped";
    control.SetBursts(scene.bursts);
    const TarnSignalRecord signals[] = {{-610e3 + kSampleRate / 2, 160e3, 18}, {120e3 + kSampleRate / 2, 3e3, 35}};
    control.SetSignals(signals, 2);
    TarnSpectrogramTest::Settle(*control.View());
    EXPECT_TRUE(control.View()->IsLevelRangeAutomatic());
    EXPECT_LT(control.View()->LevelLow(), -94.0);
    EXPECT_GT(control.View()->LevelHigh(), -80.0);

    const QString dir = QStringLiteral(TARN_BINARY_DIR);
    const QString whole = QDir(dir).filePath("spectrogram_demo.png");
    ASSERT_TRUE(TarnPlotTest::Grab(control).save(whole)) << whole.toStdString();

    // Zoomed on the first key-fob burst, with the pointer on it.
    control.FrequencyAxisData()->SetShowRange(kSampleRate / 2 + 200e3, kSampleRate / 2 + 460e3);
    control.TimeAxisData()->SetShowRange(3.0e6, 7.0e6);
    TarnSpectrogramTest::Settle(*control.View());
    const QPoint on(static_cast<int>(control.View()->XOf(kSampleRate / 2 + 330e3)),
                    static_cast<int>(control.View()->YOf(4.7)));
    QMouseEvent move(QEvent::MouseMove, on, control.View()->mapToGlobal(on), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control.View(), &move);
    const float level = control.View()->ReadoutAt(on).level;
    EXPECT_GT(level, -75.0f) << "the burst stands 28 dB above the floor";
    const QString zoom = QDir(dir).filePath("spectrogram_demo_zoom.png");
    ASSERT_TRUE(TarnPlotTest::Grab(control).save(zoom)) << zoom.toStdString();
    std::printf("spectrogram demo: %s, %s (cache %lld KiB in %d tiles)\n", qPrintable(whole), qPrintable(zoom),
                static_cast<long long>(control.View()->Cache()->MemoryBytes() / 1024), control.View()->Cache()->TileCount());
}

TEST(SpectrogramDemo, StacksUnderALinkedSpectrumView)
{
    const Scene scene = MakeScene();
    // The rows' mean stands in for the averaged spectrum.
    std::vector<float> mean(kBins, 0.0f);
    for (int r = 0; r < kRows; ++r)
        for (int b = 0; b < kBins; ++b) {
            const float v = scene.levels[static_cast<size_t>(r) * kBins + b];
            mean[static_cast<size_t>(b)] += std::isnan(v) ? -95.0f / kRows : v / kRows;
        }
    constexpr int kWidth = 1200;
    QWidget stack;
    stack.resize(kWidth, 1000);
    auto *spectrum = new TarnSpectrumControl(&stack);
    auto *gram = new TarnSpectrogramControl(&stack);
    // The spectrum control is narrower by the difference of the right insets,
    // so that both plots span the same columns.
    spectrum->setGeometry(0, 0, kWidth - (TarnSpectrogramControl::kRightInset - 48), 320);
    gram->setGeometry(0, 320, kWidth, 680);
    stack.show();
    const quint64 start = kCentre - static_cast<quint64>(kSampleRate / 2);
    spectrum->SetStartFrequency(start);
    spectrum->SetBand(static_cast<int>(kSampleRate), true);
    const TarnSignalRecord signals[] = {{-610e3 + kSampleRate / 2, 160e3, 18}, {120e3 + kSampleRate / 2, 3e3, 35}};
    spectrum->ShowSpectrum(mean.data(), kBins, signals, 2);
    gram->LinkFrequencyAxis(spectrum->AxisDataX());
    gram->SetStartFrequency(start);
    gram->SetSource(TarnSpectrogramTest::Matrix(scene.levels, kRows, kBins, kSeconds, kSampleRate));
    gram->SetSignals(signals, 2);
    gram->SetBursts(scene.bursts);
    gram->SetAnnotations(scene.annotations, kSampleRate);
    // Zoomed on the spectrum's side: the spectrogram follows.
    spectrum->SetFrequencyShowRange(kSampleRate / 2 - 100e3, kSampleRate / 2 + 500e3);
    TarnSpectrogramTest::Settle(*gram->View());
    EXPECT_EQ(spectrum->SpectrumView()->geometry().left(), gram->View()->geometry().left());
    EXPECT_EQ(spectrum->SpectrumView()->geometry().right(), gram->View()->geometry().right());
    EXPECT_DOUBLE_EQ(gram->View()->FrequencyAt(0), kSampleRate / 2 - 100e3);

    const QString png = QDir(QStringLiteral(TARN_BINARY_DIR)).filePath("spectrogram_demo_stacked.png");
    ASSERT_TRUE(TarnPlotTest::Grab(stack).save(png)) << png.toStdString();
    std::printf("stacked demo: %s\n", qPrintable(png));
}

} // namespace
