// CalcFFT and SignalDetecting on several threads at once give what the same
// calls give one after another. Run under ThreadSanitizer by the CI.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

// Runs a fixed mix of calls one after another for reference, then again with one thread per call,
// and compares the two. A call is described by its sample layout, power and frame count, and a
// helper copies its result into a plain vector so that the library's buffer is released before
// anything is compared. The detection test works the same way on spectra held in memory and
// compares both the smoothed spectrum and the records. Each thread writes to its own slot of a
// vector sized beforehand, and the slots are read after the joins.
struct Call
{
    bool isComplex;
    int power;
    int frames;
};

// Different sizes so that the threads plan and destroy different plans at
// the same time, through the one planner lock.
const Call kCalls[8] = {{false, 10, 4}, {true, 10, 4}, {false, 12, 2}, {true, 11, 3},
                        {false, 8, 16}, {true, 9, 8},  {false, 13, 1}, {true, 12, 2}};

std::vector<float> CalcSpectrum(const std::string &path, const Call &c)
{
    float *s = CalcFFT(path.c_str(), c.isComplex, c.power, c.frames);
    if (s == nullptr)
        return {};
    // A complex call yields 2^power bins and a real one half as many: 1024 and 512 at power 10.
    // The copy has to be made before freeBuffer.
    std::vector<float> values(s, s + (c.isComplex ? size_t(1) << c.power : size_t(1) << (c.power - 1)));
    freeBuffer(s);
    return values;
}

TEST(ComputationConcurrency, CalcFFTOnEightThreadsEqualsSerialCalls)
{
    TarnTestSamples::Files files;
    ASSERT_TRUE(files.Valid());
    const std::string path = files.Add(TarnTestSamples::Random(2 * 16384, 11));

    std::vector<std::vector<float>> serial;
    for (const Call &c : kCalls)
        serial.push_back(CalcSpectrum(path, c));

    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<float>> parallel(8);
        std::vector<std::thread> threads;
        // t is captured by value because the loop changes it while the threads already started
        // still run.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] { parallel[t] = CalcSpectrum(path, kCalls[t]); });
        for (std::thread &t : threads)
            t.join();
        for (int t = 0; t < 8; ++t) {
            // A failed call comes back as an empty vector, and comparing zero bytes would pass, so
            // the reference must hold something.
            ASSERT_FALSE(serial[t].empty());
            EXPECT_EQ(std::memcmp(parallel[t].data(), serial[t].data(), serial[t].size() * sizeof(float)), 0)
                << "round " << round << ", call " << t << " differs from the serial result";
        }
    }
}

TEST(ComputationConcurrency, SignalDetectingOnEightThreadsEqualsSerialCalls)
{
    std::vector<std::vector<float>> inputs;
    for (int t = 0; t < 8; ++t) {
        std::vector<float> v(5000 + 500 * t, -100.0f);
        for (int i = 1000 + 100 * t; i < 1400 + 100 * t; ++i)
            v[i] = -60.0f;
        inputs.push_back(v);
    }
    // The spectrum is taken by value because SignalDetecting smooths in place; the inputs stay
    // unchanged for the threaded run.
    auto detect = [](std::vector<float> spectrum, std::vector<TarnSignalRecord> &records) {
        // Room for as many records as the call may write: 5000 bins give 4900 / 202 = 24.
        records.assign((spectrum.size() - 100) / 202, TarnSignalRecord{0, 0, 0});
        int32_t n = 0;
        SignalDetecting(spectrum.data(), static_cast<int32_t>(spectrum.size()), 1.0, 6.0, records.data(), &n);
        records.resize(static_cast<size_t>(n));
        return spectrum;
    };
    std::vector<std::vector<TarnSignalRecord>> serialRecords(8), parallelRecords(8);
    std::vector<std::vector<float>> serial(8), parallel(8);
    for (int t = 0; t < 8; ++t)
        serial[t] = detect(inputs[t], serialRecords[t]);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { parallel[t] = detect(inputs[t], parallelRecords[t]); });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(parallel[t], serial[t]) << "thread " << t << ": smoothed spectrum";
        ASSERT_EQ(parallelRecords[t].size(), serialRecords[t].size()) << "thread " << t;
        ASSERT_EQ(serialRecords[t].size(), 1u) << "thread " << t << " must find its one signal";
        EXPECT_EQ(std::memcmp(parallelRecords[t].data(), serialRecords[t].data(), sizeof(TarnSignalRecord)), 0);
    }
}

} // namespace
