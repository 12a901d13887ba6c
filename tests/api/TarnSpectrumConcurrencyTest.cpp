// TarnCalcSpectrum and CalcFFT from many host threads at once, all sharing the
// one pool: every result equals the one the same call gives alone on one
// thread. Runs under ThreadSanitizer in its build.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

using namespace TarnSpectrumTesting;

// Computes each job once on a single thread, then lets twelve threads repeat the jobs in
// overlapping order and compares their results with those first ones. The jobs and expected levels
// are complete before a caller starts and are only read afterwards, so they need no lock. Failures
// are counted per caller and checked after all have been joined.
TEST(SpectrumConcurrency, ManyCallersShareThePoolAndKeepTheirBits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/rec.raw";
    ASSERT_TRUE(TarnTestSamples::Write(path, TarnTestSamples::Random(1 << 17, 41)));

    struct Job
    {
        const char *datatype;
        int power;
        int frames;
        bool hold;
        std::vector<float> expected, expectedMax;
    };
    // The file's 131,072 16-bit values make 262,144 bytes, enough for every job: the first needs
    // 200 frames of 256 samples at 4 bytes, 204,800.
    std::vector<Job> jobs = {{"ci16_le", 8, 200, true, {}, {}},
                             {"ri16_le", 11, 40, false, {}, {}},
                             {"cu8", 10, 100, true, {}, {}},
                             {"rf32_le", 6, 300, false, {}, {}}};
    const auto request = [&path](const Job &job, int threads) {
        TarnSpectrumRequest r = Request(job.datatype, job.power, job.frames);
        r.fileName = path.c_str();
        r.threads = threads;
        r.flags = job.hold ? TARN_SPECTRUM_HOLD : 0;
        return r;
    };
    for (Job &job : jobs) {
        const Outcome alone = Compute(request(job, 1));
        ASSERT_TRUE(alone.Ok()) << alone.status.message;
        job.expected = alone.levels;
        job.expectedMax = alone.maxHold;
    }
    std::unique_ptr<float, void (*)(void *)> calcExpected(CalcFFT(path.c_str(), true, 9, 100), freeBuffer);

    std::vector<std::thread> callers;
    // Each caller writes only its own element and the vector never grows, so the counts need no
    // atomics.
    std::vector<int> failures(12, 0);
    for (int t = 0; t < 12; ++t)
        callers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                // Caller 5 takes jobs 1, 2 and 3 in turn, so different sizes and datatypes run
                // side by side.
                const Job &job = jobs[static_cast<std::size_t>(t + round) % jobs.size()];
                // Gives thread limits of 0, 2 and 3, none of them the 1 used for the expected
                // levels.
                const Outcome got = Compute(request(job, t % 3 == 0 ? 0 : t % 3 + 1));
                if (!got.Ok() || !SameBits(got.levels, job.expected) || !SameBits(got.maxHold, job.expectedMax))
                    ++failures[static_cast<std::size_t>(t)];
                std::unique_ptr<float, void (*)(void *)> calc(CalcFFT(path.c_str(), true, 9, 100), freeBuffer);
                // A complex transform of power 9 has 512 levels, compared byte for byte.
                if (!calc || std::memcmp(calc.get(), calcExpected.get(), 512 * sizeof(float)) != 0)
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    for (std::thread &c : callers)
        c.join();
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "caller " << t;
}

} // namespace
