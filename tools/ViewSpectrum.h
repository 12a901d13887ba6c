#ifndef TARN_TOOLS_VIEWSPECTRUM_H
#define TARN_TOOLS_VIEWSPECTRUM_H

#include "tarnscope.h"

#include <cstdint>
#include <vector>

class SpectrumAnalysis;

// An analysis as a view is given it (ShowFFT): levels by ascending frequency
// from startFrequency over the band, and the signals counted from there, in
// the order of the analysis's rows, so that a selected index is a row number.
class ViewSpectrum
{
public:
    // The computed levels, or with smoothed the levels the detection ran on,
    // and the analysis's peak hold when it has one.
    // Throws ToolError when the band cannot be shown: its sample rate is
    // beyond the view's 32-bit bandwidth. A band that starts below 0 Hz (a
    // baseband recording, counted from its centre) is labelled signed.
    static ViewSpectrum of(const SpectrumAnalysis &analysis, bool smoothed);

    // Where a spectrum view sends the keys it leaves to its host ('[', ']');
    // {} for nowhere.
    struct Keys {
        TarnViewKeyCallback callback;
        void *userData;
    };

    // ShowFFT, the view's extension mode with the signed start and keys,
    // and the peak hold when there is one.
    void showIn(TarnView *view, Keys keys = {}) const;
    // The view's extension mode, its frequencies from start, its keys to
    // keys; for a spectrogram view too (which has none). Returns the plot's
    // right inset.
    static int32_t extend(TarnView *view, double start, Keys keys = {});
    // Absolute frequency that selects signal index in the view.
    double selectionFrequency(int index) const;
    int signalCount() const { return static_cast<int>(records.size()); }

    std::vector<float> levels;
    bool isComplex = true;
    int32_t bandwidth = 0;
    uint64_t startFrequency = 0;  // ShowFFT's: start, or 0 below 0 Hz
    double start = 0.0;           // Hz of the band's lowest frequency, signed
    std::vector<TarnSignalRecord> records;
    std::vector<float> hold;  // the peak hold in the order of levels; empty for none
};

#endif
