// The computation under load: 16 threads at once, for several seconds, run
// CalcFFT, calculators of their own that prepare different sizes and windows
// one after another (so plans are made and destroyed concurrently through the
// one planner lock), and SignalDetecting. Every result must equal the one the
// same call gave before, on one thread. ThreadSanitizer watches the run in its
// build; TARN_CONCURRENCY_SECONDS sets the duration (default 3).

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/spectrum/TarnFFTCalcByFFTW.h"
#include "dsp/spectrum/TarnWindows.h"
#include "tarnscope.h"

namespace {

// MakeJobs builds a fixed list of jobs from two sample files and some synthetic spectra. The test
// runs each job once on its own thread to record the expected bytes, then lets all threads walk
// the same list in shifted orders and compare. Run is const and keeps its buffers and calculator
// local, so the threads share the list without a lock, provided nothing changes a job once they
// have started. Jobs hold only paths, so the SampleFiles object, whose destructor deletes the
// directory, must outlive the joins.
constexpr int kThreads = 16;

double Seconds()
{
    // Unset, non-numeric, zero and negative values all end in the default, since atof gives 0 for
    // text that is no number.
    const char *text = std::getenv("TARN_CONCURRENCY_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 3.0;
}

// Two files of samples: a few tones in noise, real and interleaved I/Q.
class SampleFiles
{
public:
    SampleFiles()
        : dir(std::filesystem::temp_directory_path() / ("tarn-load-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(dir);
        std::uint32_t state = 0x9e3779b9u;
        std::vector<std::int16_t> samples(1 << 17);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            // The top 12 bits give noise from -2048 to 2047 and the tones add at most 13000 either
            // way, so the sum stays within 15048 and fits an int16. The fixed starting state makes
            // the samples the same in every run.
            const double noise = static_cast<double>(state >> 20) - 2048.0;
            const double tones = 9000.0 * std::sin(0.0123 * i) + 4000.0 * std::sin(0.731 * i);
            samples[i] = static_cast<std::int16_t>(tones + noise);
        }
        // Both files hold the same 131072 values; read as I/Q pairs they are 65536 complex
        // samples.
        Write(Real(), samples);
        Write(Complex(), samples);
    }
    ~SampleFiles() { std::filesystem::remove_all(dir); }

    std::string Real() const { return (dir / "real.raw").string(); }
    std::string Complex() const { return (dir / "complex.raw").string(); }

private:
    // A void function of its own, because ASSERT_NE returns from the function it stands in, which
    // a constructor does not allow.
    static void Write(const std::string &path, const std::vector<std::int16_t> &samples)
    {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << "cannot write " << path;
        std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file);
        std::fclose(file);
    }

    std::filesystem::path dir;
};

// A custom window for type -1: a plain generator of a raised sine.
double *SineWindow(int n)
{
    if (n <= 2)
        return nullptr;
    double *w = new double[static_cast<std::size_t>(n)];
    // The half-sample offset keeps the window symmetric and free of zeros: n = 4 gives about 0.38,
    // 0.92, 0.92, 0.38.
    for (int i = 0; i < n; ++i)
        w[i] = std::sin(3.141592653589793 * (i + 0.5) / n);
    return w;
}

// One unit of work; Run gives its result as bytes to compare.
struct Job
{
    // Name indexes its table of names by this value, so both must keep the same order.
    enum Kind { Export, Calculator, Detect } kind;
    std::string file;
    bool isComplex = false;
    int frames = 1;
    // Export: power. Calculator: two set-ups run one after the other.
    int power = 0, type = 0, power2 = 0, type2 = 0;
    std::vector<float> spectrum; // Detect: the input
    double binWidth = 1.0, threshold = 6.0;
    std::vector<std::uint8_t> expected;

    // An empty result means a computation returned NULL. Detect is never empty, as it appends at
    // least its count.
    std::vector<std::uint8_t> Run() const
    {
        std::vector<std::uint8_t> out;
        auto append = [&out](const void *p, std::size_t bytes) {
            const auto *b = static_cast<const std::uint8_t *>(p);
            out.insert(out.end(), b, b + bytes);
        };
        // Values in a spectrum of 2^p samples: p = 12 gives 4096 for complex input and 2048 for
        // real.
        auto bins = [this](int p) { return (std::size_t(1) << p) / (isComplex ? 1 : 2); };
        switch (kind) {
        case Export: {
            float *s = CalcFFT(file.c_str(), isComplex, power, frames);
            if (s != nullptr)
                append(s, bins(power) * sizeof(float));
            freeBuffer(s);
            break;
        }
        case Calculator: {
            TarnFFTCalcByFFTW calculator;
            calculator.customWindow = SineWindow;
            calculator.Prepare(power, type);
            std::unique_ptr<float[]> first(calculator.Calculate(file.c_str(), isComplex, frames));
            calculator.Prepare(power2, type2);
            std::unique_ptr<float[]> second(calculator.Calculate(file.c_str(), isComplex, frames));
            // If either set-up fails nothing is appended, so the serial pass reports the job
            // instead of accepting half a result.
            if (first && second) {
                append(first.get(), bins(power) * sizeof(float));
                append(second.get(), bins(power2) * sizeof(float));
            }
            break;
        }
        case Detect: {
            // SignalDetecting writes into the array it is given, so it gets a copy; the shared
            // input must stay as it was for the other threads. The changed values are part of the
            // result too.
            std::vector<float> values = spectrum;
            const int capacity = static_cast<int>(values.size()) > 100 ? (static_cast<int>(values.size()) - 100) / 202 : 0;
            // Room for one more than the capacity, so data() points at real storage even when the
            // capacity is 0. 1024 values give (1024 - 100) / 202 = 4 records, plus one.
            std::vector<TarnSignalRecord> records(static_cast<std::size_t>(capacity) + 1);
            std::int32_t count = -1;
            SignalDetecting(values.data(), static_cast<std::int32_t>(values.size()), binWidth, threshold,
                            records.data(), &count);
            append(&count, sizeof count);
            if (count > 0)
                append(records.data(), sizeof(TarnSignalRecord) * static_cast<std::size_t>(count));
            append(values.data(), values.size() * sizeof(float));
            break;
        }
        }
        return out;
    }

    std::string Name() const
    {
        const char *names[] = {"CalcFFT", "calculator", "SignalDetecting"};
        return std::string(names[kind]) + (isComplex ? " complex" : " real") + " power " + std::to_string(power) +
               "/" + std::to_string(power2) + " types " + std::to_string(type) + "/" + std::to_string(type2) +
               " count " + std::to_string(spectrum.size());
    }
};

std::vector<Job> MakeJobs(const SampleFiles &files)
{
    std::vector<Job> jobs;
    for (int power = 6; power <= 13; ++power) {
        for (bool isComplex : {false, true}) {
            Job job;
            job.kind = Job::Export;
            job.file = isComplex ? files.Complex() : files.Real();
            job.isComplex = isComplex;
            job.power = power;
            job.frames = 1 + (power % 4);
            jobs.push_back(job);
        }
    }
    // Every window type (7 falls back to type 0, -1 is the custom window),
    // re-prepared with a new size or only a new window.
    const int types[] = {0, 1, 2, 3, 4, 7, -1};
    for (int k = 0; k < 14; ++k) {
        Job job;
        job.kind = Job::Calculator;
        job.isComplex = k % 2 != 0;
        job.file = job.isComplex ? files.Complex() : files.Real();
        job.power = 7 + k % 5;
        // With 7 types and k's parity choosing the file, the 14 jobs start each type once on real
        // and once on complex input.
        job.type = types[k % 7];
        // Multiples of 3 keep the power, so only the window changes: k = 0 prepares 7 with type 0,
        // then 7 with type 3. k = 1 goes from 8 to 11.
        job.power2 = k % 3 == 0 ? job.power : 6 + (k * 5) % 7;
        job.type2 = types[(k + 3) % 7];
        job.frames = 2;
        jobs.push_back(job);
    }
    // Spectra with flat-topped bands over a noise floor, and the export's own.
    for (int k = 0; k < 8; ++k) {
        Job job;
        job.kind = Job::Detect;
        const int count = 1024 + 731 * k;
        job.spectrum.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Every third stretch, starting with the second, is a band 30 dB above the floor, with
            // a ripple of 0 to 5 dB on both. For k = 0 the band covers values 300 to 599 of 1024.
            const bool band = (i / (300 + 40 * k)) % 3 == 1;
            job.spectrum[i] = (band ? -70.0f : -100.0f) + 0.5f * static_cast<float>((i * 7 + k) % 11);
        }
        job.binWidth = k % 2 == 0 ? 1.0 : 12207.03125;
        job.threshold = 3.0 + k;
        jobs.push_back(job);
    }
    float *s = CalcFFT(files.Complex().c_str(), true, 12, 4);
    if (s != nullptr) {
        Job job;
        job.kind = Job::Detect;
        job.spectrum.assign(s, s + 4096);
        jobs.push_back(job);
    }
    // The job took its own copy of the values, so the export's buffer can go.
    freeBuffer(s);
    return jobs;
}

TEST(ConcurrencyLoad, SixteenThreadsGiveTheSerialResults)
{
    SampleFiles files;
    std::vector<Job> jobs = MakeJobs(files);
    // The expected bytes must be complete before the first thread starts, as the threads read them
    // unlocked.
    for (Job &job : jobs) {
        job.expected = job.Run();
        ASSERT_FALSE(job.expected.empty()) << job.Name() << " should give a result";
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds());
    std::atomic<long> runs{0};
    std::atomic<long> mismatches{0};
    std::mutex firstMutex;
    std::string first;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            // Each thread walks all jobs from its own offset, and at least once.
            std::size_t pass = 0;
            for (std::size_t k = 0;; ++k) {
                // The step of 7 shares no factor with the 39 jobs, so any 39 consecutive k visit
                // each job once. A job count divisible by 7 would break this: with 42, a thread
                // would see only 6 of them.
                const Job &job = jobs[(k * 7 + static_cast<std::size_t>(t) * 5) % jobs.size()];
                if (job.Run() != job.expected) {
                    // fetch_add returns the previous value, so only the first mismatch stores its
                    // name; later ones are just counted.
                    if (mismatches.fetch_add(1) == 0) {
                        std::lock_guard<std::mutex> lock(firstMutex);
                        first = job.Name();
                    }
                }
                runs.fetch_add(1);
                if ((k + 1) % jobs.size() == 0)
                    ++pass;
                // The deadline alone does not end a thread: on a slow machine it still finishes
                // its first full pass, which the lower bound on runs relies on.
                if (pass > 0 && std::chrono::steady_clock::now() >= deadline)
                    break;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(mismatches.load(), 0) << "results differing from the serial ones; first: " << first;
    EXPECT_GE(runs.load(), static_cast<long>(kThreads * jobs.size()))
        << "every thread should have run every job at least once";
    std::printf("%ld calls on %d threads in %.1f s, %zu distinct jobs\n", runs.load(), kThreads, Seconds(),
                jobs.size());
}

} // namespace
