#pragma once

#include <fftw3.h>

#include <memory>
#include <string>

#include "dsp/spectrum/TarnWindows.h"

class QMutex;

// Windows and transform plans shared by every computation of the process:
// built once per size (and window type), then only read. Sizes up to 2^22
// stay cached for the life of the process; larger ones, whose set-up is
// small against a single frame, are built for the call and released with
// its last handle. Every plan is built and destroyed here, under
// plannerLock().
class TarnSetupCache
{
public:
    // The n values of built-in window type (TarnWindowType, 0 to 4; other
    // codes give Blackman-Harris), exactly as the generator gives them.
    // Throws std::invalid_argument for n <= 2.
    static std::shared_ptr<const double> Window(int type, int n);
    // The n values generator gives: the shared ones of its built-in type
    // when it is one of the built-in functions, else built for the caller
    // alone. Throws std::invalid_argument when it gives none.
    static std::shared_ptr<const double> Window(const WindowGenerator &generator, int n);

    // The forward complex single-precision plan of size n with FFTW_ESTIMATE:
    // execute it only with fftwf_execute_dft on fftwf_malloc'ed, out-of-place
    // buffers, any number of threads at once.
    static std::shared_ptr<fftwf_plan_s> Plan(int n);

    // The same transform planned with FFTW_MEASURE: faster on this machine,
    // but its results may differ from Plan's in the last bits. Its wisdom is
    // kept in WisdomFile(), read before the first such plan and rewritten
    // (atomically) whenever a size had to be measured.
    static std::shared_ptr<fftwf_plan_s> MeasuredPlan(int n);

    // TARNSCOPE_WISDOM if set, else $XDG_CACHE_HOME/tarnscope/fftwf-wisdom,
    // else ~/.cache/tarnscope/fftwf-wisdom; empty when none can be named.
    static std::string WisdomFile();

    // Serialises FFTW's planner, which is not thread-safe, across the
    // process. Created on first use, never destroyed.
    static QMutex &plannerLock();
};
