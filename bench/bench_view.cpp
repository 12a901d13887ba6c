// Plot benchmarks: the trace-layer rebuild of a million-bin spectrum in a
// full-HD control, next to a floor measured in the same run (one plain pass
// that finds the minimum and maximum of the same visible bins per pixel column),
// and a whole ShowSpectrum followed by one paint.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "view/TarnAxisData.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

namespace {

constexpr int kBins = 1 << 20;
constexpr int kControlWidth = 1920;
constexpr int kControlHeight = 1080;

const std::vector<float> &Spectrum()
{
    static const std::vector<float> values = [] {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 2.0f);
        std::vector<float> v(kBins);
        for (int i = 0; i < kBins; ++i)
            v[static_cast<size_t>(i)] = -95.0f + noise(random) + (std::abs(i - kBins / 3) < 20000 ? 40.0f : 0.0f);
        return v;
    }();
    return values;
}

// A 1920 x 1080 control showing the spectrum over [0, kBins] Hz (one bin per
// Hz), zoomed to the middle 1 / zoom of the band.
struct Scene
{
    explicit Scene(int zoom)
    {
        control.resize(kControlWidth, kControlHeight);
        control.show();
        control.SetBand(kBins, true);
        control.ShowSpectrum(Spectrum().data(), kBins, nullptr, 0);
        const double half = kBins / 2.0 / zoom;
        control.SetFrequencyShowRange(kBins / 2.0 - half, kBins / 2.0 + half);
    }
    TarnSpectrumView *View() const { return control.SpectrumView(); }
    TarnSpectrumControl control;
};

void RebuildTrace(TarnSpectrumView *view)
{
    // The trace and (empty) signal layers, as on every change of a shown range.
    QMetaObject::invokeMethod(view, "UpView", Qt::DirectConnection);
}

void BM_TraceLayerRebuild(benchmark::State &state)
{
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        RebuildTrace(scene.View());
        benchmark::DoNotOptimize(scene.View()->TraceLayer().cacheKey());
    }
    state.counters["columns"] = scene.View()->width() - 1;
}

// The floor: the same visible bins and the same column split, one plain scalar
// min/max pass, no drawing.
void BM_MinMaxFloor(benchmark::State &state)
{
    Scene scene(static_cast<int>(state.range(0)));
    const TarnAxisData *x = scene.control.AxisDataX();
    const double r = kBins / x->RangeMax();
    const int first = static_cast<int>(x->ShowMin() * r);
    const int visible = static_cast<int>(x->ShowMax() * r) - first;
    const int cols = scene.View()->width() - 1;
    const double k = static_cast<double>(visible) / cols;
    const float *bins = Spectrum().data() + first;
    std::vector<float> lows(static_cast<size_t>(cols));
    std::vector<float> highs(static_cast<size_t>(cols));
    for (auto _ : state) {
        int start = 0;
        for (int c = 0; c < cols; ++c) {
            const int end = std::min(visible, static_cast<int>(std::ceil((c + 1) * k)));
            float lo = bins[start];
            float hi = bins[start];
            for (int i = start + 1; i < end; ++i) {
                lo = std::min(lo, bins[i]);
                hi = std::max(hi, bins[i]);
            }
            lows[static_cast<size_t>(c)] = lo;
            highs[static_cast<size_t>(c)] = hi;
            start = end;
        }
        benchmark::DoNotOptimize(lows.data());
        benchmark::DoNotOptimize(highs.data());
        benchmark::ClobberMemory();
    }
}

// Copy, level ranges, trace layer (and the axes' redraw that the level change
// brings), then one paint of the whole control.
void BM_ShowSpectrumAndPaint(benchmark::State &state)
{
    TarnSpectrumControl control;
    control.resize(kControlWidth, kControlHeight);
    control.show();
    control.SetBand(kBins, true);
    QPixmap target(kControlWidth, kControlHeight);
    std::vector<float> data = Spectrum();
    float shift = 0.0f;
    for (auto _ : state) {
        // A new level range each time, as with a new recording.
        data[0] = -200.0f + shift;
        shift = shift == 0.0f ? 1.0f : 0.0f;
        control.ShowSpectrum(data.data(), kBins, nullptr, 0);
        control.render(&target);
        benchmark::DoNotOptimize(target.cacheKey());
    }
}

BENCHMARK(BM_MinMaxFloor)->Arg(1)->Arg(4)->ArgName("zoom")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceLayerRebuild)->Arg(1)->Arg(4)->Arg(256)->ArgName("zoom")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowSpectrumAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
