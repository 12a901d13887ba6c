// The FMA form of the log10f replica's array loop. This file alone is built
// with FMA enabled (dsp/CMakeLists.txt), so that the one loop template of
// TarnLog10Avx2.h gives the fused form here and the plain one in TarnLog10.cpp.
// Its only function runs where TarnCpuHasAvx2Fma() holds.

#include "dsp/core/TarnLog10Avx2.h"

#ifdef TARN_HAVE_LOG10_REPLICA

__attribute__((target("avx2"))) void TarnLog10Avx2::Log10fStagedFused(const float *in, float *out, std::size_t n)
{
    Log10fStaged<FusedCore>(in, out, n);
}

#endif
