/*
 * Jobs store their fractions in an array of atomics, and a drawing thread averages them into one
 * line that it rewrites in place. The mutex covers the stream and the stop and drawn flags, so a
 * redraw, interleaved output and the destructor's clearing take turns. Storing a fraction takes no
 * lock, so a job does not wait for the terminal.
 */
#include "tools/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

// Keeps at least one job, so the average in run() has no zero divisor. m_jobs is declared before
// m_fractions, which needs it for its size.
ProgressBar::ProgressBar(int jobs, bool shown, std::FILE *stream)
    : m_jobs(std::max(jobs, 1)), m_fractions(new std::atomic<double>[static_cast<size_t>(m_jobs)]), m_stream(stream),
      m_start(std::chrono::steady_clock::now())
{
    // Before C++20 a new atomic holds no defined value, so these stores must come before the
    // thread starts reading.
    for (int i = 0; i < m_jobs; ++i)
        m_fractions[i].store(0.0);
    if (shown)
        m_thread = std::thread([this] { run(); });
}

ProgressBar::~ProgressBar()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the thread cannot test the flag and then start waiting after the
        // notification has passed.
        m_stop = true;
        clearLocked();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The thread may have drawn once more before it saw m_stop.
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
}

bool ProgressBar::wanted(bool quiet)
{
    return !quiet && ::isatty(STDERR_FILENO) == 1;
}

void ProgressBar::set(int job, double fraction)
{
    if (job >= 0 && job < m_jobs)
        m_fractions[job].store(std::clamp(fraction, 0.0, 1.0), std::memory_order_relaxed);
}

void ProgressBar::interleave(const std::function<void()> &write)
{
    // Held while write runs, so write must not call interleave on the same bar: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
    write();
}

QString ProgressBar::render(double fraction, int done, int jobs)
{
    // A NaN from one job makes the whole average NaN; it is drawn as 0, since converting it to int
    // is undefined.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // Both conversions round down: 0.126 gives 5 marks, 35 dots and 12%, and only a full 1.0 shows
    // 100%.
    const int filled = static_cast<int>(clamped * kWidth);
    QString line = QStringLiteral("[%1%2] %3%")
                       .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
                       .arg(static_cast<int>(clamped * 100.0), 3);
    if (jobs > 1)
        line += QStringLiteral("  %1 of %2 files").arg(done).arg(jobs);
    return line;
}

void ProgressBar::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // Waiting releases the mutex, which lets interleave and the destructor in between two
        // draws.
        m_wake.wait_for(lock, kInterval);
        if (m_stop || std::chrono::steady_clock::now() - m_start < kDelay)
            continue;
        double sum = 0.0;
        int done = 0;
        for (int i = 0; i < m_jobs; ++i) {
            const double fraction = m_fractions[i].load(std::memory_order_relaxed);
            // Jobs weigh the same whatever their size: 1.0, 0.5, 0 and 0 give 37% and 1 of 4
            // files.
            sum += fraction;
            done += fraction >= 1.0 ? 1 : 0;
        }
        const QByteArray line = render(sum / m_jobs, done, m_jobs).toLocal8Bit();
        std::fprintf(m_stream, "\r%s", line.constData());
        std::fflush(m_stream);
        m_drawn = true;
    }
}

void ProgressBar::clearLocked()
{
    if (!m_drawn)
        return;
    // Back to the line's start and erase it, leaving the cursor there.
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_drawn = false;
}
