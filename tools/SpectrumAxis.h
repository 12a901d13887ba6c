#ifndef TARN_TOOLS_SPECTRUMAXIS_H
#define TARN_TOOLS_SPECTRUMAXIS_H

// Where the library's spectrum positions lie in radio frequency. A complex
// spectrum of N values runs upwards from centre − rate/2 (position k at
// centre − rate/2 + k·rate/N); a real one of N/2 values runs downwards from
// its highest bin (position k holds bin N/2 − 1 − k, the last one 0 Hz, which
// is the radio frequency centre).
class SpectrumAxis
{
public:
    SpectrumAxis(bool isComplex, double sampleRate, double centre, int power);

    bool isComplex() const { return m_isComplex; }
    double sampleRate() const { return m_sampleRate; }
    double centre() const { return m_centre; }
    int transformSize() const { return m_transformSize; }
    // Number of values of the spectrum: N for complex, N/2 for real samples.
    int count() const { return m_isComplex ? m_transformSize : m_transformSize / 2; }
    // Width of one position in Hz, rate/N: the binWidth given to SignalDetecting.
    double binWidth() const { return m_sampleRate / m_transformSize; }

    // Radio frequency of a distance from position 0 in Hz (position × binWidth),
    // the unit of a signal record's centre and edges.
    double frequencyAt(double offset) const;
    double frequencyOfPosition(int position) const { return frequencyAt(position * binWidth()); }
    // Whether frequencies fall as positions rise (real samples).
    bool isDescending() const { return !m_isComplex; }

private:
    bool m_isComplex;
    double m_sampleRate;
    double m_centre;
    int m_transformSize;
};

#endif
