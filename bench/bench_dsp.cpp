// CalcFFT per sample against a floor of FFTW's transforms alone on the same
// sizes and frame counts, the log10f kernels against the C library's log10f,
// and SignalDetecting over growing spectra. The label of CalcFFT's rows and
// of the kernels' names the log10f kernel the process chose.

#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/TarnFrameKernels.h"
#include "dsp/core/TarnLog10.h"
#include "tarnscope.h"
#include "dsp/detect/TarnBandDetector.h"

namespace {

// Each CalcFFT run reads this many samples (pairs for I/Q), whatever N is.
constexpr int kSamplesPerRun = 1 << 22;

QTemporaryDir &Directory()
{
    static QTemporaryDir dir;
    return dir;
}

// A sample file of kSamplesPerRun real samples or I/Q pairs, written once.
const std::string &SampleFile(bool isComplex)
{
    static std::string paths[2];
    std::string &path = paths[isComplex ? 1 : 0];
    if (path.empty()) {
        path = Directory().path().toStdString() + (isComplex ? "/iq.raw" : "/real.raw");
        std::mt19937 generator(17);
        std::vector<std::int16_t> samples(size_t(kSamplesPerRun) * (isComplex ? 2 : 1));
        for (std::int16_t &s : samples)
            s = static_cast<std::int16_t>(static_cast<std::uint16_t>(generator() >> 16) / 8);
        std::FILE *file = std::fopen(path.c_str(), "wb");
        std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file);
        std::fclose(file);
    }
    return path;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Shortest of a few runs of frames transforms of size n on a prepared plan.
double FloorSeconds(int power, int frames)
{
    const int n = 1 << power;
    auto *in = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto *out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    for (int i = 0; i < n; ++i) {
        in[i][0] = float(i % 61) - 30.0f;
        in[i][1] = float(i % 17);
    }
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f)
            fftwf_execute_dft(plan, in, out);
        benchmark::DoNotOptimize(out[0][0]);
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return best;
}

void CalcFFTPerSample(benchmark::State &state)
{
    const int power = static_cast<int>(state.range(0));
    const bool isComplex = state.range(1) != 0;
    const int frames = kSamplesPerRun >> power;
    const std::string &file = SampleFile(isComplex);
    float *warm = CalcFFT(file.c_str(), isComplex, power, frames); // page cache and set-up paths
    freeBuffer(warm);

    const double floor = FloorSeconds(power, frames);
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        float *spectrum = CalcFFT(file.c_str(), isComplex, power, frames);
        benchmark::DoNotOptimize(spectrum);
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
        freeBuffer(spectrum);
    }
    state.counters["ns_per_sample"] = best * 1e9 / kSamplesPerRun;
    state.counters["floor_ns_per_sample"] = floor * 1e9 / kSamplesPerRun;
    state.counters["x_floor"] = best / floor;
    state.SetItemsProcessed(state.iterations() * kSamplesPerRun);
    state.SetLabel(std::string("log10f: ") + Log10KernelName(ActiveLog10Kernel()));
}

void FFTFloorPerSample(benchmark::State &state)
{
    const int power = static_cast<int>(state.range(0));
    const int frames = kSamplesPerRun >> power;
    const int n = 1 << power;
    auto *in = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto *out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    for (int i = 0; i < n; ++i) {
        in[i][0] = float(i % 61) - 30.0f;
        in[i][1] = 0.0f;
    }
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f)
            fftwf_execute_dft(plan, in, out);
        benchmark::DoNotOptimize(out[0][0]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    state.SetItemsProcessed(state.iterations() * kSamplesPerRun);
}

// One kernel over 2^16 squared magnitudes of every order the spectra have,
// against the C library's log10f per value on the same array (the floor),
// the two timed in turns so that both see the same machine.
void Log10fArrayPerValue(benchmark::State &state)
{
    const auto kernel = static_cast<TarnLog10Kernel>(state.range(0));
    const std::string active = kernel == ActiveLog10Kernel() ? ", chosen" : "";
    state.SetLabel(std::string(Log10KernelName(kernel)) + active);
    if (!Log10KernelAvailable(kernel)) {
        state.SkipWithError("not available on this CPU or build");
        return;
    }
    std::mt19937 generator(29);
    std::vector<float> in(1 << 16);
    for (float &v : in)
        v = std::ldexp(1.0f + static_cast<float>(generator() % 1000) / 1000.0f, static_cast<int>(generator() % 80) - 40);
    std::vector<float> out(in.size());
    const auto timed = [&](TarnLog10Kernel k) {
        const auto start = std::chrono::steady_clock::now();
        Log10fArrayWith(k, in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        return Seconds(std::chrono::steady_clock::now() - start);
    };
    double best = 1e30;
    double floor = 1e30;
    for (auto _ : state) {
        best = std::min(best, timed(kernel));
        state.PauseTiming();
        floor = std::min(floor, timed(TarnLog10Kernel::Library));
        state.ResumeTiming();
    }
    state.counters["ns_per_value"] = best * 1e9 / in.size();
    state.counters["x_library"] = best / floor;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// Noise around -100 dB with plateaus every few thousand values.
std::vector<float> DetectionSpectrum(int count)
{
    std::mt19937 generator(23);
    std::vector<float> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const bool inBand = (i / 1500) % 3 == 1;
        v[i] = (inBand ? -60.0f : -100.0f) + static_cast<float>(generator() % 4000) / 1000.0f;
    }
    return v;
}

void SignalDetectingPerValue(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<float> source = DetectionSpectrum(count);
    std::vector<float> spectrum(source.size());
    std::vector<TarnSignalRecord> records(static_cast<size_t>(TARN_MAX_SIGNAL_RECORDS(count)));
    int32_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        spectrum = source;
        state.ResumeTiming();
        SignalDetecting(spectrum.data(), count, 1.0, 6.0, records.data(), &found);
        benchmark::DoNotOptimize(found);
    }
    state.counters["records"] = found;
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}

// An averaged spectrum of 64 frames: noise of 0.7 dB spread around -100 dB,
// a tilt, and bands of 10 dB every few thousand values.
std::vector<float> BandSpectrum(int count)
{
    std::mt19937 generator(29);
    std::normal_distribution<float> noise(0.0f, 0.7f);
    std::vector<float> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const bool inBand = (i / 1500) % 3 == 1;
        v[i] = -100.0f + 3.0f * i / count + (inBand ? 10.0f : 0.0f) + noise(generator);
    }
    return v;
}

void BandDetectorPerValue(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<float> levels = BandSpectrum(count);
    TarnBandDetector detector;
    size_t found = 0;
    for (auto _ : state) {
        found = detector.Detect(levels.data(), count, 64).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["bands"] = static_cast<double>(found);
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor for the detector: one pass that widens every level and keeps its
// running sum, as the detector's prefix sums do several times.
void PrefixSumFloorPerValue(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<float> levels = BandSpectrum(count);
    std::vector<double> prefix(static_cast<size_t>(count) + 1);
    for (auto _ : state) {
        prefix[0] = 0.0;
        for (int i = 0; i < count; ++i)
            prefix[i + 1] = prefix[i] + levels[i];
        benchmark::DoNotOptimize(prefix.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The exact per-bin steps of a spectrum against the transform they follow,
// for one I/Q frame of 2^power samples in the caches, timed in turns in each
// iteration: windowing, magnitudes, logarithms, decibels and accumulation.
// fused: magnitudes, logarithms and decibels in one call, as a computation
// takes them (the three in one pass where the CPU has AVX-512). x_fft:
// windowing, fused and accumulation over fftwf_execute_dft's time; a floor
// for the rest of a computation, whatever its threads.
void ExactStepsPerBin(benchmark::State &state)
{
    const int power = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t(1) << power;
    std::mt19937 generator(31);
    std::vector<std::int16_t> samples(2 * n);
    for (std::int16_t &s : samples)
        s = static_cast<std::int16_t>(static_cast<int>(generator() % 4001) - 2000);
    std::vector<double> window(n);
    for (std::size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(6.283185307179586 * static_cast<double>(i) / static_cast<double>(n));
    auto *in = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto *out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(n), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    std::vector<float> magnitude(n), log10Magnitude(n), db(n), sum(n, 0.0f);
    const auto time = [](auto &&body) {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < 64; ++r)
            body();
        return Seconds(std::chrono::steady_clock::now() - start) / 64;
    };
    double fft = 1e30, windowing = 1e30, magnitudes = 1e30, logarithms = 1e30, decibels = 1e30, accumulation = 1e30,
           fused = 1e30;
    for (auto _ : state) {
        windowing = std::min(windowing, time([&] {
            TarnFrameKernels::WindowComplex(samples.data(), window.data(), reinterpret_cast<float *>(in), n);
        }));
        fft = std::min(fft, time([&] { fftwf_execute_dft(plan, in, out); }));
        magnitudes = std::min(magnitudes, time([&] {
            TarnFrameKernels::Magnitudes(reinterpret_cast<const float *>(out), magnitude.data(), n, 2.0 / n);
        }));
        logarithms = std::min(logarithms, time([&] { Log10fArray(magnitude.data(), log10Magnitude.data(), n); }));
        decibels = std::min(decibels, time([&] {
            TarnFrameKernels::Decibels(magnitude.data(), log10Magnitude.data(), db.data(), n);
        }));
        fused = std::min(fused, time([&] {
            TarnFrameKernels::MagnitudeDecibels(reinterpret_cast<const float *>(out), db.data(), n, 2.0 / n);
        }));
        accumulation = std::min(accumulation, time([&] {
            TarnFrameKernels::AccumulateDecibels(db.data(), sum.data(), n, 1000.0, 90.30899869919436);
        }));
        benchmark::DoNotOptimize(sum.data());
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    const double steps = windowing + fused + accumulation;
    const double perBin = 1e9 / static_cast<double>(n);
    state.counters["fft_ns"] = fft * perBin;
    state.counters["window_ns"] = windowing * perBin;
    state.counters["magnitude_ns"] = magnitudes * perBin;
    state.counters["log10_ns"] = logarithms * perBin;
    state.counters["db_ns"] = decibels * perBin;
    state.counters["accumulate_ns"] = accumulation * perBin;
    state.counters["fused_ns"] = fused * perBin;
    state.counters["x_fft"] = steps / fft;
}

} // namespace

BENCHMARK(ExactStepsPerBin)->ArgName("power")->Arg(12)->Arg(16)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BandDetectorPerValue)
    ->ArgName("count")
    ->Arg(1 << 16)
    ->Arg(1 << 18)
    ->Arg(1 << 20)
    ->Arg(1 << 22)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(PrefixSumFloorPerValue)->ArgName("count")->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(CalcFFTPerSample)
    ->ArgNames({"power", "complex"})
    ->ArgsProduct({{10, 12, 14, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(FFTFloorPerSample)->ArgName("power")->Arg(10)->Arg(12)->Arg(14)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(Log10fArrayPerValue)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(TarnLog10Kernel::Library))
    ->Arg(static_cast<int>(TarnLog10Kernel::Avx2Replica))
    ->Arg(static_cast<int>(TarnLog10Kernel::Avx2FmaReplica))
    ->Arg(static_cast<int>(TarnLog10Kernel::Avx512FmaReplica));
BENCHMARK(SignalDetectingPerValue)
    ->ArgName("count")
    ->Arg(1 << 18)
    ->Arg(1 << 20)
    ->Arg(1 << 22)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
