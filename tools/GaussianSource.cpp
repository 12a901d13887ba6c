/*
 * Keeps a 256-bit generator state and derives uniform and normal numbers from it; each normal draw
 * consumes a varying number of uniforms, so the order of calls determines the values.
 */
#include "tools/GaussianSource.h"

#include <cmath>

namespace {

uint64_t splitmix64(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline uint64_t rotateLeft(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

} // namespace

GaussianSource::GaussianSource(uint64_t seed)
{
    // splitmix64 never yields four zero words, so the state is valid for every seed.
    for (uint64_t &word : m_state)
        word = splitmix64(seed);
}

uint64_t GaussianSource::nextBits()
{
    const uint64_t result = rotateLeft(m_state[1] * 5, 7) * 9;
    const uint64_t t = m_state[1] << 17;
    m_state[2] ^= m_state[0];
    m_state[3] ^= m_state[1];
    m_state[1] ^= m_state[2];
    m_state[0] ^= m_state[3];
    m_state[2] ^= t;
    m_state[3] = rotateLeft(m_state[3], 45);
    return result;
}

double GaussianSource::nextUniform()
{
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and never 1.
    return static_cast<double>(nextBits() >> 11) * 0x1.0p-53;
}

double GaussianSource::nextNormal()
{
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    double u, v, s;
    do {
        u = 2.0 * nextUniform() - 1.0;
        v = 2.0 * nextUniform() - 1.0;
        // Only points inside the unit circle count; zero would make the logarithm infinite.
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    // Each accepted point gives two independent normals; the second waits for the next call.
    m_spare = v * factor;
    m_hasSpare = true;
    return u * factor;
}
