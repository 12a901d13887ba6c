/*
 * Defines the abstract calculator's virtual destructor outside its header.
 */
#include "dsp/spectrum/TarnFFTCalc.h"

TarnFFTCalc::~TarnFFTCalc() = default;
