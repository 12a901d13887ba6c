#pragma once

#include <cstddef>

// Base-10 logarithms of float arrays, bit for bit equal to the C library's
// log10f, for the level of every spectrum bin. The replicas follow glibc 2.36
// (Debian 12); elsewhere the self-check below falls back to log10f.

enum class TarnLog10Kernel {
    Library,     // log10f per value
    Avx2Replica, // eight values at a time, replicating the library's algorithm
    Avx2FmaReplica, // the same with the fused multiply-adds of the library's FMA build of logf
    Avx512FmaReplica, // the FMA one sixteen values at a time
};

// out[i] = log10f(in[i]) for n positive finite floats; out[i] is unspecified
// where in[i] is 0. in and out may be the same array.
void Log10fArray(const float *in, float *out, std::size_t n);

// The kernel Log10fArray uses in this process. Chosen once, on first use: a
// replica only where the CPU supports it and it matches log10f on a spread of
// values covering every exponent and table interval, the AVX-512 one first,
// then the FMA one, otherwise the library. With TARNSCOPE_DEBUG set (not empty) the choice and
// its reason are one line on stderr.
TarnLog10Kernel ActiveLog10Kernel();

// A name for reports: "the C library", "the AVX2 replica", ...
const char *Log10KernelName(TarnLog10Kernel kernel);

// Whether kernel can run on this CPU and build.
bool Log10KernelAvailable(TarnLog10Kernel kernel);

// Log10fArray through an explicitly chosen, available kernel.
void Log10fArrayWith(TarnLog10Kernel kernel, const float *in, float *out, std::size_t n);
