#ifndef TARN_TOOLS_PROGRESSBAR_H
#define TARN_TOOLS_PROGRESSBAR_H

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A progress bar on one line of a terminal for a number of jobs that run at
// the same time (the files of one analyze run). Jobs report their fraction
// done from any thread; a thread of the bar's own redraws the line a few times
// a second, and only once the work has taken longer than kDelay, so that short
// runs print nothing. A bar that is not shown costs nothing but the stores.
class ProgressBar
{
public:
    static constexpr std::chrono::milliseconds kDelay{500};
    static constexpr std::chrono::milliseconds kInterval{200};
    static constexpr int kWidth = 40;

    // shown: whether to draw at all (see wanted()).
    ProgressBar(int jobs, bool shown, std::FILE *stream = stderr);
    // Stops the drawing thread and clears the line.
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // Whether a bar belongs on stderr: it is a terminal and --quiet was not given.
    static bool wanted(bool quiet);

    // Job job (from 0) is fraction done, in [0, 1]. Any thread.
    void set(int job, double fraction);
    // Runs write, which prints to the terminal, with the bar's line cleared.
    void interleave(const std::function<void()> &write);

    // The line drawn for fraction done overall, done of jobs finished:
    // "[#####...]  12%", with "  3 of 200 files" for more than one job.
    static QString render(double fraction, int done, int jobs);

private:
    void run();
    void clearLocked();

    const int m_jobs;
    std::unique_ptr<std::atomic<double>[]> m_fractions;
    std::FILE *m_stream;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_drawn = false;
    std::thread m_thread;
};

#endif
