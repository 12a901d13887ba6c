// TarnStreamEvents: packets synthesised in time beside a steady carrier,
// pushed piece by piece as a radio delivers them, each given once, soon after
// its end, with its times and band; and what the call refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnEmitterSynthesis.h"

namespace {

using TarnEmitterSynthesis::Random;
using TarnEmitterSynthesis::Samples;

constexpr double kRate = 1e6;
constexpr int kPower = 12;
constexpr double kBinWidth = kRate / (1 << kPower);
constexpr double kFloorPower = 1e-4;
constexpr double kMs = 1e-3;

std::size_t SampleAt(double seconds) { return static_cast<std::size_t>(std::llround(seconds * kRate)); }
double Amplitude(double db) { return std::sqrt(kFloorPower * std::pow(10.0, db / 10.0)); }

struct Sent {
    double start, end;
    double hz;  // its middle, from the centre
};

// Tone packets at +150 kHz (one of 5 ms), FSK packets at -350 kHz, and a
// carrier at -200 kHz that is on throughout and is no packet.
const std::vector<Sent> kTones = {{0.30, 0.33, 150e3}, {1.10, 1.16, 150e3}, {2.00, 2.005, 150e3}};
const std::vector<Sent> kFsk = {{0.60, 0.64, -350e3}, {1.50, 1.52, -350e3}, {2.40, 2.48, -350e3}};
constexpr double kSeconds = 3.0;

std::vector<float> Scene()
{
    Random random(3);
    Samples x(SampleAt(kSeconds));
    TarnEmitterSynthesis::AddNoise(x, 0, x.size(), random, kFloorPower);
    TarnEmitterSynthesis::AddTone(x, 0, x.size(), random, -200e3 / kRate, Amplitude(12.0));
    for (const Sent &p : kTones)
        TarnEmitterSynthesis::AddTone(x, SampleAt(p.start), SampleAt(p.end), random, p.hz / kRate, Amplitude(12.0));
    for (const Sent &p : kFsk)
        TarnEmitterSynthesis::AddFrequencyShiftKeyed(x, SampleAt(p.start), SampleAt(p.end), random, p.hz / kRate,
                                                     20e3 / kRate, Amplitude(10.0), 20);
    std::vector<float> values;
    values.reserve(2 * x.size());
    for (const std::complex<double> &s : x) {
        values.push_back(static_cast<float>(s.real()));
        values.push_back(static_cast<float>(s.imag()));
    }
    return values;
}

TarnStreamOpenRequest Request(TarnStream **stream)
{
    TarnStreamOpenRequest request{};
    request.size = sizeof request;
    request.datatype = "cf32_le";
    request.sampleRate = kRate;
    request.power = kPower;
    request.seconds = 0.5;
    request.flags = TARN_STREAM_EVENTS;
    request.stream = stream;
    return request;
}

struct Event {
    TarnPacketRecord packet;
    double seenAt;  // seconds of the stream pushed when it was given
};

// The packets given after each push of `piece` bytes, and once more at the end.
std::vector<Event> Events(TarnStream *stream, const std::vector<float> &values, std::size_t piece)
{
    std::vector<Event> events;
    const std::uint8_t *bytes = reinterpret_cast<const std::uint8_t *>(values.data());
    const std::size_t total = values.size() * sizeof(float);
    for (std::size_t at = 0; at < total;) {
        const std::size_t size = std::min(piece, total - at);
        EXPECT_EQ(TarnStreamPush(stream, bytes + at, size).code, TARN_OK);
        at += size;
        TarnStreamEventsResult result{};
        result.size = sizeof result;
        const TarnStatus status = TarnStreamEvents(stream, &result);
        EXPECT_EQ(status.code, TARN_OK) << status.message;
        EXPECT_EQ(result.lost, 0u);
        EXPECT_EQ(result.samples >> result.timePower << result.timePower, result.samples);
        for (int32_t k = 0; k < result.count; ++k) {
            events.push_back({result.packets[k], static_cast<double>(at / 8) / kRate});
            const TarnPacketRecord &p = result.packets[k];
            EXPECT_GE(p.pulseCount, 1);
            for (int32_t q = p.firstPulse; q < p.firstPulse + p.pulseCount; ++q) {
                EXPECT_GE(result.pulses[q].startSample, p.startSample);
                EXPECT_LE(result.pulses[q].startSample + result.pulses[q].sampleCount, p.endSample);
            }
        }
        freeBuffer(result.packets);
        freeBuffer(result.pulses);
    }
    return events;
}

double Tolerance(const Sent &p) { return std::max(1 * kMs, 0.02 * (p.end - p.start)); }

bool Matches(const TarnPacketRecord &f, const Sent &p)
{
    const double slack = 2 * kBinWidth, middle = p.hz + 0.5 * kRate;
    return f.lower <= middle + slack && f.upper >= middle - slack && std::abs(f.start - p.start) <= Tolerance(p) &&
           std::abs(f.end - p.end) <= Tolerance(p);
}

// Every packet once, in its band, with its times, given within a second of
// its end; the carrier never; a packet given once only; in pieces of any size.
TEST(StreamEvents, EveryPacketOnceSoonAfterItEnds)
{
    const std::vector<float> values = Scene();
    std::vector<Sent> sent = kTones;
    sent.insert(sent.end(), kFsk.begin(), kFsk.end());
    for (const std::size_t piece : {std::size_t(40007), std::size_t(1) << 20}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        TarnStream *stream = nullptr;
        const TarnStreamOpenRequest request = Request(&stream);
        ASSERT_EQ(TarnStreamOpen(&request).code, TARN_OK);
        const std::vector<Event> events = Events(stream, values, piece);
        EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);

        std::string found;
        for (const Event &e : events)
            found += " [" + std::to_string(e.packet.start) + ", " + std::to_string(e.packet.end) + "] at " +
                     std::to_string(e.packet.centre - 0.5 * kRate) + " Hz;";
        EXPECT_EQ(events.size(), sent.size()) << found;
        for (const Sent &p : sent) {
            const auto match = std::find_if(events.begin(), events.end(),
                                            [&](const Event &e) { return Matches(e.packet, p); });
            ASSERT_NE(match, events.end()) << "the packet of " << p.start << " to " << p.end << " s at " << p.hz
                                           << " Hz; found:" << found;
            EXPECT_LE(match->seenAt - p.end, piece > 100000 ? 1.2 : 1.0) << "given late: " << p.start;
            EXPECT_GT(match->seenAt, p.end);
            EXPECT_EQ(match->packet.startSample, std::llround(match->packet.start * kRate));
        }
        for (std::size_t k = 1; k < events.size(); ++k)
            EXPECT_GE(events[k].packet.end, events[k - 1].packet.start) << "out of order at " << k;
    }
}

// A stream of only noise gives nothing; a result before any push is empty.
TEST(StreamEvents, NoiseGivesNothing)
{
    Random random(9);
    Samples x(SampleAt(2.0));
    TarnEmitterSynthesis::AddNoise(x, 0, x.size(), random, kFloorPower);
    std::vector<float> values;
    for (const std::complex<double> &s : x) {
        values.push_back(static_cast<float>(s.real()));
        values.push_back(static_cast<float>(s.imag()));
    }
    TarnStream *stream = nullptr;
    const TarnStreamOpenRequest request = Request(&stream);
    ASSERT_EQ(TarnStreamOpen(&request).code, TARN_OK);
    TarnStreamEventsResult before{};
    before.size = sizeof before;
    ASSERT_EQ(TarnStreamEvents(stream, &before).code, TARN_OK);
    EXPECT_EQ(before.count, 0);
    EXPECT_EQ(before.packets, nullptr);
    EXPECT_EQ(before.samples, 0u);
    EXPECT_TRUE(Events(stream, values, 65536).empty());
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
}

// Samples that are not finite, or whose levels are not, fail no push: the
// packets after them, once they have left the running mean, are still found.
TEST(StreamEvents, LevelsThatAreNotFiniteFailNoPush)
{
    std::vector<float> values = Scene();
    // A frame all NaN (a gap), and one of infinite and NaN levels.
    values[2 * SampleAt(0.2)] = NAN;
    values[2 * SampleAt(0.25)] = INFINITY;
    TarnStream *stream = nullptr;
    const TarnStreamOpenRequest request = Request(&stream);
    ASSERT_EQ(TarnStreamOpen(&request).code, TARN_OK);
    const std::vector<Event> events = Events(stream, values, 65536);
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
    for (const Sent &p : kTones) {
        if (p.start < 1.0)
            continue;
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Event &e) { return Matches(e.packet, p); }))
            << "the packet at " << p.start << " s";
    }
}

// What TarnStreamOpen and TarnStreamEvents refuse; a request of the size
// before events opens a stream without them.
TEST(StreamEvents, Refusals)
{
    struct Case {
        const char *name;
        void (*change)(TarnStreamOpenRequest &);
        const char *message;
    };
    const Case cases[] = {
        {"unknown flag", [](TarnStreamOpenRequest &r) { r.flags = 0x2; }, "unknown flags"},
        {"time power above power", [](TarnStreamOpenRequest &r) { r.timePower = kPower + 1; }, "time power"},
        {"time power below 2", [](TarnStreamOpenRequest &r) { r.timePower = 1; }, "time power"},
        {"negative gap", [](TarnStreamOpenRequest &r) { r.gapSeconds = -1.0; }, "gap"},
        {"too few levels", [](TarnStreamOpenRequest &r) { r.power = 4; }, "at least 32 levels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TarnStream *stream = nullptr;
        TarnStreamOpenRequest request = Request(&stream);
        c.change(request);
        const TarnStatus status = TarnStreamOpen(&request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(std::string(status.message).find(c.message), std::string::npos) << status.message;
        EXPECT_EQ(stream, nullptr);
    }

    TarnStream *stream = nullptr;
    TarnStreamOpenRequest older = Request(&stream);
    older.size = offsetof(TarnStreamOpenRequest, flags);
    ASSERT_EQ(TarnStreamOpen(&older).code, TARN_OK);
    TarnStreamEventsResult result{};
    result.size = sizeof result;
    TarnStatus status = TarnStreamEvents(stream, &result);
    EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_NE(std::string(status.message).find("without TARN_STREAM_EVENTS"), std::string::npos) << status.message;
    result.size = sizeof result - 1;
    EXPECT_EQ(TarnStreamEvents(stream, &result).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TarnStreamEvents(stream, nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TarnStreamClose(stream).code, TARN_OK);
    result.size = sizeof result;
    EXPECT_EQ(TarnStreamEvents(stream, &result).code, TARN_ERROR_INVALID_ARGUMENT) << "a closed handle";
}

} // namespace
