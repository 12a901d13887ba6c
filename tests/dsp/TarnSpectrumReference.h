#pragma once

// A straightforward implementation of the averaged spectrum, written from the
// definition with no attention to speed: the reference the calculator must
// match bit for bit.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// The averaged spectrum of the first frameCount frames of N = 2^power samples
// of file (raw bytes) with window w. A read copies the bytes the file still
// has into the front of the frame buffer, so positions past the end of the
// file keep the previous frame's bytes (zeros before the first frame).
inline std::vector<float> SpectrumOfBytes(const std::vector<std::uint8_t> &file, bool isComplex, int power,
                                          int frameCount, const std::vector<double> &w)
{
    const int n = 1 << power;
    const int h = n / 2;
    const int bins = isComplex ? n : h;
    std::vector<float> result(static_cast<std::size_t>(bins), 0.0f);
    if (frameCount <= 0)
        return result;
    const std::size_t frameBytes = (isComplex ? 4 : 2) * static_cast<std::size_t>(n);
    std::vector<std::uint8_t> frame(frameBytes, 0);
    auto sample = [&](std::size_t k) {
        return static_cast<std::int16_t>(frame[2 * k] | (frame[2 * k + 1] << 8));
    };
    auto *in = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto *out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    std::size_t position = 0;
    for (int f = 0; f < frameCount; ++f) {
        const std::size_t got = std::min(frameBytes, file.size() - position);
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(position),
                  file.begin() + static_cast<std::ptrdiff_t>(position + got), frame.begin());
        position += got;
        for (int i = 0; i < n; ++i) {
            if (isComplex) {
                in[i][0] = static_cast<float>(double(sample(2 * i)) * w[i]);
                in[i][1] = static_cast<float>(double(sample(2 * i + 1)) * w[i]);
            } else {
                in[i][0] = static_cast<float>(double(sample(i)) * w[i]);
                in[i][1] = 0.0f;
            }
        }
        fftwf_execute(plan);
        for (int j = 0; j < bins; ++j) {
            const double re = out[j][0];
            const double im = out[j][1];
            const float m = static_cast<float>(std::sqrt(re * re + im * im) / h);
            double level = 0.0;
            if (m != 0.0f)
                level = static_cast<double>(20.0f * log10f(m)) - 90.30899869919436;
            const int p = isComplex ? (j < h ? j + h : j - h) : h - 1 - j;
            result[p] = static_cast<float>(static_cast<double>(result[p]) + level / frameCount);
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return result;
}

// The same for a file of 16-bit samples (the whole file) written in the
// little-endian order of the files.
inline std::vector<float> Spectrum(const std::vector<std::int16_t> &fileSamples, bool isComplex, int power,
                                   int frameCount, const std::vector<double> &w)
{
    std::vector<std::uint8_t> bytes(2 * fileSamples.size());
    for (std::size_t k = 0; k < fileSamples.size(); ++k) {
        const auto value = static_cast<std::uint16_t>(fileSamples[k]);
        bytes[2 * k] = static_cast<std::uint8_t>(value & 0xffu);
        bytes[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return SpectrumOfBytes(bytes, isComplex, power, frameCount, w);
}

} // namespace TarnSpectrumReference
