#pragma once

// Whether this CPU (and the operating system) supports AVX2; checked once.
// Always false on architectures without the AVX2 code paths.
bool TarnCpuHasAvx2();

// Whether this CPU supports the fused multiply-add instructions (FMA3) next to
// AVX2; checked once. Always false where TarnCpuHasAvx2() is.
bool TarnCpuHasAvx2Fma();

// Whether this CPU (and the operating system) supports AVX-512 F, DQ and VL
// next to AVX2 and FMA; checked once.
bool TarnCpuHasAvx512();
