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
    double centre = 0.0;     // Hz
    double lower = 0.0;      // Hz, lower edge
    double upper = 0.0;      // Hz, upper edge
    double bandwidth = 0.0;  // Hz
    double level = 0.0;      // dB above the noise floor

    // The record's interval [centre − bandwidth/2, centre + bandwidth/2]
    // (offsets from position 0) mapped to radio frequencies; for a real
    // spectrum the edges swap, as its frequencies fall with the position.
    static SignalRow fromRecord(const TarnSignalRecord &record, const SpectrumAxis &axis);

    static QString tableHeader();
    QString tableLine() const;
    static QString csvHeader();
    QString csvLine() const;
    QJsonObject toJson() const;
};

#endif
