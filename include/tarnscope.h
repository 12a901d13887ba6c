/*
 * Tarnscope: averaged spectra of 16-bit sample files, signal detection in them,
 * and spectrum views embedded in the host's windows.
 *
 * All functions use the platform's C calling convention and never throw.
 * Memory returned by the library is released with freeBuffer() only; arrays
 * passed in stay the caller's and are not kept after the call returns.
 */
#ifndef TARNSCOPE_H
#define TARNSCOPE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(TARN_BUILDING_LIBRARY)
#    define TARN_API __declspec(dllexport)
#  else
#    define TARN_API __declspec(dllimport)
#  endif
#else
#  define TARN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One detected signal. centre and bandwidth are spectrum positions times the
 * binWidth given to SignalDetecting, counted from the spectrum's first value;
 * level is the signal's mean level above the noise floor before it, in dB. */
typedef struct TarnSignalRecord {
    double centre;
    double bandwidth;
    double level;
} TarnSignalRecord;

#ifdef __cplusplus
static_assert(sizeof(TarnSignalRecord) == 24, "TarnSignalRecord must be 24 bytes");
#else
_Static_assert(sizeof(TarnSignalRecord) == 24, "TarnSignalRecord must be 24 bytes");
#endif

/* Selection callback of a view: the selected signal's index, -1 for none. */
typedef void (*SelectIndexChangedCallback)(int32_t index);

/* ---- Computation: no window needed, callable from any thread ---- */

/* Does nothing; everything is set up when the library is loaded. */
TARN_API void Init(void);

/* Averaged spectrum (mean of the frames' dB levels, 0 dB = full scale of
 * 16-bit samples) of the first frameCount frames of N = 2^power little-endian
 * int16 samples (interleaved I/Q when isComplex) in fileName, Blackman-Harris
 * windowed. Returns N/2 floats in descending bin order (last = 0 Hz) for real
 * samples, N floats with the negative frequencies first (position N/2 = 0 Hz)
 * for complex ones; release it with freeBuffer(). Returns NULL when the file
 * cannot be opened, power is below 2 or above 30 (real) / 29 (complex), or
 * memory runs out. A file shorter than the frames need is no error. */
TARN_API float *CalcFFT(const char *fileName, bool isComplex, int32_t power, int32_t frameCount);

/* Smooths spectrum (count values, overwritten in place) with a centred moving
 * average of 99 values and writes one record per detected signal into records
 * and their number into *recordCount. records must have room for
 * (count - 100) / 202 entries (none are written when count <= 200); a negative
 * count is taken as 0. binWidth is the width of one value (normally Hz),
 * threshold the detection threshold in dB. */
TARN_API void SignalDetecting(float *spectrum, int32_t count, double binWidth, double threshold,
                              TarnSignalRecord *records, int32_t *recordCount);

/* Releases an array returned by CalcFFT(); NULL is ignored. */
TARN_API void freeBuffer(void *buffer);

/* ---- Views (see below) ---- */

#ifdef __cplusplus
}
#endif

#endif /* TARNSCOPE_H */
