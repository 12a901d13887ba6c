/*
 * Computes the coefficient arrays of five window shapes and maps between type codes, functions and
 * generators. Each window function hands its formula to one shared builder, which allocates the
 * array and fills it. One constant table, ordered by type code, serves both lookups, from code to
 * function and back. Generator selection goes through the same table unless the calculator's own
 * window is asked for.
 */
#include "dsp/spectrum/TarnWindows.h"

#include <cmath>

#include "dsp/spectrum/TarnFFTCalc.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kSixPi = 18.84955592153876;

// Evaluates formula(i, n) on the first half only and mirrors it, so every
// window is symmetric bit for bit; an odd length gets exactly 1 in the middle.
template <typename Formula>
double *SymmetricWindow(int n, Formula formula)
{
    // Zero and negative lengths stop here too, before the conversion to size_t could turn them
    // into huge sizes.
    if (n <= 2)
        return nullptr;
    double *w = new double[static_cast<size_t>(n)];
    const int half = n / 2;
    for (int i = 0; i < half; ++i)
        w[i] = formula(i, n);
    if (n % 2 != 0)
        w[(n - 1) / 2] = 1.0;
    // For n = 5, half is 2, so w[3] copies w[1] and w[4] copies w[0]; the middle w[2] is already
    // set.
    for (int k = n - half; k < n; ++k)
        w[k] = w[n - 1 - k];
    return w;
}

} // namespace

double *BlackmanHarrisWindow(int n)
{
    return SymmetricWindow(n, [](int i, int len) {
        const double d = len - 1;
        return 0.35875 - 0.48829 * std::cos(i * kTwoPi / d) + 0.14128 * std::cos(i * kFourPi / d)
            - 0.01168 * std::cos(i * kSixPi / d);
    });
}

double *HammingWindow(int n)
{
    return SymmetricWindow(n, [](int i, int len) {
        return 0.54 - 0.46 * std::cos(i * kTwoPi / (len - 1));
    });
}

double *HannWindow(int n)
{
    return SymmetricWindow(n, [](int i, int len) {
        return 0.5 * (1.0 - std::cos((i + 1) * kTwoPi / (len + 1)));
    });
}

double *BlackmanWindow(int n)
{
    return SymmetricWindow(n, [](int i, int len) {
        const double d = len - 1;
        return 0.42 - 0.5 * std::cos(i * kTwoPi / d) + 0.08 * std::cos(i * kFourPi / d);
    });
}

double *TriangularWindow(int n)
{
    return SymmetricWindow(n, [](int i, int len) {
        // Length 4 gives 0.25, 0.75 and their mirror; length 5 takes the other branch and gives
        // 1/3, 2/3, then the middle 1.
        if (len % 2 == 0)
            return (i + 1) * (1.0 / (0.5 * len)) - 1.0 / len;
        return (i + 1) * (1.0 / (0.5 * (len + 1)));
    });
}

namespace {

// The built-in windows, indexed by their TarnWindowType code.
constexpr WindowFunction kBuiltInWindows[] = {BlackmanHarrisWindow, HammingWindow, HannWindow, BlackmanWindow,
                                              TriangularWindow};
constexpr int kBuiltInCount = static_cast<int>(sizeof kBuiltInWindows / sizeof kBuiltInWindows[0]);
// Checks the length only: the table's order must be kept equal to the enum's by hand.
static_assert(kBuiltInCount == TarnWindowType::Triangular + 1, "one function per built-in code");

} // namespace

WindowFunction BuiltInWindow(int windowType)
{
    return windowType >= 0 && windowType < kBuiltInCount ? kBuiltInWindows[windowType] : nullptr;
}

int BuiltInWindowType(const WindowGenerator &generator)
{
    // target() yields null for an empty generator or one holding another callable type, so a
    // lambda that merely calls HannWindow counts as Custom.
    const WindowFunction *function = generator.target<WindowFunction>();
    for (int type = 0; function != nullptr && type < kBuiltInCount; ++type) {
        if (*function == kBuiltInWindows[type])
            return type;
    }
    return TarnWindowType::Custom;
}

WindowGenerator SelectWindowGenerator(const TarnFFTCalc &calculator, int windowType)
{
    // A null function pointer leaves the generator empty.
    WindowGenerator generator =
        windowType == TarnWindowType::Custom ? calculator.customWindow : WindowGenerator(BuiltInWindow(windowType));
    // Catches both an unknown code, such as 7, and an unset customWindow.
    if (!generator)
        generator = BlackmanHarrisWindow;
    return generator;
}
