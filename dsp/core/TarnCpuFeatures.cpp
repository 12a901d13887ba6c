#include "dsp/core/TarnCpuFeatures.h"

bool TarnCpuHasAvx2()
{
#if defined(__x86_64__)
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool TarnCpuHasAvx512()
{
#if defined(__x86_64__)
    static const bool available = [] {
        __builtin_cpu_init();
        return TarnCpuHasAvx2Fma() && __builtin_cpu_supports("avx512f") != 0 &&
               __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool TarnCpuHasAvx2Fma()
{
#if defined(__x86_64__)
    static const bool available = [] {
        __builtin_cpu_init();
        return TarnCpuHasAvx2() && __builtin_cpu_supports("fma") != 0;
    }();
    return available;
#else
    return false;
#endif
}
