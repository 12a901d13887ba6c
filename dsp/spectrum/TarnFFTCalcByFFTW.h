#pragma once

#include <fftw3.h>

#include <memory>

#include "dsp/spectrum/TarnFFTCalc.h"

// TarnFFTCalc on FFTW's single-precision complex transform, computed by
// TarnSpectrumEngine on the process's threads. Takes its window and plan from
// TarnSetupCache and keeps them between calls: the window is fetched anew
// when size or window type change, plan and transform buffers only when the
// size changes. A custom window is the calculator's own.
class TarnFFTCalcByFFTW : public TarnFFTCalc
{
public:
    TarnFFTCalcByFFTW();
    ~TarnFFTCalcByFFTW() override;

    // Throws when the window generator gives no values (lengths of 2 or less),
    // for a power above 30 and when memory runs out; the calculator is then
    // not prepared.
    void Prepare(int power, int windowType) override;
    // Returns nullptr when the calculator is not prepared or the file cannot
    // be opened or is a directory; the file is opened once, so that a stream
    // (a named pipe) works too. Unfilled sample positions of a short file
    // keep the previous frame's values (zeros before the first frame).
    float *Calculate(const char *fileName, bool isComplex, int frameCount) override;

    // The current set-up, read-only (diagnostics and tests).
    fftwf_plan Plan() const { return plan.get(); }
    const double *Window() const { return window.get(); }
    const fftwf_complex *InBuffer() const { return inBuffer; }
    const fftwf_complex *OutBuffer() const { return outBuffer; }
    int PlanPower() const { return planPower; }
    int SampleCount() const { return sampleCount; }
    int WindowType() const { return windowType; }
    // How often the window and the plan (with its buffers) were set up.
    int WindowBuilds() const { return windowBuilds; }
    int PlanBuilds() const { return planBuilds; }

private:
    void BuildWindow(int type);
    void BuildPlan();
    void ReleasePlan();

    std::shared_ptr<fftwf_plan_s> plan;
    std::shared_ptr<const double> window;
    int planPower = -1;
    int sampleCount = 0;
    int windowType = 0;
    // sampleCount values each, allocated with the plan; the engine
    // transforms in its threads' own buffers.
    fftwf_complex *inBuffer = nullptr;
    fftwf_complex *outBuffer = nullptr;
    int windowBuilds = 0;
    int planBuilds = 0;
};
