/*
 * Converts a detected signal from spectrum offsets to frequencies and formats it as a table line,
 * a CSV line or a JSON object. A row is filled once from a record, and the formatting methods only
 * read it. Headers and lines are separate functions that must keep the same column order and, in
 * the table, the same widths.
 */
#include "tools/SignalRow.h"

#include "tools/SpectrumAxis.h"

#include <algorithm>

namespace {

// Frequencies up to hundreds of GHz with a decimal fit these widths.
constexpr int kFrequencyWidth = 15;
// Header and line share these widths, which keeps the columns aligned; a longer value is not cut
// but pushes the rest of its line to the right.
constexpr int kLevelWidth = 10;

} // namespace

SignalRow SignalRow::fromRecord(const TarnSignalRecord &record, const SpectrumAxis &axis,
                               const TarnBandOccupancy *occupancy)
{
    // Maps both ends and then sorts them, so lower <= upper holds whichever way the axis runs. A
    // record with centre 100 and bandwidth 20 spans 90 to 110; on a falling axis 110 gives the
    // lower frequency.
    const auto span = [&](double low, double high, double &lower, double &upper) {
        const double first = axis.frequencyAt(low);
        const double last = axis.frequencyAt(high);
        lower = std::min(first, last);
        upper = std::max(first, last);
    };
    SignalRow row;
    span(record.centre - record.bandwidth * 0.5, record.centre + record.bandwidth * 0.5, row.lower, row.upper);
    // The occupancy's centre need not be the middle of lower and upper, since those edges still
    // come from the record.
    row.centre = axis.frequencyAt(occupancy ? occupancy->centre : record.centre);
    row.bandwidth = record.bandwidth;
    row.level = record.level;
    // Without an occupancy both extra widths equal the plain edges, so the JSON output has the
    // same keys for either detector.
    row.lower20 = row.occupiedLower = row.lower;
    row.upper20 = row.occupiedUpper = row.upper;
    if (occupancy) {
        span(occupancy->lower20, occupancy->upper20, row.lower20, row.upper20);
        span(occupancy->occupiedLower, occupancy->occupiedUpper, row.occupiedLower, row.occupiedUpper);
    }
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

// The positive width right-aligns: 433920000.0 has 11 characters and gets 4 spaces in front.
// Format 'f' keeps large frequencies out of exponent notation.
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

// Plain %1 markers format numbers in the C locale, so the decimal point is a dot and cannot be
// mistaken for the separating comma.
QString SignalRow::csvLine() const
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(centre, 0, 'f', 3)
        .arg(lower, 0, 'f', 3)
        .arg(upper, 0, 'f', 3)
        .arg(bandwidth, 0, 'f', 3)
        .arg(level, 0, 'f', 3);
}

// The plain bandwidth is the record's own value, while the -20 dB and occupied bandwidths are
// computed from their edges, which fromRecord() has put in ascending order.
QJsonObject SignalRow::toJson() const
{
    return QJsonObject{{QStringLiteral("centre_hz"), centre},
                       {QStringLiteral("lower_hz"), lower},
                       {QStringLiteral("upper_hz"), upper},
                       {QStringLiteral("bandwidth_hz"), bandwidth},
                       {QStringLiteral("level_db"), level},
                       {QStringLiteral("lower_20db_hz"), lower20},
                       {QStringLiteral("upper_20db_hz"), upper20},
                       {QStringLiteral("bandwidth_20db_hz"), upper20 - lower20},
                       {QStringLiteral("occupied_lower_hz"), occupiedLower},
                       {QStringLiteral("occupied_upper_hz"), occupiedUpper},
                       {QStringLiteral("occupied_bandwidth_hz"), occupiedUpper - occupiedLower}};
}
