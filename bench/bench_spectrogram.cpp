// TarnCalcSpectrogram of a large recording (1 GiB of ci16_le, TARN_BENCH_MIB
// to change) in 1920 rows against TarnCalcSpectrum of the same recording at
// the same power (x_spectrum, the floor, timed in turn with it, best of each), mean and
// maximum rows, frames back to back and half-overlapping (which has twice
// the frames: x_spectrum there compares twice the work).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tarnscope.h"

namespace {

std::size_t BigBytes()
{
    const char *text = std::getenv("TARN_BENCH_MIB");
    const long mib = text != nullptr ? std::atol(text) : 1024;
    return static_cast<std::size_t>(std::max(16L, mib)) << 20;
}

const std::string &BigFile()
{
    static QTemporaryDir dir;
    static std::string path;
    static std::once_flag once;
    std::call_once(once, [] {
        path = dir.path().toStdString() + "/big.ci16_le";
        std::FILE *file = std::fopen(path.c_str(), "wb");
        std::vector<std::int16_t> block(std::size_t(1) << 21);
        std::uint32_t x = 1;
        for (std::size_t i = 0; i < block.size(); i += 2) {
            x = x * 1664525u + 1013904223u;
            const double t = static_cast<double>(i / 2);
            block[i] = static_cast<std::int16_t>(8000.0 * std::cos(0.3 * t) + static_cast<double>(x >> 22) - 512.0);
            block[i + 1] = static_cast<std::int16_t>(8000.0 * std::sin(0.3 * t) + static_cast<double>((x >> 12) & 1023) - 512.0);
        }
        for (std::size_t written = 0; written < BigBytes(); written += block.size() * 2)
            std::fwrite(block.data(), 2, block.size(), file);
        std::fclose(file);
    });
    return path;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One averaged spectrum of the whole recording at power: the floor. Returns
// its seconds, 0 on failure.
double SpectrumOnce(int power)
{
    TarnSpectrumRequest r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.fileName = BigFile().c_str();
    r.datatype = "ci16_le";
    r.power = power;
    r.frameCount = -1;
    TarnSpectrumResult result;
    std::memset(&result, 0, sizeof result);
    result.size = sizeof result;
    const auto start = std::chrono::steady_clock::now();
    const TarnStatus status = TarnCalcSpectrum(&r, &result);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    freeBuffer(result.levels);
    return status.code == TARN_OK ? seconds : 0.0;
}

void LargeSpectrogram(benchmark::State &state)
{
    const int power = static_cast<int>(state.range(0));
    const bool maximum = state.range(1) != 0;
    const bool overlapping = state.range(2) != 0;
    SpectrumOnce(power); // the file in the page cache, the plan made
    TarnSpectrogramRowsRequest r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.fileName = BigFile().c_str();
    r.datatype = "ci16_le";
    r.power = power;
    r.frameCount = -1;
    r.rowCount = 1920;
    r.hop = overlapping ? (1 << power) / 2 : 0;
    r.flags = maximum ? TARN_SPECTROGRAM_MAXIMUM : 0;
    double best = 1e30, floor = 1e30;
    for (auto _ : state) {
        // The floor in turn with the spectrogram, so that both see the same machine.
        floor = std::min(floor, SpectrumOnce(power));
        TarnSpectrogramRowsResult result;
        std::memset(&result, 0, sizeof result);
        result.size = sizeof result;
        const auto start = std::chrono::steady_clock::now();
        const TarnStatus status = TarnCalcSpectrogram(&r, &result);
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
        freeBuffer(result.levels);
        if (status.code != TARN_OK)
            state.SkipWithError(status.message);
    }
    state.counters["x_spectrum"] = floor > 0.0 ? best / floor : 0.0;
    state.counters["spectrum_ms"] = floor * 1e3;
    state.counters["MiB"] = static_cast<double>(BigBytes() >> 20);
}

} // namespace

BENCHMARK(LargeSpectrogram)
    ->ArgNames({"power", "max", "overlap"})
    ->ArgsProduct({{10, 12}, {0, 1}, {0}})
    ->Args({12, 0, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
