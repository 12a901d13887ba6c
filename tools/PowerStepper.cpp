/*
 * Recomputes a shown spectrum at another FFT size when [ or ] is pressed, without blocking the
 * view. step moves the target and start runs the computation as a Job on its own thread; a GLib
 * timer polls the jobs, and show puts a finished one into the view. A newer press cancels the
 * running job and retires it until its thread can be joined without waiting. Everything but the
 * Job's atomics and results belongs to the loop's thread.
 */
#include "tools/PowerStepper.h"

#include "tools/SpectrumAnalysis.h"
#include "tools/ToolError.h"

#include <QTextStream>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

namespace {

// How often the loop looks at a running computation: progress at 10 Hz.
constexpr guint kPollMilliseconds = 100;
// TarnFindBands takes spectra of at least this many levels.
constexpr int kBandDetectorMinLevels = 32;

// Whether the bins of a spectrum at power have frequencies a double tells
// apart (analyze refuses a power where they do not).
bool hasDistinctBins(const AnalyzeCommand::Input &input, int power)
{
    const double binWidth = input.sampleRate / static_cast<double>(int64_t(1) << power);
    const double highest = std::fabs(input.centre) + input.sampleRate;
    // The gap to the next double at the highest frequency. Near 2^53 it is 2, so bins must be at
    // least 4 Hz apart: at a rate of 16, power 2 passes and power 3, with bins of 2 Hz, does not.
    const double step = std::nextafter(highest, HUGE_VAL) - highest;
    return binWidth >= std::numeric_limits<double>::min() && std::isfinite(highest) && 2.0 * step <= binWidth;
}

} // namespace

// One computation on its worker thread. The worker writes the results and
// then finished; the loop's thread reads them only after finished.
struct PowerStepper::Job {
    // The job's own copy, so the worker does not read the stepper's members.
    AnalyzeCommand::Input input;
    std::atomic<bool> cancelled{false};
    std::atomic<double> progress{0.0};
    std::atomic<bool> finished{false};
    std::optional<SpectrumAnalysis> analysis;
    std::optional<ViewSpectrum> spectrum;
    QString error;  // empty when cancelled or done
    std::thread thread;
};

PowerStepper::PowerStepper(TarnView *view, const AnalyzeCommand::Input &input, const SpectrumAnalysis &analysis,
                           bool hold, bool smoothed, QTextStream &notices)
    : m_view(view),
      m_input(input),
      m_hold(hold),
      m_smoothed(smoothed),
      m_notices(notices),
      m_min(minPower(input)),
      m_max(std::max(maxPower(input), input.power)),
      m_power(input.power),
      m_target(input.power),
      m_rows(analysis.rows)
{
}

// The timer goes first, so that poll cannot run on a destroyed stepper. Each worker is then
// cancelled and joined, as destroying a joinable thread would terminate the program.
PowerStepper::~PowerStepper()
{
    if (m_timer != 0)
        g_source_remove(m_timer);
    if (m_job)
        m_retired.push_back(std::move(m_job));
    for (const std::unique_ptr<Job> &job : m_retired) {
        job->cancelled = true;
        job->thread.join();
    }
}

ViewSpectrum::Keys PowerStepper::keys()
{
    return {&PowerStepper::onKey, this};
}

int PowerStepper::minPower(const AnalyzeCommand::Input &input)
{
    int power = TARN_MIN_POWER;
    // Real input has half as many bins as samples, so 32 levels need power 6, and complex input
    // power 5, unless TARN_MIN_POWER is higher already.
    if (input.detector == SignalFinder::Detector::Bands)
        while ((int64_t(1) << power) / (input.isComplex ? 1 : 2) < kBandDetectorMinLevels)
            ++power;
    return power;
}

int PowerStepper::maxPower(const AnalyzeCommand::Input &input)
{
    int power = TARN_MAX_POWER(input.isComplex);
    // At least one whole transform must fit: 5000 samples allow 2^12 = 4096 but not 2^13.
    while (power > TARN_MIN_POWER
           && ((input.segment.sampleCount >> power) < 1 || !hasDistinctBins(input, power)))
        --power;
    return power;
}

AnalyzeCommand::Input PowerStepper::atPower(const AnalyzeCommand::Input &input, int power)
{
    AnalyzeCommand::Input stepped = input;
    stepped.power = power;
    stepped.autoPower = false;
    const int64_t whole = input.segment.sampleCount >> power;
    // An input that used all its frames still does at the new size; otherwise about the same
    // stretch of samples is kept. Of 100000 samples at power 10, all 97 frames become 24 at power
    // 12, while 40 frames (40960 samples) become 10. At power 16 the shift gives 0, which is
    // raised to 1.
    const bool allFrames = input.frames == input.segment.sampleCount >> input.power;
    const int64_t samples = input.frames << input.power;
    stepped.frames = allFrames ? whole : std::clamp<int64_t>(samples >> power, 1, std::max<int64_t>(whole, 1));
    return stepped;
}

void PowerStepper::onKey(int32_t key, void *stepper)
{
    // No exception may reach the view's event handling.
    try {
        if (key == '[' || key == ']')
            static_cast<PowerStepper *>(stepper)->step(key == '[' ? -1 : 1);
    } catch (...) {
    }
}

QString PowerStepper::sizeText(int power) const
{
    const int64_t size = int64_t(1) << power;
    return QStringLiteral("FFT size %1 (2^%2, %3 bins)")
        .arg(size)
        .arg(power)
        .arg(m_input.isComplex ? size : size / 2);
}

void PowerStepper::report(const QString &status) const
{
    if (m_status)
        m_status(status);
}

void PowerStepper::step(int direction)
{
    // Counts from the target, not from the size shown, so quick presses add up: from 12, two
    // presses of ] aim at 14 even while 13 is still computing.
    const int target = m_target + (direction < 0 ? -1 : 1);
    if (target < m_min || target > m_max) {
        const QString notice =
            sizeText(m_target)
            + (target > m_max ? QStringLiteral(" is the largest for this recording")
               : m_min > TARN_MIN_POWER ? QStringLiteral(" is the smallest the band detector takes")
                                        : QStringLiteral(" is the smallest"));
        // The status says it at every press, the notices once until the size
        // moves away from the limit again.
        report(notice);
        if (!m_atLimit) {
            m_notices << "tarnscope: " << notice << '\n';
            m_notices.flush();
        }
        m_atLimit = true;
        return;
    }
    m_atLimit = false;
    m_target = target;
    if (m_job) {
        m_job->cancelled = true;
        m_retired.push_back(std::move(m_job));
    }
    // Back at the size still on display there is nothing to compute. The timer is needed even so,
    // to join the job just retired.
    if (target == m_power)
        report(sizeText(m_power));
    else
        start(target);
    if (m_timer == 0)
        m_timer = g_timeout_add(kPollMilliseconds, &PowerStepper::poll, this);
}

void PowerStepper::start(int power)
{
    auto job = std::make_unique<Job>();
    job->input = atPower(m_input, power);
    // The Job stays at this address when its unique_ptr moves to m_job or m_retired, so the worker
    // can keep the pointer.
    Job *work = job.get();
    const bool hold = m_hold;
    const bool smoothed = m_smoothed;
    job->thread = std::thread([work, hold, smoothed] {
        try {
            const auto progress = [work](double fraction) {
                work->progress = fraction;
                return work->cancelled.load();
            };
            SpectrumAnalysis analysis = SpectrumAnalysis::compute(work->input, hold, progress);
            work->spectrum.emplace(ViewSpectrum::of(analysis, smoothed));
            work->analysis.emplace(std::move(analysis));
        } catch (const ToolError &error) {
            if (!error.isCancelled())
                work->error = error.message();
        } catch (const std::exception &error) {
            work->error = QString::fromLocal8Bit(error.what());
        }
        // Written last on every path, as it tells the loop's thread that results and error are
        // complete.
        work->finished = true;
    });
    m_job = std::move(job);
    m_shownPercent = 0;
    report(QStringLiteral("%1: computing, 0%").arg(sizeText(power)));
}

int PowerStepper::poll(void *stepper)
{
    try {
        return static_cast<PowerStepper *>(stepper)->pollJobs() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    } catch (...) {
        return G_SOURCE_CONTINUE;
    }
}

bool PowerStepper::pollJobs()
{
    // remove_if tests each job once, so a thread is joined once, and just when it is about to end.
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [](const std::unique_ptr<Job> &job) {
                                       if (!job->finished)
                                           return false;
                                       job->thread.join();
                                       return true;
                                   }),
                    m_retired.end());
    if (m_job && m_job->finished) {
        m_job->thread.join();
        // Taken out of m_job before it is shown, so the slot is free even if show throws.
        std::unique_ptr<Job> job = std::move(m_job);
        show(*job);
    } else if (m_job) {
        const int percent = static_cast<int>(m_job->progress * 100.0);
        if (percent != m_shownPercent) {
            m_shownPercent = percent;
            report(QStringLiteral("%1: computing, %2%").arg(sizeText(m_target)).arg(percent));
        }
    }
    if (m_job || !m_retired.empty())
        return true;
    // Returning false destroys the GLib source; a zero id lets the next step start a new one and
    // keeps the destructor from removing a dead one.
    m_timer = 0;
    return false;
}

void PowerStepper::show(Job &job)
{
    // Only failures arrive here without a spectrum, as cancelled jobs are retired. The target
    // returns to the size on display, so the next press counts from there.
    if (!job.spectrum) {
        m_target = m_power;
        report(QStringLiteral("%1: %2").arg(sizeText(job.input.power), job.error));
        return;
    }
    // ShowFFT shows the whole band: the range shown before comes back after.
    TarnViewStateRequest state{};
    state.size = sizeof state;
    state.view = m_view;
    const bool zoomed = TarnGetViewState(&state).code == TARN_OK && state.count > 0;
    try {
        job.spectrum->showIn(m_view, keys());
    } catch (const ToolError &error) {
        report(error.message());
    }
    if (zoomed)
        SetShowRangeX(m_view, state.frequencyLow, state.frequencyHigh);
    m_power = job.input.power;
    m_rows = job.analysis->rows;
    try {
        if (m_shown)
            m_shown(job.input, *job.spectrum);
        report(sizeText(m_power));
    } catch (const ToolError &error) {
        report(error.message());
    }
}
