#pragma once

#include <QString>

// Level ticks at round values: 1, 2 or 5 times a power of ten dB apart (1 dB
// at the least), at the multiples of that step, at least kMinimumSpacing
// pixels apart. The level axis and the plot's grid lines share it, so that
// both mark the same levels.
class TarnLevelScale
{
public:
    // Ticks over [low, high] dB drawn along pixels pixels. A range that is
    // not finite or not increasing, or no pixels, gives a scale without ticks.
    TarnLevelScale(double low, double high, int pixels);

    bool HasTicks() const { return step > 0.0; }
    // dB between ticks.
    double Step() const { return step; }
    // The lowest multiple of the step at or above the range's low end.
    double FirstTick() const { return first; }
    // A tick's label: the whole number of dB, never "-0".
    static QString Text(double level);

    static constexpr int kMinimumSpacing = 30;

private:
    double step = 0.0;
    double first = 0.0;
};
