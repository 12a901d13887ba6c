#pragma once

#include <fftw3.h>

#include "dsp/TarnFFTCalc.h"

class QMutex;

// TarnFFTCalc on FFTW's single-precision complex transform, computed by
// TarnSpectrumEngine on the process's threads. Keeps its window and plan
// between calls: the window is rebuilt when size or window type
// change, plan and transform buffers only when the size changes.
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
    // be opened. Unfilled sample positions of a short file keep the previous
    // frame's values (zeros before the first frame).
    float *Calculate(const char *fileName, bool isComplex, int frameCount) override;

    // The calculation of Calculate with a given window and plan of size
    // 2^power (planned on fftwf_malloc'ed out-of-place buffers): frames
    // computed on the process's thread pool, the same bits as one thread.
    // nullptr when the file cannot be opened.
    static float *CalculateWith(const double *window, fftwf_plan plan, int power, const char *fileName,
                                bool isComplex, int frameCount);
    // As CalculateWith, on file descriptor fd, which it takes over: a file
    // opened once, so that a stream (a named pipe) is not opened twice.
    static float *CalculateOn(const double *window, fftwf_plan plan, int power, int fd, const char *fileName,
                              bool isComplex, int frameCount);

    // Serialises FFTW's planner, which is not thread-safe, across all
    // calculators of the process. Created on first use, never destroyed.
    static QMutex &plannerLock();

    // The current set-up, read-only (diagnostics and tests).
    fftwf_plan Plan() const { return plan; }
    const double *Window() const { return window; }
    const fftwf_complex *InBuffer() const { return inBuffer; }
    const fftwf_complex *OutBuffer() const { return outBuffer; }
    int PlanPower() const { return planPower; }
    int SampleCount() const { return sampleCount; }
    int WindowType() const { return windowType; }
    // How often the window and the plan (with its buffers) were built.
    int WindowBuilds() const { return windowBuilds; }
    int PlanBuilds() const { return planBuilds; }

private:
    void BuildWindow(int type);
    void BuildPlan();
    void ReleasePlan();

    fftwf_plan plan = nullptr;
    double *window = nullptr;
    int planPower = -1;
    int sampleCount = 0;
    int windowType = 0;
    fftwf_complex *inBuffer = nullptr;
    fftwf_complex *outBuffer = nullptr;
    int windowBuilds = 0;
    int planBuilds = 0;
};
