/*
 * Checks the window generators against worked values, for exact symmetry, and against formulas
 * recomputed in double precision. The table kGenerators pairs codes with functions and is shared
 * by the tests, some indexing it by code and others looping over it. The remaining tests look
 * inside the object SelectWindowGenerator returns, or call it, to see which generator was chosen
 * for a calculator and a code. Generated arrays are held in Values, which frees them with
 * delete[].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/spectrum/TarnFFTCalcByFFTW.h"
#include "dsp/spectrum/TarnWindows.h"

namespace {

using Values = std::unique_ptr<double[]>;
using GeneratorFunction = double *(*)(int);

struct NamedGenerator
{
    int code;
    GeneratorFunction function;
};

// Row order matters: WindowExample looks up kGenerators[code], so a row must sit at the index
// equal to its code. kTypeNames follows the same order, and so do the cases 0 to 4 in
// FirstHalfFollowsTheFormulas.
const NamedGenerator kGenerators[] = {
    {TarnWindowType::BlackmanHarris, BlackmanHarrisWindow},
    {TarnWindowType::Hamming, HammingWindow},
    {TarnWindowType::Hann, HannWindow},
    {TarnWindowType::Blackman, BlackmanWindow},
    {TarnWindowType::Triangular, TriangularWindow},
};

struct WorkedExample
{
    int code;
    std::vector<double> values; // to 10 decimals
};

const char *const kTypeNames[] = {"BlackmanHarris", "Hamming", "Hann", "Blackman", "Triangular"};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in place of raw bytes.
void PrintTo(const WorkedExample &example, std::ostream *out)
{
    *out << kTypeNames[example.code] << " of length " << example.values.size();
}

class WindowExample : public testing::TestWithParam<WorkedExample>
{
};

TEST_P(WindowExample, MatchesTheWorkedValues)
{
    const WorkedExample &example = GetParam();
    const int n = static_cast<int>(example.values.size());
    const Values w(kGenerators[example.code].function(n));
    ASSERT_NE(w, nullptr) << "code " << example.code << " must produce a window of length " << n;
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(w[i], example.values[i], 1e-10) << "code " << example.code << ", n " << n << ", position " << i;
}

// The values follow from the formulas tested below. Hann of length 4 starts with 0.5 * (1 - cos(2
// pi / 5)) = 0.3454915028, and Blackman-Harris starts with 0.35875 - 0.48829 + 0.14128 - 0.01168 =
// 0.00006.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowExample,
    testing::Values(WorkedExample{1, {0.08, 1, 0.08}}, WorkedExample{2, {0.5, 1, 0.5}},
                    WorkedExample{4, {0.5, 1, 0.5}}, WorkedExample{3, {0, 1, 0}},
                    WorkedExample{0, {0.00006, 1, 0.00006}}, WorkedExample{1, {0.08, 0.77, 0.77, 0.08}},
                    WorkedExample{4, {0.25, 0.75, 0.75, 0.25}},
                    WorkedExample{2, {0.3454915028, 0.9045084972, 0.9045084972, 0.3454915028}},
                    WorkedExample{4, {1.0 / 3, 2.0 / 3, 1, 2.0 / 3, 1.0 / 3}},
                    WorkedExample{2, {0.25, 0.75, 1, 0.75, 0.25}},
                    WorkedExample{4, {0.125, 0.375, 0.625, 0.875, 0.875, 0.625, 0.375, 0.125}}),
    [](const testing::TestParamInfo<WorkedExample> &info) {
        // GoogleTest needs unique names here, so two examples may not share both type and length;
        // Hann with four values becomes HannLength4.
        return std::string(kTypeNames[info.param.code]) + "Length" + std::to_string(info.param.values.size());
    });

TEST(Windows, LengthsOfTwoOrLessGiveNone)
{
    for (const NamedGenerator &g : kGenerators) {
        for (int n : {-1, 0, 1, 2})
            EXPECT_EQ(g.function(n), nullptr) << "code " << g.code << " with length " << n;
    }
}

TEST(Windows, AreSymmetricBitForBitWithOneInTheMiddle)
{
    for (const NamedGenerator &g : kGenerators) {
        for (int n : {3, 4, 5, 6, 7, 8, 31, 64, 999, 1024, 4097}) {
            const Values w(g.function(n));
            ASSERT_NE(w, nullptr);
            for (int k = 0; k < n; ++k) {
                // memcmp compares the bit patterns, so it would also tell 0.0 from -0.0, which ==
                // treats as equal.
                ASSERT_EQ(std::memcmp(&w[k], &w[n - 1 - k], sizeof(double)), 0)
                    << "code " << g.code << ", n " << n << ": w[" << k << "] must equal w[" << n - 1 - k << "]";
            }
            if (n % 2 != 0) {
                EXPECT_EQ(w[(n - 1) / 2], 1.0) << "code " << g.code << ", n " << n << ": middle value";
            }
        }
    }
}

// The first half evaluated exactly as written: index times the constant,
// then divided by the denominator, in double precision.
TEST(Windows, FirstHalfFollowsTheFormulas)
{
    // The comparison below is exact, so the order of operations in these expressions matters: an
    // algebraically equal rearrangement can round differently in the last bit.
    const int n = 1000;
    const double twoPi = 6.283185307179586, fourPi = 12.566370614359172, sixPi = 18.84955592153876;
    for (const NamedGenerator &g : kGenerators) {
        const Values w(g.function(n));
        for (int i = 0; i < n / 2; ++i) {
            const double d = n - 1;
            double expected = 0;
            switch (g.code) {
            case 0:
                expected = 0.35875 - 0.48829 * std::cos(i * twoPi / d) + 0.14128 * std::cos(i * fourPi / d) -
                           0.01168 * std::cos(i * sixPi / d);
                break;
            case 1: expected = 0.54 - 0.46 * std::cos(i * twoPi / d); break;
            // Hann divides by n + 1 and starts at i + 1, so its ends are not zero: length 3 begins
            // with 0.5 * (1 - cos(pi / 2)) = 0.5.
            case 2: expected = 0.5 * (1 - std::cos((i + 1) * twoPi / (n + 1))); break;
            case 3: expected = 0.42 - 0.5 * std::cos(i * twoPi / d) + 0.08 * std::cos(i * fourPi / d); break;
            // This is the form for even lengths. With n = 4, position 0 gives 1 * 0.5 - 0.25 =
            // 0.25 and position 1 gives 2 * 0.5 - 0.25 = 0.75.
            case 4: expected = (i + 1) * (1 / (0.5 * n)) - 1.0 / n; break;
            }
            ASSERT_EQ(w[i], expected) << "code " << g.code << ", position " << i;
        }
    }
    // Odd triangular lengths use 2(i + 1) / (n + 1).
    const Values t(TriangularWindow(9));
    // For length 9 the step is 1 / (0.5 * 10) = 0.2, so positions 0 to 3 run from 0.2 to 0.8 and
    // position 4 is the middle.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t[i], (i + 1) * (1 / (0.5 * 10))) << "position " << i;
}

// target() yields a pointer only if the wrapper holds exactly this function pointer type. An empty
// wrapper or one holding a lambda therefore gives nullptr here, which matches no table entry.
GeneratorFunction TargetOf(const WindowGenerator &generator)
{
    const GeneratorFunction *target = generator.target<GeneratorFunction>();
    return target != nullptr ? *target : nullptr;
}

TEST(SelectWindowGenerator, GivesTheTableAndFallsBackToBlackmanHarris)
{
    TarnFFTCalcByFFTW calculator;
    for (const NamedGenerator &g : kGenerators)
        EXPECT_EQ(TargetOf(SelectWindowGenerator(calculator, g.code)), g.function) << "code " << g.code;
    for (int code : {7, -2, 5, 1000})
        EXPECT_EQ(TargetOf(SelectWindowGenerator(calculator, code)), &BlackmanHarrisWindow)
            << "unknown code " << code << " must fall back to Blackman-Harris";
    // customWindow has not been assigned on this calculator, so the custom code has nothing to
    // select.
    EXPECT_EQ(TargetOf(SelectWindowGenerator(calculator, TarnWindowType::Custom)), &BlackmanHarrisWindow)
        << "an empty custom window must fall back to Blackman-Harris";
}

TEST(SelectWindowGenerator, CustomCodeCopiesTheCalculatorsGenerator)
{
    TarnFFTCalcByFFTW calculator;
    // The counter is shared between copies of the lambda, so a call through the selected copy is
    // still visible here.
    auto calls = std::make_shared<int>(0);
    calculator.customWindow = [calls](int n) {
        ++*calls;
        // The trailing parentheses zero the array. The built-in windows have 1 in the middle of
        // length 5, so the 0.0 expected at w[2] tells the custom one apart.
        return new double[static_cast<size_t>(n)]();
    };
    WindowGenerator selected = SelectWindowGenerator(calculator, TarnWindowType::Custom);
    calculator.customWindow = nullptr; // the selection is a copy, not a reference
    ASSERT_TRUE(static_cast<bool>(selected));
    const Values w(selected(5));
    EXPECT_EQ(*calls, 1) << "the selected generator must be the custom one";
    EXPECT_EQ(w[2], 0.0);
}

} // namespace
