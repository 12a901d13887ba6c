#include "tools/NoiseSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

NoiseSynthesizer::NoiseSynthesizer(bool isComplex, double whitePower, int blockLength,
                                   const std::vector<double> &variances, uint64_t seed)
    : m_isComplex(isComplex),
      m_whiteSigma(static_cast<float>(std::sqrt(isComplex ? 0.5 * whitePower : whitePower))),
      m_coloured(false),
      m_blockLength(blockLength),
      m_random(seed)
{
    const int half = blockLength / 2;
    const int bins = isComplex ? blockLength : half + 1;
    // A complex coefficient splits its variance evenly between its parts; the
    // real transform's coefficients at 0 Hz and half the rate are real.
    m_scale.resize(bins);
    for (int k = 0; k < bins; ++k) {
        const bool realOnly = !isComplex && (k == 0 || k == half);
        m_scale[k] = static_cast<float>(std::sqrt(realOnly ? variances[k] : 0.5 * variances[k]));
        m_coloured = m_coloured || m_scale[k] > 0.0f;
    }

    m_window.resize(blockLength);
    for (int n = 0; n < blockLength; ++n)
        m_window[n] = static_cast<float>(std::sin(kPi * (n + 0.5) / blockLength));

    const int values = isComplex ? 2 * blockLength : blockLength;
    m_spectrum = fftwf_alloc_complex(bins);
    m_block = fftwf_alloc_real(values);
    if (!m_spectrum || !m_block) {
        fftwf_free(m_spectrum);
        fftwf_free(m_block);
        throw std::bad_alloc();
    }
    m_plan = isComplex ? fftwf_plan_dft_1d(blockLength, m_spectrum, reinterpret_cast<fftwf_complex *>(m_block),
                                           FFTW_BACKWARD, FFTW_ESTIMATE)
                       : fftwf_plan_dft_c2r_1d(blockLength, m_spectrum, m_block, FFTW_ESTIMATE);
    if (!m_plan) {
        fftwf_free(m_spectrum);
        fftwf_free(m_block);
        throw std::bad_alloc();
    }

    // The first half of the first block has no predecessor to overlap with;
    // skip it so that every delivered sample has the full power.
    const int channels = isComplex ? 2 : 1;
    m_overlap.resize(static_cast<size_t>(channels) * half);
    synthesizeBlock();
    for (int n = 0; n < half; ++n)
        for (int c = 0; c < channels; ++c)
            m_overlap[n * channels + c] = m_block[(half + n) * channels + c] * m_window[half + n];
}

double NoiseSynthesizer::outputPower(bool isComplex, const std::vector<double> &variances)
{
    // Unnormalised inverse transform: every coefficient adds its variance to
    // the samples' power, and the real transform adds each bin between 0 Hz
    // and half the rate twice (once more for its mirror image).
    double power = 0.0;
    const size_t bins = variances.size();
    for (size_t k = 0; k < bins; ++k)
        power += (isComplex || k == 0 || k + 1 == bins) ? variances[k] : 2.0 * variances[k];
    return power;
}

NoiseSynthesizer::~NoiseSynthesizer()
{
    fftwf_destroy_plan(m_plan);
    fftwf_free(m_spectrum);
    fftwf_free(m_block);
}

void NoiseSynthesizer::synthesizeBlock()
{
    const int bins = static_cast<int>(m_scale.size());
    if (!m_coloured) {
        std::fill(m_block, m_block + (m_isComplex ? 2 * m_blockLength : m_blockLength), 0.0f);
        return;
    }
    // Bins outside every band draw nothing.
    for (int k = 0; k < bins; ++k) {
        if (m_scale[k] == 0.0f) {
            m_spectrum[k][0] = 0.0f;
            m_spectrum[k][1] = 0.0f;
            continue;
        }
        const double re = m_random.nextNormal();
        const double im = m_random.nextNormal();
        m_spectrum[k][0] = static_cast<float>(re * m_scale[k]);
        m_spectrum[k][1] = static_cast<float>(im * m_scale[k]);
    }
    if (!m_isComplex) {
        m_spectrum[0][1] = 0.0f;
        m_spectrum[bins - 1][1] = 0.0f;
    }
    // The plan's arrays are the ones it runs on; the real transform overwrites
    // its input, which is filled anew for every block.
    fftwf_execute(m_plan);
}

void NoiseSynthesizer::nextHop(float *out)
{
    const int half = hopLength();
    const int channels = m_isComplex ? 2 : 1;
    synthesizeBlock();
    for (int n = 0; n < half; ++n) {
        for (int c = 0; c < channels; ++c) {
            const int i = n * channels + c;
            // No white part (a shaped floor is coloured): no numbers drawn for it.
            const float white = m_whiteSigma > 0.0f ? static_cast<float>(m_random.nextNormal() * m_whiteSigma) : 0.0f;
            out[i] = white + (m_overlap[i] + m_block[i] * m_window[n]);
            m_overlap[i] = m_block[(half + n) * channels + c] * m_window[half + n];
        }
    }
}
