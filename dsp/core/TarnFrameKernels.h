#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// The per-frame loops of TarnSpectrumEngine. Each has a scalar form, which is
// the definition, and an AVX2 form that performs the same operations with the
// same roundings on several positions at once; the plain names dispatch to
// AVX-512 or AVX2 where the CPU has it. Spectra and transform buffers are interleaved
// (real, imaginary) float pairs.
namespace TarnFrameKernels {

bool Avx2Available();

// in[i] = (sample[i] * window[i], 0), each product in double rounded to float.
void WindowReal(const std::int16_t *samples, const double *window, float *in, std::size_t n);
// in[i] = (sample[2i] * window[i], sample[2i+1] * window[i]).
void WindowComplex(const std::int16_t *samples, const double *window, float *in, std::size_t n);
// magnitude[p] = sqrt(re^2 + im^2) * scale of bin p, in double rounded to float.
void Magnitudes(const float *bins, float *magnitude, std::size_t count, double scale);
// As Magnitudes, with magnitude[p] taken from bin count - 1 - p.
void MagnitudesReversed(const float *bins, float *magnitude, std::size_t count, double scale);
// The decibels of a bin whose magnitude is 0 (see Decibels).
constexpr float kNoLevel = -std::numeric_limits<float>::infinity();

// A frame's level from its decibels, in double: db - fullScaleDb, or
// zeroLevel for a bin whose magnitude is 0 (0 in CalcFFT's levels).
inline double Level(float db, double fullScaleDb, double zeroLevel = 0.0)
{
    return db != kNoLevel ? static_cast<double>(db) - fullScaleDb : zeroLevel;
}

// Whether all count values are zero (of either sign): checked in blocks,
// returning at the first block with a value that is not.
bool AllZero(const float *values, std::size_t count);
// Whether all count decibels are kNoLevel: every magnitude 0.
bool AllNoLevel(const float *db, std::size_t count);

// Whether level / frames equals level * (1 / frames) for every level the
// accumulation sees: where frames is a power of two, as every nonzero level
// lies far above the subnormal range.
bool DividesByReciprocal(double frames);

// db[p] = 20 * log10Magnitude[p] in single precision, or -infinity where
// magnitude[p] is 0 (no other magnitude gives -infinity), and the magnitude
// itself where it is NaN or +infinity (as 20 * log10f would give; the
// logarithm kernels leave those undefined): a frame's level before the
// full-scale offset, one float per bin.
void Decibels(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count);
// result[p] = result[p] + level / frames in double rounded to float, with
// level = Level(db[p], fullScaleDb, zeroLevel).
void AccumulateDecibels(const float *db, float *result, std::size_t count, double frames, double fullScaleDb,
                        double zeroLevel = 0.0);
// AccumulateDecibels, and the holds of the same levels in one pass:
// maxHold[p] and minHold[p] take level = Level(db[p], fullScaleDb, zeroLevel)
// rounded to float where it is above (below) them; a NaN level changes neither.
void AccumulateDecibelsHold(const float *db, float *result, float *maxHold, float *minHold, std::size_t count,
                            double frames, double fullScaleDb, double zeroLevel = 0.0);

// db[p] = the decibels of bin p: Magnitudes, Log10fArray of them and Decibels
// in one call, fused where MagnitudeDecibelsFused() (the magnitudes and their
// logarithms then stay in registers), in steps of a few hundred bins otherwise.
void MagnitudeDecibels(const float *bins, float *db, std::size_t count, double scale);
// As MagnitudeDecibels, with db[p] from bin count - 1 - p.
void MagnitudeDecibelsReversed(const float *bins, float *db, std::size_t count, double scale);
// Whether the fused forms are in use: the AVX-512 kernels and Log10fArray's
// AVX-512 replica.
bool MagnitudeDecibelsFused();
void MagnitudeDecibelsInSteps(const float *bins, float *db, std::size_t count, double scale);
void MagnitudeDecibelsReversedInSteps(const float *bins, float *db, std::size_t count, double scale);

void WindowRealScalar(const std::int16_t *samples, const double *window, float *in, std::size_t n);
void WindowComplexScalar(const std::int16_t *samples, const double *window, float *in, std::size_t n);
void MagnitudesScalar(const float *bins, float *magnitude, std::size_t count, double scale);
void MagnitudesReversedScalar(const float *bins, float *magnitude, std::size_t count, double scale);
void DecibelsScalar(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count);
void AccumulateDecibelsScalar(const float *db, float *result, std::size_t count, double frames,
                              double fullScaleDb, double zeroLevel = 0.0);
void HoldScalar(const float *db, float *maxHold, float *minHold, std::size_t count, double fullScaleDb,
                double zeroLevel = 0.0);
void AccumulateDecibelsHoldScalar(const float *db, float *result, float *maxHold, float *minHold, std::size_t count,
                                  double frames, double fullScaleDb, double zeroLevel = 0.0);

// The AVX2 forms; call only where Avx2Available().
void WindowRealAvx2(const std::int16_t *samples, const double *window, float *in, std::size_t n);
void WindowComplexAvx2(const std::int16_t *samples, const double *window, float *in, std::size_t n);
void MagnitudesAvx2(const float *bins, float *magnitude, std::size_t count, double scale);
void MagnitudesReversedAvx2(const float *bins, float *magnitude, std::size_t count, double scale);
void DecibelsAvx2(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count);
void AccumulateDecibelsAvx2(const float *db, float *result, std::size_t count, double frames,
                            double fullScaleDb, double zeroLevel = 0.0);

// The AVX-512 forms (TarnFrameKernelsAvx512.cpp); call only where
// Avx512Available().
bool Avx512Available();
void WindowRealAvx512(const std::int16_t *samples, const double *window, float *in, std::size_t n);
void WindowComplexAvx512(const std::int16_t *samples, const double *window, float *in, std::size_t n);
void DecibelsAvx512(const float *magnitude, const float *log10Magnitude, float *db, std::size_t count);
void AccumulateDecibelsAvx512(const float *db, float *result, std::size_t count, double frames, double fullScaleDb,
                              double zeroLevel = 0.0);
void AccumulateDecibelsHoldAvx512(const float *db, float *result, float *maxHold, float *minHold, std::size_t count,
                                  double frames, double fullScaleDb, double zeroLevel = 0.0);
void MagnitudesAvx512(const float *bins, float *magnitude, std::size_t count, double scale);
void MagnitudesReversedAvx512(const float *bins, float *magnitude, std::size_t count, double scale);
// The fused forms; call only where MagnitudeDecibelsFused().
void MagnitudeDecibelsAvx512(const float *bins, float *db, std::size_t count, double scale);
void MagnitudeDecibelsReversedAvx512(const float *bins, float *db, std::size_t count, double scale);

} // namespace TarnFrameKernels
