#pragma once

#include "dsp/spectrum/TarnWindows.h"

// Averaged dB spectrum of a file of 16-bit samples: Prepare() sets up the
// transform size and window, Calculate() reads, transforms and averages.
class TarnFFTCalc
{
public:
    TarnFFTCalc() = default;
    virtual ~TarnFFTCalc();

    TarnFFTCalc(const TarnFFTCalc &) = delete;
    TarnFFTCalc &operator=(const TarnFFTCalc &) = delete;

    // Sets up for N = 2^power samples per frame and the window of windowType.
    virtual void Prepare(int power, int windowType) = 0;
    // Mean over frameCount frames of the per-bin levels in dB, as a new
    // float[] the caller releases with delete[]: N/2 values for real input,
    // N for interleaved I/Q input.
    virtual float *Calculate(const char *fileName, bool isComplex, int frameCount) = 0;

    // Window used for type -1 (TarnWindowType::Custom); empty by default,
    // which makes type -1 fall back to Blackman-Harris.
    WindowGenerator customWindow;
};
