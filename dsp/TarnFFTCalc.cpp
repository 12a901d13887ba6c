/*
 * Anchors the abstract calculator's vtable here through its out-of-line virtual destructor.
 */
#include "dsp/TarnFFTCalc.h"

TarnFFTCalc::~TarnFFTCalc() = default;
