// The packet finder on power series of known pulses: the gap that the
// pauses' two groups give, pulses joined into packets, noise and a steady
// signal giving none; the same packets from parallel and concurrent calls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "dsp/detect/TarnPacketFinder.h"
#include "tests/dsp/TarnTestThreads.h"

namespace {

constexpr double kMs = 1e-3;

// Pauses and pulse lengths in ms; the gap expected in ms (0: none splits).
struct GapCase {
    const char *name;
    std::vector<double> gaps;
    std::vector<double> pulses;
    double expected;
};

TEST(PacketFinderGap, TheRecordingsOwnPausesGiveTheGap)
{
    const std::vector<GapCase> cases = {
        // Symbols' pauses of 0.5-3.8 ms, 31.7 ms between messages: across the jump.
        {"ook_messages", {0.5, 1.2, 3.6, 3.8, 1.1, 3.7, 31.7, 31.6, 3.8, 1.2, 31.7}, {0.5, 1.0, 0.5}, std::sqrt(3.8 * 31.6)},
        // Two groups of as many pauses: both between packets.
        {"two_kinds_of_packet_gaps", {25.3, 26.0, 27.3, 125.1, 237.6, 279.4}, {18, 20, 1000, 18}, 1.0},
        // One group of long pauses: all between packets.
        {"fsk_packets", {9.2, 12.4, 13.1, 17.7, 20.7, 36.6, 71.5, 127.5}, {24, 11, 30, 24}, 1.0},
        // One group of short pauses between long pulses: FSK packets close together.
        {"close_fsk_packets", {1.2, 1.3, 1.2, 1.4}, {10, 10, 10, 10, 10}, 1.0},
        // One group of short pauses between pulses as short: one message.
        {"one_message", {1.2, 2.4, 1.3, 2.6, 1.1, 2.5}, {1.0, 2.0, 1.0, 2.0}, 0.0},
        // Pauses below the shortest gap do not count; nothing else: the shortest.
        {"too_few", {0.3, 0.5, 2.0}, {1.0}, 1.0},
    };
    for (const GapCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> gaps, pulses;
        for (double g : c.gaps)
            gaps.push_back(g * kMs);
        for (double p : c.pulses)
            pulses.push_back(p * kMs);
        const double gap = TarnPacketFinder::DefaultGap(gaps, pulses, 1 * kMs);
        if (c.expected == 0.0) {
            double longest = 0.0;
            for (double g : gaps)
                longest = std::max(longest, g);
            EXPECT_GT(gap, longest);
        } else {
            EXPECT_NEAR(gap, c.expected * kMs, 1e-9);
        }
    }
}

// A band's series: noise of `bins` summed bins (a Gamma variable of bins / 2
// degrees) in frames of 0.25 ms, and pulses `db` above it.
struct Series {
    std::vector<float> levels;
    double frame = 0.25 * kMs;
    double bins = 8.0;

    Series(double seconds, unsigned seed)
    {
        std::mt19937 random(seed);
        std::gamma_distribution<double> noise(bins / 2.0, 1.0);
        for (double t = 0; t < seconds; t += frame)
            levels.push_back(static_cast<float>(10.0 * std::log10(noise(random))));
    }

    void Pulse(double start, double end, double db)
    {
        for (std::size_t t = static_cast<std::size_t>(std::lround(start / frame));
             t < static_cast<std::size_t>(std::lround(end / frame)) && t < levels.size(); ++t)
            levels[t] = static_cast<float>(10.0 * std::log10(std::pow(10.0, levels[t] / 10.0) + bins / 2.0 * std::pow(10.0, db / 10.0)));
    }

    std::vector<TarnPacket> Find(const TarnParallelChunks::ParallelFor &parallel = {}) const
    {
        TarnPacketFinder::Options options;
        options.frameSeconds = frame;
        options.parallel = parallel;
        return TarnPacketFinder::Find(levels, bins, options);
    }
};

TEST(PacketFinder, PulsesCloserThanTheGapAreOnePacket)
{
    Series series(0.5, 1);
    // Two messages of five 2 ms pulses with 2 ms pauses, 50 ms apart.
    for (double message : {0.100, 0.160})
        for (int k = 0; k < 5; ++k)
            series.Pulse(message + 0.004 * k, message + 0.004 * k + 0.002, 20.0);
    const std::vector<TarnPacket> packets = series.Find();
    ASSERT_EQ(packets.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const double start = k == 0 ? 0.100 : 0.160;
        EXPECT_NEAR(packets[k].first * series.frame, start, 0.5 * kMs);
        EXPECT_NEAR(packets[k].end * series.frame, start + 0.018, 0.5 * kMs);
        EXPECT_EQ(packets[k].pulses.size(), 5u);
        EXPECT_GT(packets[k].peakLevel - packets[k].floorLevel, 15.0);
    }
}

TEST(PacketFinder, NoiseAndASteadySignalGiveNone)
{
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        EXPECT_TRUE(Series(2.0, seed).Find().empty());
        Series steady(2.0, seed + 100);
        steady.Pulse(0.0, 2.0, 12.0);
        EXPECT_TRUE(steady.Find().empty());
    }
}

TEST(PacketFinder, SilenceIsNeitherSignalNorFloor)
{
    Series series(0.4, 3);
    series.Pulse(0.100, 0.130, 20.0);
    // Zero padding after the packet: NaN frames.
    for (std::size_t t = static_cast<std::size_t>(0.2 / series.frame); t < series.levels.size(); ++t)
        series.levels[t] = NAN;
    const std::vector<TarnPacket> packets = series.Find();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_NEAR(packets[0].first * series.frame, 0.100, 0.5 * kMs);
    EXPECT_NEAR(packets[0].end * series.frame, 0.130, 0.5 * kMs);
}

bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Bit for bit, pulses too.
void ExpectSamePackets(const std::vector<TarnPacket> &got, const std::vector<TarnPacket> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        const TarnPacket &a = got[k], &b = want[k];
        EXPECT_TRUE(a.first == b.first && a.end == b.end && Same(a.start, b.start) && Same(a.stop, b.stop) &&
                    Same(a.peakLevel, b.peakLevel) && Same(a.meanLevel, b.meanLevel) &&
                    Same(a.floorLevel, b.floorLevel))
            << "packet " << k;
        ASSERT_EQ(a.pulses.size(), b.pulses.size()) << "packet " << k;
        for (std::size_t p = 0; p < a.pulses.size(); ++p)
            EXPECT_TRUE(a.pulses[p].first == b.pulses[p].first && a.pulses[p].end == b.pulses[p].end &&
                        Same(a.pulses[p].start, b.pulses[p].start) && Same(a.pulses[p].stop, b.pulses[p].stop))
                << "packet " << k << " pulse " << p;
    }
}

// Series long enough for several chunks, strong (unsmoothed), weak
// (smoothed) and with silence, found at once on several threads, each with
// its frames' work in parallel, twice (the second time on buffers an earlier
// call left): what one call on its own finds.
TEST(PacketFinder, ParallelAndConcurrentCallsFindWhatOneCallFinds)
{
    std::vector<Series> all;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        Series series(12.0 + seed, seed);
        const double db = seed % 2 == 0 ? 60.0 : 10.0;
        for (double at = 0.05 * seed; at + 0.02 < 11.0; at += 0.137)
            series.Pulse(at, at + 0.004 + 0.002 * (seed % 3), db);
        if (seed % 3 == 0)
            for (std::size_t t = series.levels.size() / 2; t < series.levels.size() / 2 + 5000; ++t)
                series.levels[t] = NAN;
        all.push_back(series);
    }
    std::vector<std::vector<TarnPacket>> alone;
    for (const Series &series : all) {
        alone.push_back(series.Find());
        ASSERT_FALSE(alone.back().empty()) << alone.size() - 1;
    }
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<TarnPacket>> found(all.size());
        TarnTestThreads::Run(all.size(), [&](std::size_t i) { found[i] = all[i].Find(TarnTestThreads::Run); });
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectSamePackets(found[i], alone[i]);
        }
    }
}

} // namespace
