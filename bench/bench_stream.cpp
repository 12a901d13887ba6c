// TarnStreamPush of a 2.4 MHz stream followed for its packets
// (TARN_STREAM_EVENTS, TarnStreamEvents after every push) against the same
// pushes of its running spectrum alone (the floor), both on one thread:
// x_spectrum = with events / spectrum alone, and stream_x_realtime, the
// seconds of the stream one core takes in a second. cu8 (a dongle's) and
// cf32_le, 4 s of noise with tones keyed on and off, pushed in pieces of
// 256 KiB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarnscope.h"

namespace {

constexpr double kSampleRate = 2.4e6;
constexpr double kSeconds = 4.0;
constexpr std::size_t kPiece = 256 << 10;

// Noise and tones keyed on and off (packets of 20 ms every 0.5 s, 5 ms
// every 0.2 s), as I/Q in [-1, 1], in the datatype.
std::vector<std::uint8_t> Stream(bool floats)
{
    const std::size_t samples = static_cast<std::size_t>(kSeconds * kSampleRate);
    std::vector<std::uint8_t> bytes(samples * (floats ? 8 : 2));
    std::uint32_t state = 7;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.05;
    };
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double re = noise(), im = noise();
        if (std::fmod(t, 0.5) < 0.02 || std::fmod(t, 0.2) < 0.005) {
            const double phase = 2.0 * M_PI * (std::fmod(t, 0.5) < 0.02 ? -400e3 : 300e3) * t;
            re += 0.3 * std::cos(phase);
            im += 0.3 * std::sin(phase);
        }
        if (floats) {
            const float values[2] = {static_cast<float>(re), static_cast<float>(im)};
            std::memcpy(bytes.data() + 8 * i, values, 8);
        } else {
            bytes[2 * i] = static_cast<std::uint8_t>(std::lround(127.5 + 127.0 * re));
            bytes[2 * i + 1] = static_cast<std::uint8_t>(std::lround(127.5 + 127.0 * im));
        }
    }
    return bytes;
}

void Push(benchmark::State &state, bool floats, bool events)
{
    static const std::vector<std::uint8_t> bytes[2] = {Stream(false), Stream(true)};
    const std::vector<std::uint8_t> &stream = bytes[floats ? 1 : 0];
    std::int64_t packets = 0;
    for (auto _ : state) {
        TarnStream *handle = nullptr;
        TarnStreamOpenRequest open{};
        open.size = sizeof open;
        open.datatype = floats ? "cf32_le" : "cu8";
        open.sampleRate = kSampleRate;
        open.power = 12;
        open.seconds = 1.0;
        open.threads = 1;
        open.flags = events ? TARN_STREAM_EVENTS : 0;
        open.stream = &handle;
        if (TarnStreamOpen(&open).code != TARN_OK) {
            state.SkipWithError("TarnStreamOpen failed");
            return;
        }
        for (std::size_t at = 0; at < stream.size(); at += kPiece) {
            TarnStreamPush(handle, stream.data() + at, std::min(kPiece, stream.size() - at));
            if (events) {
                TarnStreamEventsResult result{};
                result.size = sizeof result;
                TarnStreamEvents(handle, &result);
                packets += result.count;
                freeBuffer(result.packets);
                freeBuffer(result.pulses);
            }
        }
        TarnStreamClose(handle);
    }
    state.counters["stream_x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["packets"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}

void SpectrumAlone(benchmark::State &state) { Push(state, state.range(0) != 0, false); }
void WithEvents(benchmark::State &state) { Push(state, state.range(0) != 0, true); }

} // namespace

BENCHMARK(SpectrumAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(WithEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
