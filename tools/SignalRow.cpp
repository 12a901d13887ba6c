/*
 * Converts a detector's record, given as distances in Hz from position 0, to radio frequencies and
 * formats the result as a table line, a CSV line or a JSON object. The three forms keep the same
 * field order, and each header must stay in step with its line function. They differ in precision:
 * the table rounds most, CSV keeps three decimals and JSON takes the doubles unrounded.
 */
#include "tools/SignalRow.h"

#include "tools/SpectrumAxis.h"

#include <algorithm>

namespace {

// Frequencies up to hundreds of GHz with a decimal fit these widths.
constexpr int kFrequencyWidth = 15;
// The heading "Level (dB)" is exactly this wide; a smaller value would push it out of line with
// the numbers.
constexpr int kLevelWidth = 10;

} // namespace

SignalRow SignalRow::fromRecord(const TarnSignalRecord &record, const SpectrumAxis &axis)
{
    // On a real axis with 1 Hz bins, 1024-sample frames and centre 0, a record at 100 Hz, 20 Hz
    // wide, gives first = 421 and last = 401, hence the min and max below.
    const double first = axis.frequencyAt(record.centre - record.bandwidth * 0.5);
    const double last = axis.frequencyAt(record.centre + record.bandwidth * 0.5);
    SignalRow row;
    row.centre = axis.frequencyAt(record.centre);
    row.lower = std::min(first, last);
    row.upper = std::max(first, last);
    // A width is a difference of offsets, so it needs no mapping through the axis.
    row.bandwidth = record.bandwidth;
    row.level = record.level;
    return row;
}

QString SignalRow::tableHeader()
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QStringLiteral("Centre (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Lower (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Upper (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Bandwidth (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Level (dB)"), kLevelWidth);
}

QString SignalRow::tableLine() const
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(centre, kFrequencyWidth, 'f', 1)
        .arg(lower, kFrequencyWidth, 'f', 1)
        .arg(upper, kFrequencyWidth, 'f', 1)
        .arg(bandwidth, kFrequencyWidth, 'f', 1)
        .arg(level, kLevelWidth, 'f', 2);
}

QString SignalRow::csvHeader()
{
    return QStringLiteral("centre_hz,lower_hz,upper_hz,bandwidth_hz,level_db");
}

QString SignalRow::csvLine() const
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(centre, 0, 'f', 3)
        .arg(lower, 0, 'f', 3)
        .arg(upper, 0, 'f', 3)
        .arg(bandwidth, 0, 'f', 3)
        .arg(level, 0, 'f', 3);
}

QJsonObject SignalRow::toJson() const
{
    return QJsonObject{{QStringLiteral("centre_hz"), centre},
                       {QStringLiteral("lower_hz"), lower},
                       {QStringLiteral("upper_hz"), upper},
                       {QStringLiteral("bandwidth_hz"), bandwidth},
                       {QStringLiteral("level_db"), level}};
}
