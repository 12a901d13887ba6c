// Renders a 1200 x 500 spectrum control showing a spectrum computed by the
// library from a synthetic I/Q recording (noise floor, four occupied bands and
// a carrier), with the detected signals and one of them selected, into
// spectrum_demo.png in the build folder, to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <fftw3.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "tarnscope.h"
#include "tests/view/TarnPlotTestSupport.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrumControl.h"

namespace {

constexpr int kPower = 14;
constexpr int kFrameLength = 1 << kPower;
constexpr int kFrames = 16;
constexpr double kSampleRate = 2000000.0;
constexpr quint64 kCentre = 433920000ULL;
constexpr double kPi = 3.14159265358979323846;

struct Band
{
    double offset; // Hz from the centre
    double width;  // Hz
    double snr;    // dB above the noise floor, per bin
};

// Occupied bands with slightly rolled-off edges, and one unmodulated carrier.
const Band kBands[] = {
    {-610000.0, 160000.0, 24.0},
    {-180000.0, 220000.0, 16.0},
    {330000.0, 70000.0, 32.0},
    {690000.0, 30000.0, 12.0},
};
constexpr double kCarrierOffset = 120000.0;
constexpr double kCarrierSnr = 40.0;

double PowerProfile(double f)
{
    double p = 1.0;
    for (const Band &b : kBands) {
        const double d = std::abs(f - b.offset) / (b.width / 2.0);
        if (d < 1.0) {
            const double edge = d < 0.9 ? 1.0 : 0.5 * (1.0 + std::cos(kPi * (d - 0.9) / 0.1));
            p += std::pow(10.0, b.snr / 10.0) * edge;
        }
    }
    return p;
}

// Frames synthesised in the frequency domain: complex Gaussian bins with the
// power profile, plus the carrier, transformed back and quantised to int16.
std::vector<int16_t> MakeRecording()
{
    std::mt19937 random(20240611);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<std::complex<float>> bins(kFrameLength), samples(kFrameLength);
    fftwf_plan plan = fftwf_plan_dft_1d(kFrameLength, reinterpret_cast<fftwf_complex *>(bins.data()),
                                        reinterpret_cast<fftwf_complex *>(samples.data()), FFTW_BACKWARD,
                                        FFTW_ESTIMATE);
    std::vector<double> profile(kFrameLength);
    double total = 0.0;
    for (int k = 0; k < kFrameLength; ++k) {
        const int signedBin = k < kFrameLength / 2 ? k : k - kFrameLength;
        profile[static_cast<size_t>(k)] = PowerProfile(signedBin * kSampleRate / kFrameLength);
        total += profile[static_cast<size_t>(k)];
    }
    const int carrierBin = static_cast<int>(std::lround(kCarrierOffset / kSampleRate * kFrameLength));
    total += std::pow(10.0, kCarrierSnr / 10.0);
    // About 2500 counts r.m.s. per component: headroom for the peaks of int16.
    const float scale = static_cast<float>(2500.0 / std::sqrt(total));

    std::vector<int16_t> recording;
    recording.reserve(static_cast<size_t>(2 * kFrameLength * kFrames));
    std::uniform_real_distribution<float> phase(0.0f, static_cast<float>(2.0 * kPi));
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int k = 0; k < kFrameLength; ++k) {
            const float sigma = static_cast<float>(std::sqrt(profile[static_cast<size_t>(k)] / 2.0));
            bins[static_cast<size_t>(k)] = {gauss(random) * sigma, gauss(random) * sigma};
        }
        bins[static_cast<size_t>(carrierBin)] +=
            std::polar(static_cast<float>(std::pow(10.0, kCarrierSnr / 20.0)), phase(random));
        fftwf_execute(plan);
        for (const std::complex<float> &s : samples) {
            for (const float v : {s.real() * scale, s.imag() * scale})
                recording.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
        }
    }
    fftwf_destroy_plan(plan);
    return recording;
}

TEST(SpectrumDemo, RendersAComputedSpectrumWithItsSignals)
{
    const QString dir = QStringLiteral(TARN_BINARY_DIR);
    const QByteArray recordingPath = QDir(dir).filePath("spectrum_demo.iq").toLocal8Bit();
    {
        const std::vector<int16_t> recording = MakeRecording();
        FILE *file = std::fopen(recordingPath.constData(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(recording.data(), sizeof(int16_t), recording.size(), file), recording.size());
        std::fclose(file);
    }

    float *spectrum = CalcFFT(recordingPath.constData(), true, kPower, kFrames);
    ASSERT_NE(spectrum, nullptr);
    std::vector<TarnSignalRecord> records((kFrameLength - 100) / 202);
    int32_t found = 0;
    SignalDetecting(spectrum, kFrameLength, kSampleRate / kFrameLength, 6.0, records.data(), &found);
    EXPECT_GE(found, 4) << "the four bands and the carrier stand out of the noise";

    TarnSpectrumControl control;
    control.resize(1200, 500);
    control.show();
    control.SetStartFrequency(kCentre - static_cast<quint64>(kSampleRate / 2));
    control.SetBand(static_cast<int>(kSampleRate), true);
    control.ShowSpectrum(spectrum, kFrameLength, records.data(), found);
    freeBuffer(spectrum);

    // Select the band at -180 kHz by its absolute frequency.
    control.SelectFrequency(static_cast<double>(kCentre) - 180000.0);
    EXPECT_GE(control.SignalResults()->CurrentIndex(), 0);

    const QImage image = TarnPlotTest::Grab(control);
    const QString png = QDir(dir).filePath("spectrum_demo.png");
    ASSERT_TRUE(image.save(png)) << png.toStdString();
    std::printf("spectrum demo: %s (%d signals)\n", qPrintable(png), found);
    QFile::remove(QString::fromLocal8Bit(recordingPath));
}

} // namespace
