// TarnCalcSpectrogram from several host threads at once on the one pool, as a
// spectrogram view's workers call it: every result equals the same call's
// alone on one thread. Runs under ThreadSanitizer in its build.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

// Calls TarnCalcSpectrogram on one file from eight threads at once and compares each result with a
// reference computed beforehand. A helper builds the request, copies the levels out and frees the
// buffer; a failed call gives an empty vector. The references are made with threads set to 1 and
// the concurrent calls with 0, so the test also compares the two settings.
std::vector<float> Rows(const std::string &path, const char *datatype, int power, int rows, std::int64_t hop,
                        std::uint32_t flags, int threads)
{
    TarnSpectrogramRowsRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.fileName = path.c_str();
    request.datatype = datatype;
    request.power = power;
    // -1 asks for as many whole frames as the file holds.
    request.frameCount = -1;
    request.rowCount = rows;
    request.hop = hop;
    request.flags = flags;
    request.threads = threads;
    TarnSpectrogramRowsResult result;
    std::memset(&result, 0, sizeof result);
    result.size = sizeof result;
    const TarnStatus status = TarnCalcSpectrogram(&request, &result);
    std::vector<float> levels;
    if (status.code == TARN_OK)
        levels.assign(result.levels, result.levels + static_cast<std::size_t>(result.rows) * result.count);
    freeBuffer(result.levels);
    return levels;
}

TEST(SpectrogramConcurrency, ViewWorkersShareThePoolAndKeepTheirBits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/rec.raw";
    // The same bytes serve all the jobs, read as 16-bit complex, 16-bit real or 8-bit complex
    // samples.
    ASSERT_TRUE(TarnTestSamples::Write(path, TarnTestSamples::Random(1 << 18, 43)));
    struct Job
    {
        const char *datatype;
        int power, rows;
        std::int64_t hop;
        std::uint32_t flags;
        std::vector<float> expected;
    };
    std::vector<Job> jobs = {{"ci16_le", 8, 100, 0, 0, {}},
                             {"ci16_le", 9, 33, 128, TARN_SPECTROGRAM_MAXIMUM, {}},
                             {"ri16_le", 10, 7, 0, 0, {}},
                             {"cu8", 7, 250, 100, 0, {}}};
    for (Job &job : jobs) {
        job.expected = Rows(path, job.datatype, job.power, job.rows, job.hop, job.flags, 1);
        // An empty reference would equal an empty result, so a failed call must stop the test
        // here.
        ASSERT_FALSE(job.expected.empty()) << job.datatype;
    }
    // One int per caller and job. A vector<bool> packs its elements into shared words, and threads
    // writing neighbouring ones would race.
    std::vector<int> same(8 * jobs.size(), 0);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < 8; ++c)
        callers.emplace_back([&, c] {
            for (std::size_t j = 0; j < jobs.size(); ++j) {
                // Each caller starts one job further on, so different sizes and datatypes overlap
                // in time: caller 1 begins with job 1, caller 5 likewise.
                const Job &job = jobs[(j + c) % jobs.size()];
                same[c * jobs.size() + j] = TarnSpectrumTesting::SameBits(
                    Rows(path, job.datatype, job.power, job.rows, job.hop, job.flags, 0), job.expected);
            }
        });
    for (std::thread &caller : callers)
        caller.join();
    for (std::size_t i = 0; i < same.size(); ++i)
        EXPECT_TRUE(same[i]) << "caller " << i / jobs.size() << ", job " << i % jobs.size();
}

} // namespace
