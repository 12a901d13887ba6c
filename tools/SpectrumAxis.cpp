/*
 * Converts offsets from position 0 to radio frequencies: with 8-sample frames at 8 Hz, a real
 * spectrum runs from centre + 3 down to centre.
 */
#include "tools/SpectrumAxis.h"

SpectrumAxis::SpectrumAxis(bool isComplex, double sampleRate, double centre, int power)
    : m_isComplex(isComplex), m_sampleRate(sampleRate), m_centre(centre), m_transformSize(1 << power)
{
}

double SpectrumAxis::frequencyAt(double offset) const
{
    if (m_isComplex)
        return m_centre - 0.5 * m_sampleRate + offset;
    return m_centre + (m_transformSize / 2 - 1) * binWidth() - offset;
}
