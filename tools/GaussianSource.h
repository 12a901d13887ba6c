#ifndef TARN_TOOLS_GAUSSIANSOURCE_H
#define TARN_TOOLS_GAUSSIANSOURCE_H

#include <cstdint>

// Standard normal numbers that depend on the seed alone: xoshiro256** seeded
// through splitmix64, turned into normals by Marsaglia's polar method. The
// standard library's distributions are avoided on purpose, their output
// differs between library versions.
class GaussianSource
{
public:
    explicit GaussianSource(uint64_t seed);

    uint64_t nextBits();
    // Uniform in [0, 1) with 53 random bits.
    double nextUniform();
    double nextNormal();

private:
    uint64_t m_state[4];
    double m_spare = 0.0;
    bool m_hasSpare = false;
};

#endif
