// TarnCalcSpectrum against floors measured in the same run:
// - every datatype's reading and converting: cf32_le, cu8 and ci16_le files
//   of the same samples against CalcFFT on them as 16-bit (x_calcfft);
// - one large recording (1 GiB, TARN_BENCH_MIB to change) at 1, 2, 4, 8 and
//   all threads against a plain read loop of the file (x_read) and against
//   fftwf_execute_dft of the same frames on one thread (x_fft1), each the
//   median of the iterations' ratios (floors and computation timed in turn in
//   each iteration); every thread count's levels are checked against the
//   first run's bits;
// - one-frame calls at 2^12, of TarnCalcSpectrum and of CalcFFT, against
//   opening, reading the frame and one fftwf_execute_dft (x_floor), on 1 and
//   8 threads (compare items/s).
// Run with TARNSCOPE_THREADS=1 to see the conversion without the pool.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fftw3.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/input/TarnSampleFormat.h"
#include "tarnscope.h"

namespace {

QTemporaryDir &Directory()
{
    static QTemporaryDir dir;
    return dir;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 != 0 ? values[m] : (values[m - 1] + values[m]) / 2;
}

template <class Body>
double Shortest(int runs, Body &&body)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

// Noise and a tone as I/Q values in [-1, 1).
std::vector<double> Signal(std::size_t pairs)
{
    std::mt19937 generator(5);
    std::vector<double> v(2 * pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        const double t = static_cast<double>(i);
        v[2 * i] = 0.3 * std::cos(0.1 * t) + (static_cast<double>(generator() >> 8) / 16777216.0 - 0.5) * 0.2;
        v[2 * i + 1] = 0.3 * std::sin(0.1 * t) + (static_cast<double>(generator() >> 8) / 16777216.0 - 0.5) * 0.2;
    }
    return v;
}

void WriteAs(const std::string &path, const std::vector<double> &values, const TarnSampleFormat &format)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::vector<std::uint8_t> bytes(values.size() * format.ValueBytes());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double scaled = std::nearbyint(values[i] * format.FullScale());
        std::uint8_t *b = bytes.data() + i * format.ValueBytes();
        if (format.Encoding() == TarnValueEncoding::F32) {
            const float f = static_cast<float>(values[i]);
            std::memcpy(b, &f, 4);
        } else if (format.Encoding() == TarnValueEncoding::I16) {
            const auto s = static_cast<std::int16_t>(scaled);
            std::memcpy(b, &s, 2);
        } else {
            *b = static_cast<std::uint8_t>(scaled + 128.0);
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TarnSpectrumRequest Request(const char *path, const char *datatype, int power, std::int64_t frames, int threads)
{
    TarnSpectrumRequest r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.fileName = path;
    r.datatype = datatype;
    r.power = power;
    r.frameCount = frames;
    r.threads = threads;
    return r;
}

// Runs the request; the levels (empty on failure).
std::vector<float> Spectrum(const TarnSpectrumRequest &request)
{
    TarnSpectrumResult result;
    std::memset(&result, 0, sizeof result);
    result.size = sizeof result;
    const TarnStatus status = TarnCalcSpectrum(&request, &result);
    std::vector<float> levels;
    if (status.code == TARN_OK)
        levels.assign(result.levels, result.levels + result.count);
    freeBuffer(result.levels);
    return levels;
}

// ---- Datatypes against CalcFFT on 16-bit samples ----

constexpr std::size_t kTypePairs = std::size_t(1) << 24;
const char *const kTypes[] = {"cf32_le", "cu8", "ci16_le"};

const std::string &TypeFile(int type)
{
    static std::string paths[3];
    static std::once_flag once;
    std::call_once(once, [] {
        const std::vector<double> values = Signal(kTypePairs);
        for (int t = 0; t < 3; ++t) {
            paths[t] = Directory().path().toStdString() + "/signal." + kTypes[t];
            WriteAs(paths[t], values, TarnSampleFormat::Parse(kTypes[t]));
        }
    });
    return paths[type];
}

void DatatypeAgainstCalcFFT(benchmark::State &state)
{
    const int type = static_cast<int>(state.range(0));
    const int power = static_cast<int>(state.range(1));
    const std::string &path = TypeFile(type);
    const std::string &sixteen = TypeFile(2);
    const int frames = static_cast<int>(kTypePairs >> power);
    const TarnSpectrumRequest request = Request(path.c_str(), kTypes[type], power, -1, 0);
    if (type == 2) {
        float *expected = CalcFFT(sixteen.c_str(), true, power, frames);
        const std::vector<float> got = Spectrum(request);
        if (got.empty() || std::memcmp(got.data(), expected, got.size() * sizeof(float)) != 0)
            state.SkipWithError("ci16_le differs from CalcFFT");
        freeBuffer(expected);
    }
    // Each iteration times both, one after the other, so that load from
    // elsewhere falls on both alike; the shortest of each counts.
    double best = 1e30, calcFFT = 1e30;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        freeBuffer(CalcFFT(sixteen.c_str(), true, power, frames));
        calcFFT = std::min(calcFFT, Seconds(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Spectrum(request));
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    state.SetLabel(kTypes[type]);
    state.counters["x_calcfft"] = best / calcFFT;
}

// ---- One large recording: thread scaling against reading and FFTW ----

std::size_t BigBytes()
{
    const char *text = std::getenv("TARN_BENCH_MIB");
    const long mib = text != nullptr ? std::atol(text) : 1024;
    return static_cast<std::size_t>(std::max(16L, mib)) << 20;
}

const std::string &BigFile()
{
    static std::string path;
    static std::once_flag once;
    std::call_once(once, [] {
        path = Directory().path().toStdString() + "/big.ci16_le";
        std::FILE *file = std::fopen(path.c_str(), "wb");
        const std::vector<double> values = Signal(std::size_t(1) << 20);
        std::vector<std::int16_t> block(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            block[i] = static_cast<std::int16_t>(std::nearbyint(values[i] * 32768.0));
        for (std::size_t written = 0; written < BigBytes(); written += block.size() * 2)
            std::fwrite(block.data(), 2, block.size(), file);
        std::fclose(file);
    });
    return path;
}

// One plain read loop over the file.
double ReadOnce()
{
    return Shortest(1, [] {
        const int fd = ::open(BigFile().c_str(), O_RDONLY);
        std::vector<char> buffer(1 << 20);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    });
}

// fftwf_execute_dft of as many frames as the file holds, on this thread, on
// one buffer that stays in the cache.
class FftFloor
{
public:
    explicit FftFloor(int power)
        : n(1 << power), frames(BigBytes() / (4 * static_cast<std::size_t>(n))),
          in(static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n))),
          out(static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n)))
    {
        for (int i = 0; i < n; ++i) {
            in[i][0] = float(i % 61) - 30.0f;
            in[i][1] = float(i % 17);
        }
        plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    ~FftFloor()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    FftFloor(const FftFloor &) = delete;
    FftFloor &operator=(const FftFloor &) = delete;

    double Once()
    {
        return Shortest(1, [this] {
            for (std::size_t f = 0; f < frames; ++f)
                fftwf_execute_dft(plan, in, out);
            benchmark::DoNotOptimize(out[0][0]);
        });
    }

private:
    const int n;
    const std::size_t frames;
    fftwf_complex *in;
    fftwf_complex *out;
    fftwf_plan plan;
};

void LargeRecording(benchmark::State &state)
{
    const int power = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    static std::map<int, std::vector<float>> firstLevels;
    const TarnSpectrumRequest request = Request(BigFile().c_str(), "ci16_le", power, -1, threads);
    FftFloor fft(power);
    // Each iteration times the floors and the computation one after the
    // other and takes their ratios, so that a slower spell of the machine
    // falls on all three alike; the median ratio of the iterations counts.
    std::vector<double> overRead, overFft;
    double best = 1e30, readFloor = 1e30, fftFloor = 1e30;
    for (auto _ : state) {
        const double read = ReadOnce();
        const double transforms = fft.Once();
        const auto start = std::chrono::steady_clock::now();
        const std::vector<float> levels = Spectrum(request);
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(seconds);
        overRead.push_back(seconds / read);
        overFft.push_back(seconds / transforms);
        best = std::min(best, seconds);
        readFloor = std::min(readFloor, read);
        fftFloor = std::min(fftFloor, transforms);
        std::vector<float> &first = firstLevels[power];
        if (first.empty())
            first = levels;
        else if (levels.size() != first.size() ||
                 std::memcmp(levels.data(), first.data(), levels.size() * sizeof(float)) != 0)
            state.SkipWithError("levels differ between thread counts");
    }
    state.counters["x_read"] = Median(overRead);
    state.counters["x_fft1"] = Median(overFft);
    state.counters["best_ms"] = best * 1e3;
    state.counters["read_ms"] = readFloor * 1e3;
    state.counters["fft1_ms"] = fftFloor * 1e3;
    state.counters["MiB"] = static_cast<double>(BigBytes() >> 20);
}

// ---- One-frame calls ----

const std::string &OneFrameFile()
{
    static std::string path;
    static std::once_flag once;
    std::call_once(once, [] {
        path = Directory().path().toStdString() + "/frame.ci16_le";
        WriteAs(path, Signal(4096), TarnSampleFormat::Parse("ci16_le"));
    });
    return path;
}

// The mean time of opening the one-frame file, reading it, converting its
// samples and transforming them once, over many runs.
double OneFrameFloor()
{
    static const double seconds = [] {
        const int n = 4096;
        auto *in = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
        auto *out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
        fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
        std::vector<std::int16_t> frame(2 * n);
        const int runs = 4000;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < runs; ++r) {
            const int fd = ::open(OneFrameFile().c_str(), O_RDONLY);
            benchmark::DoNotOptimize(::read(fd, frame.data(), frame.size() * 2));
            ::close(fd);
            for (int i = 0; i < 2 * n; ++i)
                reinterpret_cast<float *>(in)[i] = frame[static_cast<std::size_t>(i)];
            fftwf_execute_dft(plan, in, out);
            benchmark::DoNotOptimize(out[0][0]);
        }
        const double s = Seconds(std::chrono::steady_clock::now() - start) / runs;
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
        return s;
    }();
    return seconds;
}

// x_floor: the mean call against the floor's mean run (one thread).
template <class Call>
void TimeOneFrameCalls(benchmark::State &state, Call &&call)
{
    const double floor = OneFrameFloor();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        call();
    const double mean = Seconds(std::chrono::steady_clock::now() - start) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        state.counters["floor_us"] = floor * 1e6;
        if (state.threads() == 1)
            state.counters["x_floor"] = mean / floor;
    }
}

void OneFrameCalls(benchmark::State &state)
{
    const TarnSpectrumRequest request = Request(OneFrameFile().c_str(), "ci16_le", 12, 1, 1);
    TimeOneFrameCalls(state, [&] { benchmark::DoNotOptimize(Spectrum(request)); });
}

// CalcFFT, which sets up a calculator per call.
void OneFrameCalcFFT(benchmark::State &state)
{
    const std::string &path = OneFrameFile();
    TimeOneFrameCalls(state, [&] { freeBuffer(CalcFFT(path.c_str(), true, 12, 1)); });
}

} // namespace

BENCHMARK(DatatypeAgainstCalcFFT)
    ->ArgNames({"type", "power"})
    ->ArgsProduct({{0, 1, 2}, {12, 16}})
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LargeRecording)
    ->ArgNames({"power", "threads"})
    ->ArgsProduct({{12, 16}, {1, 2, 4, 8, 0}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OneFrameCalls)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(OneFrameCalcFFT)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
