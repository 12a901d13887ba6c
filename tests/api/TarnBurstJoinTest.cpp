// The joining of the bands' packets into bursts on packets made by hand:
// a copy or a piece left out when it lies within the other packet's own
// tolerance (not just its own), pieces keyed together joined, and many
// packets in time, each compared with those around it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/TarnRecordingBursts.h"

namespace {

using Envelope = TarnRecordingBursts::Envelope;

constexpr double kFrame = 0.25e-3; // seconds: a tolerance of 1 ms is 4 frames, of 2 % a fiftieth

// A packet of one pulse, peak dB over a floor of 0.
TarnPacket Packet(std::int64_t first, std::int64_t end, double peak)
{
    TarnPacket packet;
    packet.first = first;
    packet.end = end;
    packet.start = static_cast<double>(first);
    packet.stop = static_cast<double>(end);
    packet.peakLevel = peak;
    packet.meanLevel = peak - 1.0;
    TarnPulse pulse;
    pulse.first = first;
    pulse.end = end;
    pulse.start = packet.start;
    pulse.stop = packet.stop;
    packet.pulses.push_back(pulse);
    return packet;
}

Envelope Band(double lower, double upper)
{
    Envelope envelope;
    envelope.lower = lower;
    envelope.upper = upper;
    envelope.centre = (lower + upper) / 2.0;
    return envelope;
}

// Bands 0 and 1 touch, 2 lies beside them (a neighbour, not touching), 3 far away.
const std::vector<Envelope> kBands = {Band(100, 110), Band(110, 120), Band(125, 135), Band(1000, 1010)};

struct JoinCase {
    const char *name;
    std::vector<std::vector<TarnPacket>> packets; // per band of kBands
    // Each burst's first frame and bands, in order.
    std::vector<std::pair<std::int64_t, std::vector<std::size_t>>> expected;
};

std::vector<JoinCase> Cases()
{
    std::vector<JoinCase> cases;
    // A far weaker packet beside a long one starting 70 frames before it:
    // beyond its own tolerance (4 frames), within the long one's (80).
    cases.push_back({"piece_within_the_longer_ones_tolerance",
                     {{Packet(1000, 5000, 40.0)}, {Packet(930, 1100, 20.0)}, {}, {}},
                     {{1000, {0}}}});
    // 90 frames before it: beyond both.
    cases.push_back({"piece_beyond_both_tolerances",
                     {{Packet(1000, 5000, 40.0)}, {Packet(910, 1100, 20.0)}, {}, {}},
                     {{910, {1}}, {1000, {0}}}});
    // Keyed together within the longer one's tolerance: one burst of both.
    cases.push_back({"pieces_keyed_together",
                     {{Packet(1000, 5000, 30.0)}, {}, {Packet(1060, 4950, 29.0)}, {}},
                     {{1000, {0, 2}}}});
    // A weaker copy far away starting and ending with it: left out.
    cases.push_back({"copy_far_away",
                     {{Packet(1000, 1400, 40.0)}, {}, {}, {Packet(1003, 1398, 30.0)}},
                     {{1000, {0}}}});
    // Many packets: every other one of band 0's keyed with one of band 2's,
    // every third with a weaker copy far away.
    JoinCase many{"many_packets_in_time", {{}, {}, {}, {}}, {}};
    for (std::int64_t k = 0; k < 300; ++k) {
        const std::int64_t first = 100 * k;
        many.packets[0].push_back(Packet(first, first + 30, 30.0));
        if (k % 2 == 0)
            many.packets[2].push_back(Packet(first + 2, first + 31, 29.0));
        if (k % 3 == 0)
            many.packets[3].push_back(Packet(first + 1, first + 29, 20.0));
        many.expected.push_back({first, k % 2 == 0 ? std::vector<std::size_t>{0, 2} : std::vector<std::size_t>{0}});
    }
    cases.push_back(many);
    return cases;
}

TEST(BurstJoin, CopiesAndPiecesByTheirTimesAndTolerances)
{
    for (const JoinCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<TarnRecordingBursts::Burst> bursts = TarnRecordingBursts::Join(kBands, c.packets, kFrame);
        ASSERT_EQ(bursts.size(), c.expected.size());
        for (std::size_t k = 0; k < bursts.size(); ++k) {
            EXPECT_EQ(bursts[k].packet.first, c.expected[k].first) << "burst " << k;
            EXPECT_EQ(bursts[k].bands, c.expected[k].second) << "burst " << k;
        }
    }
}

} // namespace
