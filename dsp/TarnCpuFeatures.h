#pragma once

// Whether this CPU (and the operating system) supports AVX2; checked once.
// Always false on architectures without the AVX2 code paths.
bool TarnCpuHasAvx2();
