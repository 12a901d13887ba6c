#ifndef TARN_TOOLS_POWERSTEPPER_H
#define TARN_TOOLS_POWERSTEPPER_H

#include "tarnscope.h"
#include "tools/AnalyzeCommand.h"
#include "tools/SignalRow.h"
#include "tools/ViewSpectrum.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTextStream;
class SpectrumAnalysis;

// The [ and ] keys of show: the shown recording's spectrum again at half or
// twice the FFT size (--power one lower or higher), computed on a worker
// thread while the loop goes on, and given to the view with the frequency
// range it shows kept. A key pressed during a computation replaces it: the
// old one is cancelled and its result never shown. Everything but the
// computation runs on the loop's thread, which polls the worker with a GLib
// timeout on the default context.
class PowerStepper
{
public:
    // The status line: the computation's progress, the size shown, a limit
    // or an error.
    using StatusFunction = std::function<void(const QString &status)>;
    // Called once a new spectrum is in the view, with what it was computed from.
    using ShownFunction = std::function<void(const AnalyzeCommand::Input &input, const ViewSpectrum &spectrum)>;

    // view already shows analysis, computed from input and drawn from its
    // smoothed levels or not, with its peak hold or not; give it keys().
    // A limit's message goes to the status at every press beyond it, and to
    // notices once each time the limit is reached.
    PowerStepper(TarnView *view, const AnalyzeCommand::Input &input, const SpectrumAnalysis &analysis, bool hold,
                 bool smoothed, QTextStream &notices);
    // Cancels the computations and waits for them; shows nothing more.
    ~PowerStepper();
    PowerStepper(const PowerStepper &) = delete;
    PowerStepper &operator=(const PowerStepper &) = delete;

    void setStatusFunction(StatusFunction function) { m_status = std::move(function); }
    void setShownFunction(ShownFunction function) { m_shown = std::move(function); }
    // The view's key callback, to this stepper.
    ViewSpectrum::Keys keys();

    // One step: down (half the size, '[') when direction is negative, else up.
    void step(int direction);

    int power() const { return m_power; }  // shown
    int targetPower() const { return m_target; }  // shown, or being computed
    bool isComputing() const { return m_job != nullptr; }
    // The rows of the signals shown, by index; the vector stays where it is.
    const std::vector<SignalRow> &rows() const { return m_rows; }

    // The powers input can be stepped to: from TARN_MIN_POWER (with the band
    // detector, the smallest with 32 levels, the fewest it takes) up to the
    // largest that holds a whole frame of the segment, has bins that a
    // double tells apart, and is within TARN_MAX_POWER.
    static int minPower(const AnalyzeCommand::Input &input);
    static int maxPower(const AnalyzeCommand::Input &input);
    // The input at another power: every whole frame of the segment if input
    // took all of them, else the frames of the same stretch of samples (at
    // least one).
    static AnalyzeCommand::Input atPower(const AnalyzeCommand::Input &input, int power);

private:
    struct Job;

    // Polls the computations; the GLib timeout's function.
    static int poll(void *stepper);
    static void onKey(int32_t key, void *stepper);
    void start(int power);
    bool pollJobs();
    void show(Job &job);
    void report(const QString &status) const;
    QString sizeText(int power) const;

    TarnView *m_view;
    AnalyzeCommand::Input m_input;  // as the command read it
    bool m_hold;
    bool m_smoothed;
    QTextStream &m_notices;
    int m_min;
    int m_max;
    int m_power;
    int m_target;
    bool m_atLimit = false;
    std::vector<SignalRow> m_rows;
    std::unique_ptr<Job> m_job;                   // the computation of m_target
    std::vector<std::unique_ptr<Job>> m_retired;  // cancelled, not yet ended
    unsigned m_timer = 0;                         // GLib source id while polling
    int m_shownPercent = -1;
    StatusFunction m_status;
    ShownFunction m_shown;
};

#endif
