#pragma once

#include <QString>

class QFontMetrics;

// Frequency ticks at round values: the unit (Hz, kHz, MHz or GHz) chosen by
// the shown span, ticks 1, 2 or 5 times a power of ten of Hz apart and far
// enough apart for their labels, negative frequencies (offsets from a
// baseband centre) labelled with their sign.
class TarnFrequencyScale
{
public:
    // Ticks over [low, high] (Hz, either sign) drawn across pixels pixels,
    // their labels at least kLabelGap pixels apart in metrics' font and
    // ticks at least kMinimumSpacing pixels apart. A range that is not finite
    // or not increasing, or no pixels, gives a scale without ticks.
    TarnFrequencyScale(double low, double high, int pixels, const QFontMetrics &metrics);
    // The unit of a span only; Text then resolves resolution Hz.
    TarnFrequencyScale(double span, double resolution);

    bool HasTicks() const { return step > 0.0; }
    // Hz between ticks: 1, 2 or 5 times a power of ten.
    double Step() const { return step; }
    // The first tick at or above low.
    double FirstTick(double low) const;
    const QString &Unit() const { return unit; }
    // Hz per unit: 1, 1e3, 1e6 or 1e9.
    double Divisor() const { return divisor; }
    int Decimals() const { return decimals; }
    // The number in the unit, with the scale's decimals; never "-0".
    QString Text(double hertz) const;
    // Text and the unit: "433.92 MHz".
    QString TextWithUnit(double hertz) const;

    static constexpr int kMinimumSpacing = 50;
    static constexpr int kLabelGap = 14;

private:
    void ChooseUnit(double span);
    void SetResolution(double resolution);

    double step = 0.0;
    double divisor = 1.0;
    int decimals = 0;
    QString unit;
};
