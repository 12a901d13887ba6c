#pragma once

// Straightforward implementations of the computations, written from their
// definitions with no attention to speed, and the comparisons the fuzz
// targets make with them.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnSpectrumReference.h"

namespace TarnFuzzReference {

// 20 * log10(32768): the full scale of 16-bit samples in dB.
constexpr double kFullScaleDb = 90.30899869919436;

// The window and the averaged spectrum of raw file bytes: the references of
// the computation tests.
using TarnSpectrumReference::BlackmanHarris;
inline std::vector<float> Spectrum(const std::vector<std::uint8_t> &file, bool isComplex, int power, int frameCount,
                                   const std::vector<double> &w)
{
    return TarnSpectrumReference::SpectrumOfBytes(file, isComplex, power, frameCount, w);
}

// Highest level in dB one frame of full-scale samples can reach with window w:
// every sample at the extreme, all in phase.
double PeakLevel(const std::vector<double> &w, bool isComplex);
// Lowest level of a non-zero magnitude: the smallest positive float.
double FloorLevel();

// Centred moving average of the values, the window shrinking symmetrically
// near both ends; width below 1 copies.
std::vector<float> MovingAverage(const std::vector<float> &values, int width);

// Signal records of an already smoothed spectrum: the two-state scan. With
// positions, also the start and end position of every record.
std::vector<TarnSignalRecord> Detect(const std::vector<float> &smoothed, double binWidth, double threshold,
                                     std::vector<std::pair<int, int>> *positions = nullptr);

// Equal bit for bit, or both NaN (the payload of a NaN is not part of any result).
bool Same(float a, float b);
bool Same(double a, double b);
bool Same(const TarnSignalRecord &a, const TarnSignalRecord &b);

// Bytes of the heap block at p as the allocator knows it, or -1 where the
// build cannot tell (no AddressSanitizer).
long long AllocatedBytes(const void *p);

} // namespace TarnFuzzReference
