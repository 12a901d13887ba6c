// Plot benchmarks: the trace-layer rebuild of a million-bin spectrum in a
// full-HD control, next to a floor measured in the same run (one plain pass
// that finds the minimum and maximum of the same visible bins per pixel column),
// and a whole ShowSpectrum followed by one paint. Spectrogram: frames of a
// 1920 x 1080 plot panned and zoomed over cached tiles, rebuilt and painted,
// next to the floor of one QPainter::drawImage of a 1920 x 1080 image.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "view/TarnAxisData.h"
#include "view/TarnSpectrogramMatrixSource.h"
#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnSpectrogramView.h"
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

// A 4096 x 4096 spectrogram (an hour at 0.88 s per row, 2 MHz) in a
// 1920 x 1080 plot.
constexpr int kGramRows = 4096;
constexpr int kGramBins = 4096;
constexpr double kGramSeconds = 3600.0;
constexpr double kGramSpan = 2e6;

std::shared_ptr<const TarnSpectrogramSource> GramSource()
{
    static const std::shared_ptr<const TarnSpectrogramSource> source = [] {
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 3.0f);
        std::vector<float> v(static_cast<size_t>(kGramRows) * kGramBins);
        for (int r = 0; r < kGramRows; ++r)
            for (int b = 0; b < kGramBins; ++b)
                v[static_cast<size_t>(r) * kGramBins + b] =
                    -95.0f + noise(random) + ((r / 64 + b / 256) % 3 == 0 ? 20.0f : 0.0f);
        return std::make_shared<TarnSpectrogramMatrixSource>(v.data(), kGramRows, kGramBins, kGramSeconds, kGramSpan);
    }();
    return source;
}

struct GramScene
{
    GramScene()
    {
        frequency.SetRange(0.0, kGramSpan);
        time.SetRange(0.0, kGramSeconds * 1e6);
        view.SetFrequencyAxisData(&frequency);
        view.SetTimeAxisData(&time);
        view.resize(kControlWidth, kControlHeight);
        view.show();
        view.SetLevelRange(-100.0, -60.0);
        view.SetSource(GramSource());
    }
    // Shows 1 / zoom of both ranges, from fraction at of each.
    void Show(double zoom, double at)
    {
        const double f = kGramSpan / zoom;
        const double t = kGramSeconds * 1e6 / zoom;
        frequency.SetShowRange(at * (kGramSpan - f), at * (kGramSpan - f) + f);
        time.SetShowRange(at * (kGramSeconds * 1e6 - t), at * (kGramSeconds * 1e6 - t) + t);
    }
    // Lets every tile of the shown ranges arrive.
    void Settle()
    {
        for (int round = 0; round < 64; ++round) {
            view.RebuildFrame();
            if (view.Cache()->PendingCount() == 0)
                break;
            view.Cache()->WaitForDone();
            QCoreApplication::processEvents();
        }
    }
    void Paint(QImage &target)
    {
        // The paint path as a paint event runs it: rebuild the stale frame, copy it.
        view.render(&target);
    }
    void Report(benchmark::State &state) const
    {
        state.counters["cache_MiB"] = static_cast<double>(view.Cache()->MemoryBytes()) / (1 << 20);
        state.counters["cap_MiB"] = static_cast<double>(view.Cache()->CapBytes()) / (1 << 20);
        state.counters["tiles"] = view.Cache()->TileCount();
    }

    TarnAxisData frequency{nullptr};
    TarnAxisData time{nullptr};
    TarnSpectrogramView view{nullptr};
};

// Pans to and fro by 8 pixels in both directions at a zoom of 4 (both
// positions' tiles cached).
void BM_SpectrogramPanFrame(benchmark::State &state)
{
    GramScene scene;
    QImage target(kControlWidth, kControlHeight, QImage::Format_RGB32);
    const double step = 8.0 / kControlWidth / 3.0;
    for (const double at : {0.5, 0.5 + step}) {
        scene.Show(4.0, at);
        scene.Settle();
    }
    bool flip = false;
    for (auto _ : state) {
        scene.Show(4.0, flip ? 0.5 + step : 0.5);
        flip = !flip;
        scene.Paint(target);
        benchmark::DoNotOptimize(target.constBits());
    }
    scene.Report(state);
}

// Zooms in and out by one wheel step between two levels of cached tiles.
void BM_SpectrogramZoomFrame(benchmark::State &state)
{
    GramScene scene;
    QImage target(kControlWidth, kControlHeight, QImage::Format_RGB32);
    const double zooms[] = {2.0, 2.0 / 0.75};
    for (const double zoom : zooms) {
        scene.Show(zoom, 0.4);
        scene.Settle();
    }
    int i = 0;
    for (auto _ : state) {
        scene.Show(zooms[i], 0.4);
        i ^= 1;
        scene.Paint(target);
        benchmark::DoNotOptimize(target.constBits());
    }
    scene.Report(state);
}

// The floor: one QPainter::drawImage of a 1920 x 1080 image.
void BM_DrawImageFloor(benchmark::State &state)
{
    QImage source(kControlWidth, kControlHeight, QImage::Format_RGB32);
    source.fill(qRgb(68, 1, 84));
    QImage target(kControlWidth, kControlHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, source);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

BENCHMARK(BM_DrawImageFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrogramPanFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrogramZoomFrame)->Unit(benchmark::kMillisecond);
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
