// Packets synthesised in time over a white Gaussian floor, handed to
// TarnFindBursts as a recording in memory: every packet found once, its start
// and end within max(1 ms, 2 % of its length), in a band that covers it, and
// nothing found that was not sent as a packet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnEmitterSynthesis.h"

namespace {

using TarnEmitterSynthesis::Random;
using TarnEmitterSynthesis::Samples;

constexpr double kRate = 1e6;         // samples per second
constexpr int kPower = 12;            // the averaged spectrum's frames: 4.096 ms
constexpr int kFrame = 1 << kPower;
constexpr double kBinWidth = kRate / kFrame;
constexpr double kFloorPower = 1e-4;  // per sample: -40 dB of full scale
constexpr double kMs = 1e-3;
constexpr uint32_t kSeed = 1;

// Adds an emission to samples [first, end).
using Emission = std::function<void(Samples &, std::size_t, std::size_t, Random &)>;

std::size_t SampleAt(double seconds) { return static_cast<std::size_t>(std::llround(seconds * kRate)); }
double Cycles(double hz) { return hz / kRate; }
// The envelope's amplitude for a power per sample db above the floor's.
double Amplitude(double db) { return std::sqrt(kFloorPower * std::pow(10.0, db / 10.0)); }

// What was sent as a packet: its times, its band in Hz from the centre, and
// the pulses it holds (0: not counted).
struct Packet {
    double start, end;
    double lower, upper;
    int pulses = 0;
};

struct Scene {
    const char *name;
    double seconds;
    std::vector<Packet> packets;
    std::function<void(Samples &, Random &)> emit;  // the packets and whatever else is on the air
};

void PrintTo(const Scene &scene, std::ostream *out) { *out << scene.name; }

// Builds a scene packet by packet.
class SceneBuilder
{
public:
    SceneBuilder(const char *name, double seconds) { m_scene.name = name, m_scene.seconds = seconds; }

    // A packet of one emission over [start, end) seconds, in the band [lower, upper] Hz.
    SceneBuilder &Add(double start, double end, double lower, double upper, Emission emission, int pulses = 0)
    {
        m_scene.packets.push_back({start, end, lower, upper, pulses});
        return Also(start, end, std::move(emission));
    }

    // An emission that is no packet of its own.
    SceneBuilder &Also(double start, double end, Emission emission)
    {
        m_emissions.push_back([=](Samples &x, Random &random) { emission(x, SampleAt(start), SampleAt(end), random); });
        return *this;
    }

    Scene Build() const
    {
        Scene scene = m_scene;
        const std::vector<std::function<void(Samples &, Random &)>> emissions = m_emissions;
        scene.emit = [emissions](Samples &x, Random &random) {
            for (const auto &emit : emissions)
                emit(x, random);
        };
        return scene;
    }

private:
    Scene m_scene;
    std::vector<std::function<void(Samples &, Random &)>> m_emissions;
};

// Emissions at a frequency in Hz from the centre, db above the floor.
Emission Tone(double hz, double db)
{
    return [=](Samples &x, std::size_t first, std::size_t end, Random &random) {
        TarnEmitterSynthesis::AddTone(x, first, end, random, Cycles(hz), Amplitude(db));
    };
}

Emission Fsk(double hz, double deviation, double db, int bitSamples)
{
    return [=](Samples &x, std::size_t first, std::size_t end, Random &random) {
        TarnEmitterSynthesis::AddFrequencyShiftKeyed(x, first, end, random, Cycles(hz), Cycles(deviation),
                                                     Amplitude(db), bitSamples);
    };
}

Emission Gfsk(double hz, double deviation, double db, int bitSamples, double bt)
{
    return [=](Samples &x, std::size_t first, std::size_t end, Random &random) {
        TarnEmitterSynthesis::AddGaussianFsk(x, first, end, random, Cycles(hz), Cycles(deviation), Amplitude(db),
                                             bitSamples, bt);
    };
}

// Sweeps over [from, to] Hz, one every period samples.
Emission Chirps(double from, double to, int period, double db)
{
    return [=](Samples &x, std::size_t first, std::size_t end, Random &random) {
        TarnEmitterSynthesis::AddChirp(x, first, end, random, Cycles(from), Cycles(to), period, Amplitude(db));
    };
}

// Noise over the whole span, db above the floor: the click of a switching amplifier.
Emission Click(double db)
{
    return [=](Samples &x, std::size_t first, std::size_t end, Random &random) {
        TarnEmitterSynthesis::AddNoise(x, first, end, random, kFloorPower * std::pow(10.0, db / 10.0));
    };
}

// The receiver's gain raised by db over whatever was added before it.
Emission Gain(double db)
{
    return [=](Samples &x, std::size_t first, std::size_t end, Random &) {
        const double factor = std::pow(10.0, db / 20.0);
        for (std::size_t n = first; n < end && n < x.size(); ++n)
            x[n] *= factor;
    };
}

// A 2-FSK packet's band: the tones and half the bit rate beyond them.
SceneBuilder &AddFsk(SceneBuilder &b, double start, double end, double hz, double deviation, double db, int bitSamples)
{
    const double half = deviation + 0.5 * kRate / bitSamples;
    return b.Add(start, end, hz - half, hz + half, Fsk(hz, deviation, db, bitSamples));
}

Scene GfskPackets()
{
    SceneBuilder b("gfsk_packets", 0.25);
    // 100 kbit/s, 25 kHz deviation, BT 0.5: 15 ms packets every 40 ms.
    for (int k = 0; k < 5; ++k) {
        const double start = 0.02 + 0.04 * k;
        b.Add(start, start + 15 * kMs, 100e3, 200e3, Gfsk(150e3, 25e3, 10.0, 10, 0.5));
    }
    return b.Build();
}

Scene TdmaSlots()
{
    SceneBuilder b("tdma_slots_on_two_frequencies", 0.2);
    // Slots of 5 ms in a frame of 20 ms, GMSK at 50 kbit/s: one carrier in
    // slot 0, the other in slot 2.
    for (int k = 0; k < 8; ++k) {
        const double frame = 0.02 + 0.02 * k;
        b.Add(frame, frame + 5 * kMs, -240e3, -160e3, Gfsk(-200e3, 12.5e3, 8.0, 20, 0.3));
        b.Add(frame + 10 * kMs, frame + 15 * kMs, 10e3, 90e3, Gfsk(50e3, 12.5e3, 8.0, 20, 0.3));
    }
    return b.Build();
}

Scene ShortPacket()
{
    SceneBuilder b("packet_of_three_frames", 0.5);
    const double length = 3.0 * kFrame / kRate;
    return AddFsk(b, 0.2, 0.2 + length, -100e3, 20e3, 10.0, 20).Build();
}

Scene ClosePackets()
{
    SceneBuilder b("packets_1ms_apart", 0.2);
    for (int k = 0; k < 6; ++k) {
        const double start = 0.05 + 9 * kMs * k;
        b.Add(start, start + 8 * kMs, 250e3, 350e3, Gfsk(300e3, 25e3, 10.0, 10, 0.5));
    }
    return b.Build();
}

Scene OverlappingPackets()
{
    SceneBuilder b("overlapping_at_other_frequencies", 0.3);
    AddFsk(b, 0.02, 0.12, -250e3, 20e3, 10.0, 20);
    AddFsk(b, 0.20, 0.26, -250e3, 20e3, 10.0, 20);
    b.Add(0.06, 0.18, 50e3, 150e3, Gfsk(100e3, 25e3, 9.0, 10, 0.5));
    b.Add(0.10, 0.14, 345e3, 355e3, Tone(350e3, 8.0));
    return b.Build();
}

Scene PacketWithinALongerOne()
{
    SceneBuilder b("wide_packet_within_a_narrow_ones_time", 0.25);
    // A carrier of 150 ms and, 500 kHz from it, a GFSK packet of 30 ms with a quarter of its power per
    // sample, spread over ten times its width.
    b.Add(0.05, 0.20, 295e3, 305e3, Tone(300e3, 16.0));
    b.Add(0.10, 0.13, -250e3, -150e3, Gfsk(-200e3, 25e3, 10.0, 10, 0.5));
    return b.Build();
}

Scene LoneFskPacket()
{
    SceneBuilder b("lone_fsk_packet", 0.25);
    return AddFsk(b, 0.10, 0.13, -200e3, 20e3, 10.0, 20).Build();
}

Scene ChirpPackets()
{
    SceneBuilder b("chirp_packets", 0.25);
    // Up-chirps over 100 kHz, one per millisecond: 32 ms packets every 50 ms.
    for (int k = 0; k < 4; ++k) {
        const double start = 0.03 + 0.05 * k;
        b.Add(start, start + 32 * kMs, -350e3, -250e3, Chirps(-350e3, -250e3, 1000, 10.0));
    }
    return b.Build();
}

Scene OokTrains()
{
    SceneBuilder b("ook_trains", 0.35);
    // Pulses of 1 or 2.5 ms with 2 ms gaps, twelve to a packet, 30 ms between packets.
    const bool wide[12] = {true, false, false, true, true, false, true, false, false, false, true, true};
    double t = 0.02;
    for (int k = 0; k < 4; ++k) {
        const double start = t;
        for (int p = 0; p < 12; ++p) {
            const double width = (wide[(p + k) % 12] ? 2.5 : 1.0) * kMs;
            b.Also(t, t + width, Tone(200e3, 10.0));
            t += width + (p < 11 ? 2 * kMs : 0.0);
        }
        // The pulses were added above; the packet itself adds nothing.
        b.Add(start, t, 195e3, 205e3, [](Samples &, std::size_t, std::size_t, Random &) {}, 12);
        t += 30 * kMs;
    }
    return b.Build();
}

Scene SwitchingSplatter()
{
    SceneBuilder b("switching_splatter", 0.2);
    // 25 ms packets keyed hard on and off, a 50 us click over the whole span
    // 30 dB up at each switching moment.
    for (int k = 0; k < 3; ++k) {
        const double start = 0.03 + 0.06 * k, end = start + 25 * kMs;
        AddFsk(b, start, end, -150e3, 20e3, 10.0, 20);
        b.Also(start, start + 50e-6, Click(30.0));
        b.Also(end - 50e-6, end, Click(30.0));
    }
    return b.Build();
}

Scene CarrierBesidePackets()
{
    SceneBuilder b("steady_carrier_beside_packets", 0.25);
    b.Also(0.0, 0.25, Tone(-50e3, 10.0));
    for (int k = 0; k < 4; ++k) {
        const double start = 0.02 + 0.05 * k;
        AddFsk(b, start, start + 20 * kMs, 250e3, 20e3, 10.0, 20);
    }
    return b.Build();
}

Scene ClicksBetweenPackets()
{
    SceneBuilder b("clicks_between_packets", 0.25);
    // FSK packets on two frequencies, a 1.5 ms click over the whole span
    // 12 dB up between them: a moment of the receiver's, in every band.
    for (int k = 0; k < 3; ++k) {
        const double start = 0.02 + 0.08 * k;
        AddFsk(b, start, start + 20 * kMs, -200e3, 20e3, 10.0, 20);
        AddFsk(b, start + 25 * kMs, start + 45 * kMs, 200e3, 20e3, 10.0, 20);
        b.Also(start + 60 * kMs, start + 61.5 * kMs, Click(12.0));
    }
    return b.Build();
}

Scene GainStep()
{
    SceneBuilder b("receiver_gain_step", 0.3);
    // The receiver's gain 10 dB higher, floor and all, until it settles at
    // 100 ms; then a strong and a weak transmitter's packets.
    for (int k = 0; k < 3; ++k) {
        const double start = 0.11 + 0.06 * k;
        AddFsk(b, start, start + 20 * kMs, -200e3, 20e3, 25.0, 20);
        AddFsk(b, start + 25 * kMs, start + 45 * kMs, 200e3, 20e3, 10.0, 20);
    }
    b.Also(0.0, 0.1, Gain(10.0));
    return b.Build();
}

Scene NoiseOnly() { return SceneBuilder("noise_only", 0.5).Build(); }

struct Found {
    std::vector<TarnPacketRecord> packets;
    std::vector<TarnPulseRecord> pulses;
};

// The packets TarnFindBursts finds in the scene's samples, as cf32_le in memory.
Found FindPackets(const Scene &scene)
{
    Random random(kSeed);
    Samples x(SampleAt(scene.seconds));
    TarnEmitterSynthesis::AddNoise(x, 0, x.size(), random, kFloorPower);
    scene.emit(x, random);
    std::vector<float> values;
    values.reserve(2 * x.size());
    for (const std::complex<double> &s : x) {
        values.push_back(static_cast<float>(s.real()));
        values.push_back(static_cast<float>(s.imag()));
    }

    TarnSpectrumRequest recording{};
    recording.size = sizeof recording;
    recording.samples = values.data();
    recording.sampleBytes = values.size() * sizeof(float);
    recording.datatype = "cf32_le";
    recording.power = kPower;
    recording.frameCount = -1;
    Found found;
    found.packets.resize(256);
    found.pulses.resize(4096);
    int32_t packetCount = 0, pulseCount = 0;
    TarnFindBurstsRequest request{};
    request.size = sizeof request;
    request.recording = &recording;
    request.sampleRate = kRate;
    request.binWidth = kBinWidth;
    request.packets = found.packets.data();
    request.capacity = static_cast<int32_t>(found.packets.size());
    request.burstCount = &packetCount;
    request.pulses = found.pulses.data();
    request.pulseCapacity = static_cast<int32_t>(found.pulses.size());
    request.pulseCount = &pulseCount;
    const TarnStatus status = TarnFindBursts(&request);
    EXPECT_EQ(status.code, TARN_OK) << status.message;
    found.packets.resize(status.code == TARN_OK ? static_cast<std::size_t>(packetCount) : 0);
    found.pulses.resize(status.code == TARN_OK ? static_cast<std::size_t>(pulseCount) : 0);
    return found;
}

double Tolerance(const Packet &p) { return std::max(1 * kMs, 0.02 * (p.end - p.start)); }

// Hz from the centre of a found packet's edges, which count from the spectrum's first value.
double FromCentre(double hz) { return hz - 0.5 * kRate; }

// A found packet is the one sent when its band holds the middle of the one sent and its times are right.
bool Matches(const TarnPacketRecord &f, const Packet &p)
{
    const double middle = 0.5 * (p.lower + p.upper), slack = 2 * kBinWidth;
    return FromCentre(f.lower) <= middle + slack && FromCentre(f.upper) >= middle - slack &&
           std::abs(f.start - p.start) <= Tolerance(p) && std::abs(f.end - p.end) <= Tolerance(p);
}

std::string Describe(const Found &found)
{
    std::string text = std::to_string(found.packets.size()) + " packets found:";
    char line[256];
    for (const TarnPacketRecord &f : found.packets) {
        std::snprintf(line, sizeof line, "\n  %.4f to %.4f s (%.2f ms), %.0f to %.0f Hz, %d pulses, %.1f dB peak",
                      f.start, f.end, (f.end - f.start) / kMs, FromCentre(f.lower), FromCentre(f.upper),
                      f.pulseCount, f.peakAboveFloor);
        text += line;
    }
    return text;
}

class BurstScenes : public ::testing::TestWithParam<Scene>
{
};

TEST_P(BurstScenes, FindsEveryPacketOnceWithItsTimes)
{
    const Scene &scene = GetParam();
    const Found found = FindPackets(scene);
    SCOPED_TRACE(Describe(found));
    for (const Packet &p : scene.packets) {
        int matches = 0;
        for (const TarnPacketRecord &f : found.packets)
            if (Matches(f, p)) {
                ++matches;
                if (p.pulses > 0) {
                    EXPECT_EQ(f.pulseCount, p.pulses) << "pulses of the packet at " << p.start << " s";
                }
            }
        EXPECT_EQ(matches, 1) << "the packet of " << p.start << " to " << p.end << " s at " << p.lower << " to "
                              << p.upper << " Hz, within " << Tolerance(p) / kMs << " ms";
    }
    for (const TarnPacketRecord &f : found.packets) {
        const bool sent = std::any_of(scene.packets.begin(), scene.packets.end(),
                                      [&](const Packet &p) { return Matches(f, p); });
        EXPECT_TRUE(sent) << "a false packet of " << f.start << " to " << f.end << " s";
    }
}

std::string SceneName(const ::testing::TestParamInfo<Scene> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scenes, BurstScenes,
                         ::testing::Values(GfskPackets(), TdmaSlots(), ShortPacket(), ClosePackets(),
                                           OverlappingPackets(), PacketWithinALongerOne(), ChirpPackets(), OokTrains(),
                                           SwitchingSplatter(), CarrierBesidePackets(), ClicksBetweenPackets(),
                                           GainStep(), LoneFskPacket(), NoiseOnly()),
                         SceneName);

} // namespace
