#pragma once

#include <QRgb>

// The perceptually uniform viridis colour map (its published 256-entry table)
// and the mapping of dB levels onto it for a level range [low, high].
class TarnColorMap
{
public:
    static constexpr int kSize = 256;

    // Entry index of the table, clamped to [0, kSize - 1].
    static QRgb Entry(int index);

    // A range with low >= high, or a bound that is not finite, maps every
    // finite level to the middle entry.
    TarnColorMap(double low, double high, QRgb nanColour);

    double Low() const { return low; }
    double High() const { return high; }
    // Levels below the range take the first entry, above it the last (±∞
    // included); NaN takes the NaN colour.
    QRgb Map(float level) const;
    int Index(float level) const;
    // Maps count levels into out (opaque colours).
    void MapRow(const float *levels, int count, QRgb *out) const;

private:
    double low;
    double high;
    float offset = 0.0f;
    float scale = 0.0f;
    bool usable = false;
    QRgb nanColour;
};
