#pragma once

// A straightforward implementation of the averaged spectrum, written from the
// definition with no attention to speed: the reference the calculator must
// match bit for bit.

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TarnSpectrumReference {

inline std::vector<double> BlackmanHarris(int n)
{
    std::vector<double> w(static_cast<size_t>(n));
    for (int i = 0; i < n / 2; ++i) {
        const double d = n - 1;
        w[i] = 0.35875 - 0.48829 * std::cos(i * 6.283185307179586 / d) +
               0.14128 * std::cos(i * 12.566370614359172 / d) - 0.01168 * std::cos(i * 18.84955592153876 / d);
        w[n - 1 - i] = w[i];
    }
    if (n % 2 != 0)
        w[n / 2] = 1.0;
    return w;
}

// The spectrum of frameCount frames of fileSamples (the whole file) with
// window w. A frame that the file does not fill keeps the previous frame's
// values in the unfilled positions, zeros before the first frame.
inline std::vector<float> Spectrum(const std::vector<std::int16_t> &fileSamples, bool isComplex, int power,
                                   int frameCount, const std::vector<double> &w)
{
    const int n = 1 << power;
    const int h = n / 2;
    const size_t perFrame = isComplex ? 2 * size_t(n) : size_t(n);
    std::vector<float> result(isComplex ? n : h, 0.0f);
    std::vector<std::int16_t> frame(perFrame, 0);
    auto *in = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto *out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    size_t position = 0;
    for (int f = 0; f < frameCount; ++f) {
        for (size_t k = 0; k < perFrame && position < fileSamples.size(); ++k)
            frame[k] = fileSamples[position++];
        for (int i = 0; i < n; ++i) {
            if (isComplex) {
                in[i][0] = static_cast<float>(double(frame[2 * i]) * w[i]);
                in[i][1] = static_cast<float>(double(frame[2 * i + 1]) * w[i]);
            } else {
                in[i][0] = static_cast<float>(double(frame[i]) * w[i]);
                in[i][1] = 0.0f;
            }
        }
        fftwf_execute(plan);
        for (int j = 0; j < (isComplex ? n : h); ++j) {
            const double re = out[j][0];
            const double im = out[j][1];
            const float m = static_cast<float>(std::sqrt(re * re + im * im) / h);
            double level = 0.0;
            if (m != 0.0f) {
                const float db = 20.0f * log10f(m);
                level = static_cast<double>(db) - 90.30899869919436;
            }
            const int p = isComplex ? (j < h ? j + h : j - h) : h - 1 - j;
            result[p] = static_cast<float>(static_cast<double>(result[p]) + level / frameCount);
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return result;
}

} // namespace TarnSpectrumReference
