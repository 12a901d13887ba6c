#ifndef TARN_TOOLS_SIGNALROW_H
#define TARN_TOOLS_SIGNALROW_H

#include "tarnscope.h"

#include <QJsonObject>
#include <QString>

class SpectrumAxis;

// One detected signal in radio frequencies, and its one-line forms in the
// tool's output formats. Every command that prints a signal goes through here
// so that the rows look the same everywhere.
class SignalRow
{
public:
    double centre = 0.0;     // Hz: the emitter's frequency, the middle of its -20 dB width
    double lower = 0.0;      // Hz, lower edge
    double upper = 0.0;      // Hz, upper edge
    double bandwidth = 0.0;  // Hz
    double level = 0.0;      // dB above the noise floor
    // Hz: the -20 dB width and the 99 % occupied bandwidth (the band detector's; else the edges)
    double lower20 = 0.0;
    double upper20 = 0.0;
    double occupiedLower = 0.0;
    double occupiedUpper = 0.0;

    // The record's interval [centre − bandwidth/2, centre + bandwidth/2]
    // (offsets from position 0) mapped to radio frequencies; for a real
    // spectrum the edges swap, as its frequencies fall with the position.
    // With the band detector's occupancy, the centre and widths are its.
    static SignalRow fromRecord(const TarnSignalRecord &record, const SpectrumAxis &axis,
                                const TarnBandOccupancy *occupancy = nullptr);

    static QString tableHeader();
    QString tableLine() const;
    static QString csvHeader();
    QString csvLine() const;
    QJsonObject toJson() const;
};

#endif
