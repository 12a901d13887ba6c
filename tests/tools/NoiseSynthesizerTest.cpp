// The synthesizer behind generate, linked directly: the power its coefficients
// give, the power its samples have, and where the bands of a recipe put it.

#include <gtest/gtest.h>

#include "tools/GenerateCommand.h"
#include "tools/NoiseSynthesizer.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Mean |sample|² (|I + jQ|² for complex output) over hops of the synthesizer.
double measuredPower(NoiseSynthesizer &synthesizer, bool isComplex, int hops)
{
    const int channels = isComplex ? 2 : 1;
    std::vector<float> out(static_cast<size_t>(synthesizer.hopLength()) * channels);
    double sum = 0.0;
    for (int h = 0; h < hops; ++h) {
        synthesizer.nextHop(out.data());
        for (float v : out)
            sum += static_cast<double>(v) * v;
    }
    return sum / (static_cast<double>(hops) * synthesizer.hopLength());
}

TEST(NoiseSynthesizerTest, OutputPowerCountsTheMirrorOfRealBins)
{
    const std::vector<double> variances{1.0, 2.0, 4.0, 8.0};
    EXPECT_EQ(NoiseSynthesizer::outputPower(true, variances), 15.0);
    EXPECT_EQ(NoiseSynthesizer::outputPower(false, variances), 1.0 + 2 * 2.0 + 2 * 4.0 + 8.0)
        << "0 Hz and half the rate once, the bins between twice";
}

TEST(NoiseSynthesizerTest, SamplesHaveThePowerOfFloorPlusBands)
{
    constexpr int kLength = 1024;
    struct Case {
        const char *name;
        bool isComplex;
        double white;
        double coloured;  // spread evenly over a quarter of the bins
    };
    for (const Case &c : {Case{"complex white", true, 100.0, 0.0}, Case{"complex bands", true, 1.0, 400.0},
                          Case{"real white", false, 100.0, 0.0}, Case{"real bands", false, 1.0, 400.0}}) {
        SCOPED_TRACE(c.name);
        const int bins = c.isComplex ? kLength : kLength / 2 + 1;
        std::vector<double> variances(bins, 0.0);
        for (int k = bins / 4; k < bins / 2; ++k)
            variances[k] = 1.0;
        const double scale = c.coloured / NoiseSynthesizer::outputPower(c.isComplex, variances);
        for (double &v : variances)
            v *= scale;
        NoiseSynthesizer synthesizer(c.isComplex, c.white, kLength, variances, 7);
        EXPECT_NEAR(measuredPower(synthesizer, c.isComplex, 400) / (c.white + c.coloured), 1.0, 0.03);
    }
}

TEST(NoiseSynthesizerTest, BandsRaiseTheDensityByTheirLevel)
{
    GenerateCommand::Recipe recipe;
    recipe.isComplex = true;
    recipe.sampleRate = 1024.0;  // one bin per Hz at a block of 1024
    recipe.noiseDb = -30.0;
    recipe.bands = {{-100.0, 20.0, 10.0}, {200.0, 40.0, 20.0}, {205.0, 10.0, 20.0}};
    const std::vector<double> variances = GenerateCommand::blockVariances(recipe, 1024);
    const double floorPerBin = 32768.0 * 32768.0 * std::pow(10.0, -3.0) / 1024;

    struct Probe {
        int bin;
        double ratio;  // variance in floors per bin
    };
    for (const Probe &p : {Probe{0, 0.0}, Probe{1024 - 100, 9.0}, Probe{1024 - 111, 0.0}, Probe{180, 99.0},
                           Probe{205, 198.0}, Probe{221, 0.0}}) {
        SCOPED_TRACE(p.bin);
        EXPECT_NEAR(variances[p.bin] / floorPerBin, p.ratio, 1e-9);
    }
    // Edges are inclusive: a band of 20 Hz covers 21 bins.
    const double first = std::accumulate(variances.begin() + 1024 - 110, variances.begin() + 1024 - 89, 0.0);
    EXPECT_NEAR(first / floorPerBin, 21 * 9.0, 1e-6);

    recipe.isComplex = false;
    EXPECT_EQ(GenerateCommand::blockVariances(recipe, 1024).size(), 513u) << "0 Hz up to half the rate";
}

} // namespace
