#ifndef TARN_TOOLS_NOISESYNTHESIZER_H
#define TARN_TOOLS_NOISESYNTHESIZER_H

#include "tools/GaussianSource.h"

#include <fftw3.h>

#include <cstdint>
#include <vector>

// Gaussian noise of a given power spectrum: white noise drawn sample by sample
// plus coloured noise synthesised in the frequency domain. Every block of L
// samples of the coloured part is the inverse FFT of independent Gaussian
// coefficients scaled by the spectrum, and consecutive blocks overlap by half
// under sine windows, whose squares add up to one, so the output is
// stationary. Its edges are as sharp as the block's resolution (rate / L).
// Keeping the white floor out of the blocks halves the random numbers drawn,
// which dominate the cost.
class NoiseSynthesizer
{
public:
    // whitePower is the mean power per sample of the white part (|I + jQ|² for
    // complex output). blockLength L is even; variances are E|X[k]|² of the
    // coloured part's spectral coefficients: L values in FFT order for complex
    // output, L/2 + 1 values (0 Hz up to half the rate) for real output. White
    // noise of power P would have P / L in every bin, for either kind.
    NoiseSynthesizer(bool isComplex, double whitePower, int blockLength, const std::vector<double> &variances,
                     uint64_t seed);
    ~NoiseSynthesizer();
    NoiseSynthesizer(const NoiseSynthesizer &) = delete;
    NoiseSynthesizer &operator=(const NoiseSynthesizer &) = delete;

    // Mean power per sample (|I + jQ|² for complex output) of coefficients of these variances.
    static double outputPower(bool isComplex, const std::vector<double> &variances);

    // Samples delivered by each nextHop(), L / 2.
    int hopLength() const { return m_blockLength / 2; }

    // Writes the next hopLength() samples into out: values for real output,
    // interleaved I/Q pairs (2 × hopLength() values) for complex output.
    void nextHop(float *out);

private:
    void synthesizeBlock();

    bool m_isComplex;
    float m_whiteSigma;           // standard deviation of each white value (I, Q or real)
    bool m_coloured;              // whether any coefficient has a variance
    int m_blockLength;
    GaussianSource m_random;
    std::vector<float> m_scale;   // standard deviation of each coefficient's real and imaginary part
    std::vector<float> m_window;  // sine window over one block
    std::vector<float> m_overlap; // second half of the previous block, windowed
    fftwf_complex *m_spectrum = nullptr;
    float *m_block = nullptr;     // L values (real) or L interleaved pairs (complex)
    fftwf_plan m_plan = nullptr;
};

#endif
