// --power auto: the finest resolution that still averages enough frames, and
// for a recording too short for them the most frames a usable spectrum leaves.

#include <gtest/gtest.h>

#include "tools/SignalFinder.h"

namespace {

TEST(SignalFinderTest, AutoPowerKeepsTheWholeOfAShortRecording)
{
    struct Case {
        int64_t samples;
        bool isComplex;
        int64_t minFrames;
        int power;
    };
    const Case cases[] = {
        {1 << 20, true, 32, 15},   // 32 frames of 32768
        {15000, true, 32, 8},      // 58 frames of 256
        {15000, true, 512, 6},     // too short for 512 frames: 234 of 64, not one of 8192
        {15000, false, 512, 7},    // real: 64 levels take 128 samples
        {100, true, 32, 6},        // one frame of 64
        {50, true, 32, 5},         // shorter than 64 levels: the largest whole frame
        {3, true, 32, 2},          // not even that: the smallest power
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignalFinder::autoPower(c.samples, c.isComplex, c.minFrames), c.power)
            << c.samples << (c.isComplex ? " complex" : " real") << " samples, " << c.minFrames << " frames";
}

} // namespace
