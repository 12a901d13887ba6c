#pragma once

#include <functional>

class TarnFFTCalc;

// Produces the n values of a window as a new double[n] that the caller
// releases with delete[], or nullptr when n <= 2. May be empty.
using WindowGenerator = std::function<double *(int)>;
// A generator that is a plain function, as the built-in windows are.
using WindowFunction = double *(*)(int);

// Window type codes: 0 to 4 are the built-in windows below, -1 the
// calculator's own.
namespace TarnWindowType {
enum Code : int {
    Custom = -1,
    BlackmanHarris = 0,
    Hamming = 1,
    Hann = 2,
    Blackman = 3,
    Triangular = 4,
};
} // namespace TarnWindowType

// Symmetric 4-term Blackman-Harris window (0.35875, 0.48829, 0.14128, 0.01168).
double *BlackmanHarrisWindow(int n);
// Symmetric Hamming window (0.54, 0.46).
double *HammingWindow(int n);
// Hann window of length n + 2 without its two zero end values.
double *HannWindow(int n);
// Symmetric classic Blackman window (0.42, 0.5, 0.08).
double *BlackmanWindow(int n);
// Triangular window with non-zero end values.
double *TriangularWindow(int n);

// The function of built-in window type code windowType (0 to 4), nullptr for
// any other code.
WindowFunction BuiltInWindow(int windowType);
// The built-in code (0 to 4) whose function generator holds, or
// TarnWindowType::Custom for any other generator.
int BuiltInWindowType(const WindowGenerator &generator);

// The generator for windowType: codes 0 to 4 give the functions above, -1 a
// copy of calculator's customWindow; any other code, and an empty custom
// window, fall back to BlackmanHarrisWindow. Never empty.
WindowGenerator SelectWindowGenerator(const TarnFFTCalc &calculator, int windowType);
