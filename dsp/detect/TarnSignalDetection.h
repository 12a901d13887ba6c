#pragma once

#include "tarnscope.h"

// Mean of n floats as a double, summed in index order; 0 when n <= 0.
double Mean(const float *values, int n);

// Centred moving average of count floats from source into destination
// (distinct arrays). The window is width values, or width - 1 when width is
// even, and shrinks symmetrically within half a window of either end; a width
// below 1 copies the values.
void MovingAverage(const float *source, float *destination, int count, int width);

// Most records DetectSignals can produce for count values.
int MaxSignalRecords(int count);

// Smooths spectrum (count values) with a moving average of width 100, which
// averages 99 values (an even width loses one), and scans it for signals: writes one record per closed signal into records, at most
// capacity of them, returns their number and overwrites spectrum with the
// smoothed values. count <= 0 touches nothing and returns 0.
int DetectSignals(float *spectrum, int count, double binWidth, double threshold,
                  TarnSignalRecord *records, int capacity);
