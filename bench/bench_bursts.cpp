// TarnFindBursts of a recording, given its spectrum as analyze --bursts gives
// it, against TarnCalcSpectrum of that spectrum with its hold (the floor:
// what analyze computes without --bursts), timed in turn, best of each:
// x_analyze = (spectrum + bursts) / spectrum. Recordings of 2.4 MHz with
// keyed tones at three frequencies over noise: 256 MiB of ci16_le and
// 1 GiB of cf32_le (TARN_BENCH_MIB sets the first, the second is 4x that).

#include <benchmark/benchmark.h>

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
#include <string>
#include <vector>

#include "tarnscope.h"

namespace {

// Times two library calls in turn on a generated recording and reports what the second adds.
// RecordingRequest has Recording write the file on first use, before the timed loop, so generation
// is never measured. In each iteration the levels and maximum hold from TarnCalcSpectrum become
// the input of TarnFindBursts, so the spectrum must succeed first and its buffers must outlive the
// search. The file paths are kept in static storage and shared by the later runs of the process.
constexpr double kSampleRate = 2.4e6;

// Text that atol cannot read gives 0, and the lower bound turns that and small or negative values
// into 16 MiB. A value of 100 gives 100 << 20 = 104857600 bytes.
std::size_t SmallBytes()
{
    const char *text = std::getenv("TARN_BENCH_MIB");
    const long mib = text != nullptr ? std::atol(text) : 256;
    return static_cast<std::size_t>(std::max(16L, mib)) << 20;
}

// Sample i of the recording as I/Q in [-1, 1]: noise, and tones keyed on and
// off at their own rates (packets of 20 ms, 5 ms and 80 ms every 0.5 s,
// 0.2 s and 1 s).
void Sample(std::uint64_t i, std::uint32_t &state, double &re, double &im)
{
    // The generator wraps modulo 2^32; its top 24 bits give [0, 1), shifted and scaled to [-0.01,
    // 0.01). The state belongs to the caller, so the sequence runs on through I, Q and later
    // samples.
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.02;
    };
    re = noise();
    im = noise();
    const double t = static_cast<double>(i) / kSampleRate;
    struct Tone
    {
        double frequency, period, on, amplitude;
    };
    static const Tone tones[] = {{-600e3, 0.5, 0.02, 0.2}, {150e3, 0.2, 0.005, 0.1}, {700e3, 1.0, 0.08, 0.3}};
    // At t = 0.203 s only the 150 kHz tone sounds, since 0.203 mod 0.2 = 0.003 is below 0.005.
    // With all three on, the amplitudes add up to 0.6, so with noise a value stays within 0.61 and
    // fits 16 bits after scaling by 32767.
    for (const Tone &tone : tones)
        if (std::fmod(t, tone.period) < tone.on) {
            const double phase = 2.0 * M_PI * tone.frequency * t;
            re += tone.amplitude * std::cos(phase);
            im += tone.amplitude * std::sin(phase);
        }
}

// The recording in datatype ("ci16_le" or "cf32_le"), written once.
const std::string &Recording(const std::string &datatype)
{
    static QTemporaryDir dir;
    static std::map<std::string, std::string> paths;
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    // A new datatype inserts an empty string, which marks the file as not yet written. References
    // into a std::map survive later insertions, so the returned path stays valid.
    std::string &path = paths[datatype];
    if (!path.empty())
        return path;
    path = dir.path().toStdString() + "/bursts." + datatype;
    const bool floats = datatype == "cf32_le";
    const std::size_t bytes = floats ? 4 * SmallBytes() : SmallBytes();
    const std::size_t sampleBytes = floats ? 8 : 4;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::vector<std::uint8_t> block(std::size_t(1) << 22);
    std::uint32_t state = 1;
    std::uint64_t i = 0;
    // Whole blocks of 4 MiB are written, so 17 MiB requested becomes 20 MiB. The block size is a
    // multiple of both sample sizes, so no sample is split, and i runs on so that phase and keying
    // continue across blocks.
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        for (std::size_t at = 0; at < block.size(); at += sampleBytes, ++i) {
            double re = 0.0, im = 0.0;
            Sample(i, state, re, im);
            if (floats) {
                const float pair[2] = {static_cast<float>(re), static_cast<float>(im)};
                std::memcpy(block.data() + at, pair, sizeof pair);
            } else {
                const std::int16_t pair[2] = {static_cast<std::int16_t>(std::lround(re * 32767.0)),
                                              static_cast<std::int16_t>(std::lround(im * 32767.0))};
                std::memcpy(block.data() + at, pair, sizeof pair);
            }
        }
        std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);
    return path;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

TarnSpectrumRequest RecordingRequest(const std::string &datatype, int power)
{
    TarnSpectrumRequest r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.flags = TARN_SPECTRUM_HOLD;
    r.fileName = Recording(datatype).c_str();
    // Literals keep the pointer valid whatever becomes of the caller's string.
    r.datatype = datatype == "cf32_le" ? "cf32_le" : "ci16_le";
    r.power = power;
    r.frameCount = -1;
    return r;
}

void AnalyzeBursts(benchmark::State &state)
{
    const std::string datatype = state.range(0) != 0 ? "cf32_le" : "ci16_le";
    const int power = static_cast<int>(state.range(1));
    const TarnSpectrumRequest recording = RecordingRequest(datatype, power);
    double spectrumBest = 1e30, burstsBest = 1e30;
    std::int32_t found = 0;
    for (auto _ : state) {
        TarnSpectrumResult spectrum;
        std::memset(&spectrum, 0, sizeof spectrum);
        spectrum.size = sizeof spectrum;
        const auto start = std::chrono::steady_clock::now();
        const TarnStatus status = TarnCalcSpectrum(&recording, &spectrum);
        spectrumBest = std::min(spectrumBest, Seconds(std::chrono::steady_clock::now() - start));
        if (status.code != TARN_OK) {
            state.SkipWithError(status.message);
            break;
        }
        std::vector<TarnPacketRecord> packets(1 << 16);
        TarnFindBurstsRequest find;
        std::memset(&find, 0, sizeof find);
        find.size = sizeof find;
        find.recording = &recording;
        find.levels = spectrum.levels;
        find.maxHold = spectrum.maxHold;
        find.rowCount = 1;
        find.count = spectrum.count;
        // Keeps the frame count at 1 or more.
        find.frames = std::max<std::int64_t>(spectrum.framesAveraged, 1);
        find.sampleRate = kSampleRate;
        // With 4096 values the bins are 2.4e6 / 4096 = 585.9375 Hz apart.
        find.binWidth = kSampleRate / static_cast<double>(spectrum.count);
        find.packets = packets.data();
        find.capacity = static_cast<std::int32_t>(packets.size());
        find.burstCount = &found;
        const auto burstsStart = std::chrono::steady_clock::now();
        const TarnStatus burstsStatus = TarnFindBursts(&find);
        burstsBest = std::min(burstsBest, Seconds(std::chrono::steady_clock::now() - burstsStart));
        // Freed only after the search, which reads them through find, and before its status is
        // checked, so that a failure frees them too.
        freeBuffer(spectrum.levels);
        freeBuffer(spectrum.maxHold);
        freeBuffer(spectrum.minHold);
        if (burstsStatus.code != TARN_OK) {
            state.SkipWithError(burstsStatus.message);
            break;
        }
    }
    // Bests of 100 ms and 20 ms give 1.2. The two may come from different iterations.
    state.counters["x_analyze"] = (spectrumBest + burstsBest) / spectrumBest;
    state.counters["spectrum_ms"] = spectrumBest * 1e3;
    state.counters["bursts_ms"] = burstsBest * 1e3;
    state.counters["bursts"] = found;
    state.counters["MiB"] = static_cast<double>((state.range(0) != 0 ? 4 * SmallBytes() : SmallBytes()) >> 20);
}

} // namespace

BENCHMARK(AnalyzeBursts)
    ->ArgNames({"cf32", "power"})
    ->ArgsProduct({{0, 1}, {10, 12}})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
