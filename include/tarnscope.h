/*
 * Tarnscope: averaged spectra and spectrograms of recorded samples (16-bit
 * files, or any SigMF datatype in a file or in memory), the signals and
 * bursts in them, and spectrum views embedded in the host's windows.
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
#  include <windows.h>
#endif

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

/* CalcFFT's power: frames of N = 2^power samples. Sample counts are 32-bit
 * ints, so N must fit for real samples and 2N for I/Q samples. */
#define TARN_MIN_POWER 2
#define TARN_MAX_POWER_REAL 30
#define TARN_MAX_POWER_COMPLEX 29
/* The largest power for real or I/Q samples, and whether a power is in range
 * for them (both evaluate their arguments more than once). */
#define TARN_MAX_POWER(isComplex) ((isComplex) ? TARN_MAX_POWER_COMPLEX : TARN_MAX_POWER_REAL)
#define TARN_POWER_IN_RANGE(power, isComplex) \
    ((power) >= TARN_MIN_POWER && (power) <= TARN_MAX_POWER(isComplex))

/* SignalDetecting looks TARN_RECORD_MARGIN positions ahead and needs
 * TARN_RECORD_SPACING positions between one signal's start and the next, so
 * its records need room for TARN_MAX_SIGNAL_RECORDS(count) entries (the macro
 * evaluates count more than once). */
#define TARN_RECORD_MARGIN 100
#define TARN_RECORD_SPACING 202
#define TARN_MAX_SIGNAL_RECORDS(count) \
    ((count) > TARN_RECORD_MARGIN ? ((count) - TARN_RECORD_MARGIN) / TARN_RECORD_SPACING : 0)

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
 * count is taken as 0, NULL records as room for none, and a NULL recordCount
 * is not written. binWidth is the width of one value (normally Hz), threshold
 * the detection threshold in dB. */
TARN_API void SignalDetecting(float *spectrum, int32_t count, double binWidth, double threshold,
                              TarnSignalRecord *records, int32_t *recordCount);

/* Releases an array returned by CalcFFT(); NULL is ignored. */
TARN_API void freeBuffer(void *buffer);

/* ---- Views: bound to the thread that loaded the library ----
 *
 * Loading the library creates nothing; the computation functions never need
 * Qt. The first CreateView on the loading thread creates a Qt application
 * unless the process has one already (then the views belong to that
 * application's thread). When neither DISPLAY nor WAYLAND_DISPLAY is set and
 * the host has not set QT_QPA_PLATFORM, the views render off screen, so a
 * host without a display can still load the library, compute and draw.
 *
 * A Qt host (C++, PyQt, PySide) must create its QApplication before its first
 * CreateView; loading the library earlier is fine. The views then live in the
 * host's application, and closing the host's last window ends its event loop
 * whether or not views are alive: a view never counts as a window that keeps
 * the application running. A host that creates its QApplication only after
 * its first view would create a second application object, which Qt does not
 * support: take the library's with QApplication::instance() instead (its
 * quitOnLastWindowClosed is false).
 *
 * Main-loop contract (Linux): Qt runs its events on GLib's default main
 * context, on the thread that owns the views. A host that iterates that
 * context on that thread (a GTK or GStreamer main loop, or plain
 * g_main_context_iteration(NULL, ...)) delivers the views' repaints and mouse
 * input without ever calling Qt. Nothing is drawn and no click reaches a view
 * while the host does not iterate it. (QT_NO_GLIB must not be set.)
 *
 * Every view function called on another thread does nothing (CreateView
 * returns NULL there). Functions given a handle that is not a live view do
 * nothing. The library never deletes a view the host did not destroy. */

/* A window of the host: the HWND on Windows, an X11 window id elsewhere. */
#if defined(_WIN32)
typedef HWND TarnHostWindow;
#else
typedef uintptr_t TarnHostWindow;
#endif

/* A view handle: opaque, never dereferenced by the host. A later CreateView
 * may return the value of a view destroyed before. */
typedef struct TarnView TarnView;

/* Creates a spectrum view of width x height pixels at (0, 0) of parent, as a
 * frameless child window, and shows it: no data, frequency range [0, 50 MHz].
 * parent 0 gives the view a top-level window of its own; the window of a
 * QWidget of a Qt host in this process makes the view a native child widget
 * of it, deleted with it (the handle dies then; also safe from the view's
 * own callback). Returns the handle,
 * or NULL on a thread that does not own the views (or when the host's own Qt
 * application is a QCoreApplication, which cannot hold widgets). */
TARN_API TarnView *CreateView(TarnHostWindow parent, int32_t width, int32_t height);

/* Destroys the view and its window; the handle is dead at once. Called from
 * the view's own selection callback, the view is hidden at once and deleted
 * as soon as the selection has finished. A dead handle is ignored. A host
 * that destroys the parent window first (which destroys the view's window
 * with it) leaves the view inert - every function but this one ignores it -
 * and nothing is printed on its stderr; it should still call DestoryView. */
TARN_API void DestoryView(TarnView *view);

/* Resizes the view to width x height pixels, still at (0, 0) of its parent. */
TARN_API void ResizeView(TarnView *view, int32_t width, int32_t height);

/* Shows a spectrum of count dB values (as CalcFFT and SignalDetecting give
 * them) covering bandwidth Hz (bandwidth / 2 when !isComplex) upwards from
 * startFrequency, with recordCount detected signals whose positions count from
 * startFrequency. Both arrays are copied; count 0 empties the view without
 * reading records. count and recordCount must not be negative. */
TARN_API void ShowFFT(TarnView *view, const float *data, int32_t count, bool isComplex,
                      int32_t bandwidth, uint64_t startFrequency,
                      const TarnSignalRecord *records, int32_t recordCount);

/* Empties the view: no trace, no signals, frequency range [0, 0] from 0 Hz.
 * The level range and the registered callback stay. */
TARN_API void Clear(TarnView *view);

/* Selects the first signal whose interval contains frequency (absolute Hz)
 * and calls the view's callback with its index, or with -1 for none, before
 * returning. */
TARN_API void SelectFrequence(TarnView *view, double frequency);

/* Shows the frequency window [low, high], Hz counted from the start frequency
 * of the last ShowFFT, clamped to the band. */
TARN_API void SetShowRangeX(TarnView *view, double low, double high);

/* Registers the view's selection callback, replacing any earlier one; NULL
 * removes it. It is called on the view's thread, synchronously, for every
 * selection: from SelectFrequence and from a click (not a right click) on the
 * plot, while the host iterates its main loop. */
TARN_API void RegisterSelectIndexChanged(TarnView *view, SelectIndexChangedCallback callback);

/* ---- Extension functions ----
 *
 * Beyond the twelve functions above, which never change, the library offers
 * extension functions named Tarn...: each takes a request struct whose first
 * member is its size in bytes (set it to sizeof the struct, so that fields
 * added later do not break compiled callers), never throws, and reports its
 * outcome as a TarnStatus: a code and a message that says what went wrong. */

typedef enum TarnStatusCode {
    TARN_OK = 0,
    TARN_ERROR_INVALID_ARGUMENT = 1, /* a request field out of its range */
    TARN_ERROR_IO = 2,               /* a file that cannot be opened or read */
    TARN_ERROR_SHORT_INPUT = 3,      /* fewer samples than the request needs */
    TARN_ERROR_OUT_OF_MEMORY = 4,
    TARN_ERROR_CANCELLED = 5,        /* the progress callback asked to stop */
    TARN_ERROR_UNSUPPORTED = 6,      /* e.g. no display or Qt application for a view */
    TARN_ERROR_INTERNAL = 7
} TarnStatusCode;

typedef struct TarnStatus {
    int32_t code;       /* TarnStatusCode; TARN_OK on success */
    char message[480];  /* zero-terminated; empty on success */
} TarnStatus;

/* Progress of a long call: fraction done in [0, 1], rising, called on any
 * thread at most a few times per second. A nonzero return cancels the call,
 * which then returns TARN_ERROR_CANCELLED and no result. */
typedef int32_t (*TarnProgressCallback)(double fraction, void *userData);

/* The limits above as this library has them, for bindings that cannot read
 * the macros. Set size to sizeof(TarnLimits); the library fills the rest. */
typedef struct TarnLimits {
    uint32_t size;
    int32_t minPower;        /* TARN_MIN_POWER */
    int32_t maxPowerReal;    /* TARN_MAX_POWER_REAL */
    int32_t maxPowerComplex; /* TARN_MAX_POWER_COMPLEX */
    int32_t recordMargin;    /* TARN_RECORD_MARGIN */
    int32_t recordSpacing;   /* TARN_RECORD_SPACING */
} TarnLimits;

/* Fills *limits. TARN_ERROR_INVALID_ARGUMENT for NULL or a size too small. */
TARN_API TarnStatus TarnGetLimits(TarnLimits *limits);

/* The most pixels a rendered picture may have (width x height, the view's
 * size times the scale in each direction): 16384 x 16384, 1 GiB of RGBA.
 * Larger ones are refused before anything is drawn. */
#define TARN_MAX_RENDER_PIXELS (1 << 28)

/* A screenshot of a view, drawn by the library itself: needs no display and
 * no visible window. Set size to sizeof(TarnRenderRequest). */
typedef struct TarnRenderRequest {
    uint32_t size;
    TarnView *view;
    /* If not NULL: the PNG file to write (the image, whole, or nothing). */
    const char *pngPath;
    /* If not NULL: receives width x height pixels of 4 bytes, R, G, B, A,
     * row by row from the top; rgbaSize is the bytes it holds. */
    uint8_t *rgba;
    uint64_t rgbaSize;
    /* Out: the view's size in pixels, set once the view is found. */
    int32_t width;
    int32_t height;
    /* Pixels per view pixel, 1 to 4 (0 counts as 1; absent in a request of
     * an older size): 2 draws the same layout with twice the pixels across
     * and down, for high-density screens and print. width and height are
     * the picture's pixels. */
    double scale;
} TarnRenderRequest;

/* Renders the view (a spectrum or a spectrogram view) as it would be painted now into the PNG file and/or the
 * buffer the request names (at least one of them). On the views' thread only
 * (TARN_ERROR_UNSUPPORTED elsewhere). TARN_ERROR_INVALID_ARGUMENT for a
 * NULL or short request, a handle that is not a live view, no destination, a
 * view of no pixels, a picture of more than TARN_MAX_RENDER_PIXELS (width and
 * height are then 0) or an rgba buffer smaller than width * height * 4 bytes
 * (nothing is written then); TARN_ERROR_IO when the file cannot be written
 * (it is left as it was). */
TARN_API TarnStatus TarnRenderView(TarnRenderRequest *request);

/* A second trace of a view, drawn dimmer under its spectrum: the peak hold
 * (TarnSpectrumResult.maxHold) of the spectrum last given to ShowFFT, or any
 * trace of count values in the same order. Set size to
 * sizeof(TarnHoldTraceRequest). */
typedef struct TarnHoldTraceRequest {
    uint32_t size;
    TarnView *view;
    const float *values; /* count dB values, copied; NULL removes the hold trace */
    int32_t count;       /* the shown spectrum's count; 0 removes the hold trace */
} TarnHoldTraceRequest;

/* Gives the view the hold trace, or removes it; a view without one draws as
 * it did before. ShowFFT and Clear remove it (it belongs to the spectrum
 * shown), so give it after each ShowFFT. It is drawn in the level range that
 * ShowFFT set from the spectrum. On the views' thread only
 * (TARN_ERROR_UNSUPPORTED elsewhere); TARN_ERROR_INVALID_ARGUMENT for a NULL
 * or short request, a handle that is not a live view, a negative count or a
 * count that is not the shown spectrum's (nothing changes then). */
TARN_API TarnStatus TarnShowHoldTrace(const TarnHoldTraceRequest *request);

/* What a spectrum view shows now: for a host that gives it a new spectrum
 * of the same band (ShowFFT shows the whole band) and then restores the
 * user's zoom with SetShowRangeX. Set size to sizeof(TarnViewStateRequest)
 * and view; the library fills the rest. */
typedef struct TarnViewStateRequest {
    uint32_t size;
    int32_t count;        /* out: values of the shown spectrum; 0 for none */
    TarnView *view;       /* a spectrum view (CreateView) */
    double frequencyLow;  /* out: the shown frequencies, Hz counted from ShowFFT's */
    double frequencyHigh; /*      startFrequency, as SetShowRangeX takes them */
    double levelLow;      /* out: the shown levels, dB */
    double levelHigh;
} TarnViewStateRequest;

/* Fills the request's out fields. On the views' thread only
 * (TARN_ERROR_UNSUPPORTED elsewhere); TARN_ERROR_INVALID_ARGUMENT for a NULL
 * or short request or a handle that is not a live spectrum view. */
TARN_API TarnStatus TarnGetViewState(TarnViewStateRequest *request);

/* A live view's new spectrum: levels, signals and hold as ShowFFT and
 * TarnShowHoldTrace take them, in the band of the view's last ShowFFT. Set
 * size to sizeof(TarnLiveSpectrumRequest). */
typedef struct TarnLiveSpectrumRequest {
    uint32_t size;
    TarnView *view;
    const float *levels;      /* count dB values, copied */
    int32_t count;            /* the count of the view's last ShowFFT */
    int32_t recordCount;
    const TarnSignalRecord *records;
    const float *hold;        /* count values, or NULL: no hold trace */
} TarnLiveSpectrumRequest;

/* Replaces the view's spectrum, signals and hold trace while the user works
 * with it, as a stream's running spectrum changes: the frequency range
 * shown stays, and so does a level range the user has zoomed or panned
 * (one left alone follows the spectrum as ShowFFT sets it). On the views'
 * thread only (TARN_ERROR_UNSUPPORTED elsewhere); TARN_ERROR_INVALID_ARGUMENT
 * for a NULL or short request, a handle that is not a live spectrum view,
 * NULL levels, a count that is not the shown spectrum's (nothing changes
 * then) or a negative recordCount. */
TARN_API TarnStatus TarnUpdateLiveSpectrum(const TarnLiveSpectrumRequest *request);

/* ---- Averaged spectrum of any recording ---- */

/* TarnSpectrumRequest.flags */
#define TARN_SPECTRUM_HOLD 0x1u           /* also give the per-bin maximum and minimum */
#define TARN_SPECTRUM_MEASURED_PLANS 0x2u /* measured FFTW plans with stored wisdom */

typedef struct TarnSpectrumRequest {
    uint32_t size;            /* sizeof(TarnSpectrumRequest) */
    uint32_t flags;           /* TARN_SPECTRUM_... */
    const char *fileName;     /* the recording; ignored when samples is set */
    const void *samples;      /* or the recording's bytes in memory (NULL: read fileName) */
    uint64_t sampleBytes;     /* bytes at samples */
    const char *datatype;     /* SigMF datatype: "ci16_le", "cf32_le", "ru8", ... */
    uint64_t headerBytes;     /* bytes before the first sample, skipped */
    int32_t channelCount;     /* interleaved channels; 0 counts as 1 */
    int32_t channel;          /* the channel analysed, 0 .. channelCount - 1 */
    int32_t power;            /* N = 2^power samples per frame */
    int32_t threads;          /* at most this many threads; 0: all cores (TARNSCOPE_THREADS caps) */
    int64_t startSample;      /* first sample (per channel, after the header) of the first frame */
    int64_t frameCount;       /* frames averaged; -1: every whole frame from startSample on */
    TarnProgressCallback progress; /* may be NULL */
    void *progressUserData;
    uint64_t dataBytes;       /* bytes of samples after the header; 0: all up to the end of the input */
} TarnSpectrumRequest;

/* The level the extension computations give a zero magnitude in a frame
 * that is not all zero, in place of CalcFFT's 0 dB: below every level a
 * nonzero magnitude can have in any datatype (a magnitude is a float, at
 * least 2^-149, which in a 32-bit integer frame is -1083.7 dB). */
#define TARN_ZERO_BIN_LEVEL (-1200.0f)

typedef struct TarnSpectrumResult {
    uint32_t size;            /* sizeof(TarnSpectrumResult) */
    int32_t count;            /* values in each array: N/2 (real) or N (complex), in CalcFFT's order */
    int64_t framesAveraged;   /* the frames averaged: those asked for, less the frames that are all zero */
    float *levels;            /* the mean dB levels, as CalcFFT gives them; freeBuffer() */
    float *maxHold;           /* with TARN_SPECTRUM_HOLD, else NULL; freeBuffer() */
    float *minHold;           /* with TARN_SPECTRUM_HOLD, else NULL; freeBuffer() */
} TarnSpectrumResult;

/* The averaged dB spectrum of request->frameCount frames, 0 dB being the full
 * scale of the datatype (1.0 for floats, the integer range for integers,
 * unsigned types centred on their midpoint). A frame whose magnitudes are all
 * zero (every frame of zero samples: silence, padding) is a gap: it is left
 * out of the mean and of the holds, the mean divides by the other frames
 * (framesAveraged), and the result is that of those frames alone, bit for
 * bit. A zero magnitude in any other frame has the level TARN_ZERO_BIN_LEVEL.
 * When every frame is a gap, every level (holds too) is TARN_ZERO_BIN_LEVEL
 * and framesAveraged is 0. For ci16_le / ri16_le it equals CalcFFT bit for
 * bit but for those two cases (CalcFFT counts a zero magnitude as 0 dB). A
 * recording shorter than the frames asked for gives TARN_ERROR_SHORT_INPUT,
 * never a repeat of stale samples. On failure the result's arrays are NULL. */
TARN_API TarnStatus TarnCalcSpectrum(const TarnSpectrumRequest *request, TarnSpectrumResult *result);

/* ---- What a SigMF datatype is ---- */

typedef enum TarnValueKind {
    TARN_VALUE_FLOAT = 0,
    TARN_VALUE_SIGNED = 1,
    TARN_VALUE_UNSIGNED = 2
} TarnValueKind;

typedef struct TarnDatatypeInfo {
    uint32_t size;          /* sizeof(TarnDatatypeInfo) */
    const char *datatype;   /* in: "cf32_le", "ri16_be", "cu8", ... */
    int32_t isComplex;      /* out: 1 for I/Q pairs, 0 for real samples */
    int32_t kind;           /* out: TarnValueKind of one value */
    int32_t bits;           /* out: bits of one value (I, Q or a real sample) */
    int32_t bigEndian;      /* out: 1 for _be; 0 for _le and one-byte values */
    int32_t sampleBytes;    /* out: bytes of one sample of one channel */
    double fullScale;       /* out: the amplitude of 0 dB: 1.0 for floats, 2^(bits - 1) for integers */
} TarnDatatypeInfo;

/* Describes info->datatype as TarnCalcSpectrum reads it, so that callers need
 * no table of datatypes of their own. TARN_ERROR_INVALID_ARGUMENT, with a
 * message that says what a datatype is made of, for a NULL or short info, no
 * datatype or one that is not a SigMF datatype (the out fields are then 0). */
TARN_API TarnStatus TarnDescribeDatatype(TarnDatatypeInfo *info);

/* The datatype a raw sample file's name says, by the conventions of the
 * field's recorders and viewers: its extension, in any case (.cf32, .cu8,
 * .s16, .complex16s: the .complex names count the bits of a whole I/Q
 * pair), or a SigMF datatype as the extension (.ci16_be). */
typedef struct TarnFileNameDatatype {
    uint32_t size;          /* sizeof(TarnFileNameDatatype) */
    const char *fileName;   /* in: a file's name or path, UTF-8 */
    char datatype[16];      /* out: the datatype; "" when the name says none (.iq, .raw, no extension) */
} TarnFileNameDatatype;

/* TARN_ERROR_INVALID_ARGUMENT for a NULL or short request or no fileName. */
TARN_API TarnStatus TarnDatatypeOfFileName(TarnFileNameDatatype *request);

/* One of the extensions TarnDatatypeOfFileName knows, for callers that list
 * them: index in, from 0; count, and for an index below it the extension
 * (without its dot, lower case) and its datatype, out. */
typedef struct TarnFileExtension {
    uint32_t size;          /* sizeof(TarnFileExtension) */
    int32_t index;          /* in */
    int32_t count;          /* out: how many there are */
    const char *extension;  /* out: static strings, NULL for an index outside 0 to count - 1 */
    const char *datatype;
} TarnFileExtension;

/* TARN_ERROR_INVALID_ARGUMENT for a NULL or short info or an index outside
 * 0 to count - 1 (count is still set). */
TARN_API TarnStatus TarnListFileExtension(TarnFileExtension *info);

/* ---- Band detection (extension) ---- */

/* One occupied band, in the unit of binWidth (normally Hz) counted from the
 * spectrum's first value, as TarnSignalRecord's positions are. */
typedef struct TarnBandRecord {
    double lower;      /* lower edge: where the band's excess over the floor falls to half its level */
    double upper;      /* upper edge, >= lower */
    double centre;     /* (lower + upper) / 2 */
    double bandwidth;  /* upper - lower */
    double peakLevel;  /* dB, highest level in the band */
    double meanLevel;  /* dB, mean level of the band's bins */
    double aboveFloor; /* dB, mean level of the band's inner bins above the local floor */
    double floorLevel; /* dB, mean local noise floor under the band */
} TarnBandRecord;

/* What one band occupies (extension of TarnBandRecord, in the same unit):
 * the emitter's frequency and widths that its skirts and sidebands do not
 * stretch as they stretch lower to upper, which reach the floor. */
typedef struct TarnBandOccupancy {
    double centre;        /* (lower20 + upper20) / 2: the emitter's frequency */
    double lower20;       /* the -20 dB width: the outermost positions whose level lies at most 20 dB */
    double upper20;       /*   below the band's peak (half its height over the floor, if less than 26 dB) */
    double occupiedLower; /* the 99 % occupied bandwidth: 0.5 % of the excess power over the floor */
    double occupiedUpper; /*   lies below occupiedLower, 0.5 % above occupiedUpper */
} TarnBandOccupancy;

/* Room for every band TarnFindBands can report for count levels (bands lie
 * at least 3 bins apart). */
#define TARN_MAX_BANDS(count) (((count) + 2) / 3)

typedef struct TarnFindBandsRequest {
    uint32_t size;             /* sizeof(TarnFindBandsRequest) */
    const float *levels;       /* the averaged spectrum as CalcFFT returns it (unsmoothed); not modified */
    int32_t count;             /* at least 32 values */
    int32_t frameCount;        /* frames averaged into levels (CalcFFT's frameCount), at least 1 */
    double binWidth;           /* width of one value, normally Hz: finite and > 0 */
    double falseAlarmRate;     /* expected false bands per noise-only spectrum, in (0, 1); 0: 1e-3 */
    TarnSignalRecord *records; /* out, or NULL: one record per band, for ShowFFT as they are */
    TarnBandRecord *bands;     /* out, or NULL: the bands with all their fields */
    int32_t capacity;          /* entries of each non-NULL array; TARN_MAX_BANDS(count) always suffices */
    int32_t *bandCount;        /* out, required: the number of bands found */
    TarnBandOccupancy *occupancy; /* out, or NULL: what each band occupies; capacity entries */
    const float *maxHold;      /* or NULL: the per-bin maximum of the same frames (TarnCalcSpectrum's maxHold), count
                                  values; the -20 dB widths are then measured on it, at an emitter's level while on */
} TarnFindBandsRequest;

/* Finds the occupied bands of an averaged spectrum against its noise floor,
 * which may tilt and roll off: a robust frequency-dependent floor, thresholds
 * set from falseAlarmRate and frameCount (the spread of a mean of frameCount
 * dB levels), double thresholding, one band per emitter (its skirts and
 * sidebands joined to it, two touching channels kept apart) and edges where a
 * band's excess falls to half its level, or, for a band joined from pieces,
 * where it meets the floor (README, "How signals are found"). With occupancy,
 * each band's -20 dB width, its middle and its 99 % occupied bandwidth.
 *
 * Bands come in ascending position, disjoint, within [0, (count - 1) *
 * binWidth]. Each record k is bands[k] for ShowFFT: centre = (lower + upper)
 * / 2 and bandwidth = upper - lower, so that the view's interval, centre -
 * bandwidth * 0.5 to that + bandwidth, is exactly [lower, upper]; level is
 * aboveFloor.
 *
 * Fails with TARN_ERROR_INVALID_ARGUMENT and writes nothing for a NULL or
 * too short request, NULL levels or bandCount, count below 32, frameCount
 * below 1, a binWidth that is not finite and positive (or so large that
 * 2 * (count - 1) * binWidth overflows), a level that is NaN or infinite, a
 * falseAlarmRate outside [0, 1) and a negative capacity; for a capacity below
 * the bands found only *bandCount is written, with their number. */
TARN_API TarnStatus TarnFindBands(const TarnFindBandsRequest *request);

/* ---- Bursts: bands found in time (extension) ---- */

/* One burst: a band that holds over consecutive rows of a spectrogram. */
typedef struct TarnBurstRecord {
    int32_t firstRow;    /* first row holding it */
    int32_t lastRow;     /* last row holding it, >= firstRow */
    int64_t firstFrame;  /* first frame of firstRow */
    int64_t endFrame;    /* the frame after lastRow's last */
    double start;        /* seconds: startTime + firstFrame * hop / sampleRate */
    double end;          /* seconds: startTime + ((endFrame - 1) * hop + frameSamples) / sampleRate */
    double lower;        /* lower edge in the unit of binWidth from the row's first value: median over its rows */
    double upper;        /* upper edge, >= lower: median over its rows */
    double peakLevel;    /* dB, highest level of its rows' bands */
    double aboveFloor;   /* dB, highest of its rows' mean levels above the floor */
} TarnBurstRecord;

/* One packet of a recording: where its transmitter's power stands above the
 * floor, pauses shorter than the gap included. */
typedef struct TarnPacketRecord {
    int64_t startSample;      /* its first sample, from the recording's startSample */
    int64_t endSample;        /* the sample after its last */
    double start;             /* seconds: startTime + startSample / sampleRate */
    double end;               /* seconds: startTime + endSample / sampleRate */
    double lower;             /* its transmitter's band, in the unit of binWidth from the spectrum's first value */
    double upper;             /* >= lower */
    double centre;            /* the transmitter's frequency: the middle of its -20 dB width */
    double peakAboveFloor;    /* dB, the band's power in its strongest frame over the band's noise */
    double meanAboveFloor;    /* dB, the band's mean power while on (its pulses) over the noise */
    int32_t firstPulse;       /* its pulses: pulses[firstPulse .. firstPulse + pulseCount) */
    int32_t pulseCount;
} TarnPacketRecord;

/* One pulse of a packet: a run of time frames above the packet threshold. */
typedef struct TarnPulseRecord {
    int64_t startSample;      /* from the recording's startSample */
    int64_t sampleCount;
} TarnPulseRecord;

typedef struct TarnFindBurstsRequest {
    uint32_t size;            /* sizeof(TarnFindBurstsRequest) */
    const float *levels;      /* rowCount x count mean levels as TarnCalcSpectrogram returns them; not modified */
    int32_t rowCount;         /* at least 1 */
    int32_t count;            /* levels per row, at least 32 */
    int64_t frames;           /* the frames spread over the rows (TarnSpectrogramRowsResult.frames), >= rowCount */
    int64_t hop;              /* samples from one frame's start to the next, >= 1 */
    int64_t frameSamples;     /* samples of one frame (2^power), >= 1 */
    double sampleRate;        /* Hz: finite and > 0 */
    double startTime;         /* seconds of the first frame's first sample; finite */
    double binWidth;          /* width of one value, normally Hz: finite and > 0 */
    double falseAlarmRate;    /* expected false bursts per noise-only spectrogram, in (0, 1); 0: 1e-3 */
    TarnBurstRecord *bursts;  /* out, or NULL */
    int32_t capacity;         /* entries of bursts */
    int32_t *burstCount;      /* out, required: the number of bursts found */
    /* Packets of a recording (README, "Finding bursts"): set recording to
     * follow each transmitter of its averaged spectrum in time. levels may
     * then be NULL (the spectrum is computed) or that spectrum (rowCount 1,
     * frames its frames averaged, maxHold its hold, or NULL); hop and
     * frameSamples are not used. */
    const TarnSpectrumRequest *recording; /* or NULL: bursts of the rows of levels */
    const float *maxHold;     /* or NULL: the hold of levels, with recording */
    double gapSeconds;        /* pauses at least this long separate packets; 0: from the recording's own pauses */
    int32_t timePower;        /* frames of 2^timePower samples time the packets; 0: about 0.25 ms, at most power */
    int32_t pulseCapacity;    /* entries of pulses */
    TarnPacketRecord *packets; /* out, or NULL: capacity entries, one per burst */
    TarnPulseRecord *pulses;  /* out, or NULL: the pulses of every packet in turn */
    int32_t *pulseCount;      /* out, or NULL: the number of pulses */
} TarnFindBurstsRequest;

/* Finds bursts in a spectrogram of mean levels: TarnFindBands's detector on
 * every row (each with its own frame count, frames / rowCount or one more),
 * at a false-alarm rate of falseAlarmRate / rowCount per row, and bands that
 * overlap in frequency from one row to the next linked into one burst. A row
 * whose levels are all NaN (TarnCalcSpectrogram's row without data) has no
 * bands: a burst ends before it. Bursts come in order of their first row,
 * then of their lower edge.
 *
 * Fails with TARN_ERROR_INVALID_ARGUMENT and writes nothing for a NULL or too
 * short request, NULL levels or burstCount, rowCount below 1, frames below
 * rowCount, hop or frameSamples below 1, a sampleRate or binWidth that is not
 * finite and positive, a startTime that is not finite, a falseAlarmRate
 * outside [0, 1), a negative capacity, and for any row what TarnFindBands
 * refuses (count below 32, a NaN or infinite level in a row with data); for
 * a capacity below the bursts found only *burstCount is written, with their
 * number.
 *
 * With a recording, the bursts are packets: the transmitters of its averaged
 * spectrum (TarnFindBands with the hold), each followed in its band's power
 * over frames of 2^timePower samples and cut into packets where that falls to
 * the floor for at least the gap (README, "Finding bursts"). bursts then
 * count those frames as rows and frames; packets give samples and seconds.
 * The recording request is checked as TarnCalcSpectrum checks it (its errors,
 * TARN_ERROR_CANCELLED from its progress); a timePower outside
 * TARN_MIN_POWER .. power, a negative or non-finite gapSeconds or a negative
 * pulseCapacity are invalid; for a pulseCapacity below the pulses found only
 * the counts are written. */
TARN_API TarnStatus TarnFindBursts(const TarnFindBurstsRequest *request);

/* ---- Spectrogram of any recording ---- */

/* TarnSpectrogramRowsRequest.flags */
#define TARN_SPECTROGRAM_MAXIMUM 0x1u        /* each row the maximum of its frames, not their mean */
#define TARN_SPECTROGRAM_MEASURED_PLANS 0x2u /* as TARN_SPECTRUM_MEASURED_PLANS */

/* The most rows a request may ask for, and the most bytes its levels may take. */
#define TARN_MAX_SPECTROGRAM_ROWS (1 << 20)
#define TARN_MAX_SPECTROGRAM_BYTES (UINT64_C(1) << 31)

typedef struct TarnSpectrogramRowsRequest {
    uint32_t size;            /* sizeof(TarnSpectrogramRowsRequest) */
    uint32_t flags;           /* TARN_SPECTROGRAM_... */
    /* The recording and its frames, as in TarnSpectrumRequest. */
    const char *fileName;
    const void *samples;
    uint64_t sampleBytes;
    const char *datatype;
    uint64_t headerBytes;
    int32_t channelCount;
    int32_t channel;
    int32_t power;
    int32_t threads;
    int64_t startSample;
    int64_t frameCount;       /* frames used; -1: every whole frame from startSample on */
    int64_t hop;              /* samples from one frame's start to the next, 1 .. N (less than N
                                 overlaps the frames); 0: N */
    int32_t rowCount;         /* rows wanted, 1 .. TARN_MAX_SPECTROGRAM_ROWS, at most one per frame */
    int32_t reserved;         /* 0 */
    TarnProgressCallback progress; /* may be NULL */
    void *progressUserData;
    uint64_t dataBytes;       /* bytes of samples after the header; 0: all up to the end of the input */
} TarnSpectrogramRowsRequest;

typedef struct TarnSpectrogramRowsResult {
    uint32_t size;            /* sizeof(TarnSpectrogramRowsResult) */
    int32_t count;            /* levels in each row: N/2 (real) or N (complex), in CalcFFT's order */
    int32_t rows;             /* rowCount */
    int32_t reserved;
    int64_t frames;           /* the frames used: frame f starts at sample startSample + f * hop */
    int64_t hop;              /* the hop in samples */
    float *levels;            /* rows x count dB levels, the earliest row first; freeBuffer() */
} TarnSpectrogramRowsResult;

/* Rows of dB levels over time: the frames are split into rowCount rows in
 * order, row r taking frames [r * frames / rows, (r + 1) * frames / rows)
 * (integer division; rows differ by at most one frame), and each row is the
 * mean of its frames' levels as TarnCalcSpectrum takes it (one row over
 * every frame is TarnCalcSpectrum's result, bit for bit), or with
 * TARN_SPECTROGRAM_MAXIMUM their maximum; frames that are all zero are left
 * out of both. A row of such frames only has no data: every level is NaN
 * (where TarnCalcSpectrum would give TARN_ZERO_BIN_LEVEL). Memory apart from
 * the result is bounded. TARN_ERROR_INVALID_ARGUMENT for a row count out of
 * range or levels beyond TARN_MAX_SPECTROGRAM_BYTES; TARN_ERROR_SHORT_INPUT
 * for a recording of fewer frames than rows. On failure levels is NULL. */
TARN_API TarnStatus TarnCalcSpectrogram(const TarnSpectrogramRowsRequest *request, TarnSpectrogramRowsResult *result);

/* ---- Spectrogram views ----
 *
 * Embedded like the spectrum views above: the same thread rule (on any other
 * thread these return TARN_ERROR_UNSUPPORTED and do nothing), the same
 * platform layer and main-loop contract. A handle that is not a live
 * spectrogram view gives TARN_ERROR_INVALID_ARGUMENT and changes nothing.
 * TarnRenderView takes spectrogram handles as well (it waits for the rows
 * on their way, a few seconds at most). */

typedef struct TarnSpectrogramViewRequest {
    uint32_t size;            /* sizeof(TarnSpectrogramViewRequest) */
    TarnView *view;           /* the spectrogram view; set by TarnCreateSpectrogramView */
    TarnHostWindow parent;    /* create: the window the view goes into, as CreateView's */
    int32_t width;            /* create, resize: pixels */
    int32_t height;
    TarnView *spectrumView;   /* link: a spectrum view of CreateView, or NULL to unlink */
} TarnSpectrogramViewRequest;

/* Creates an empty spectrogram view of width x height pixels at (0, 0) of
 * parent and shows it; request->view receives its handle. */
TARN_API TarnStatus TarnCreateSpectrogramView(TarnSpectrogramViewRequest *request);
TARN_API TarnStatus TarnResizeSpectrogramView(const TarnSpectrogramViewRequest *request);
/* The spectrogram shows and edits the spectrum view's frequency range, so
 * that zooming either zooms both; NULL, or the spectrum view's destruction,
 * returns it to its own range. */
TARN_API TarnStatus TarnLinkSpectrogramView(const TarnSpectrogramViewRequest *request);
/* Destroys the view; the handle is dead at once. Rows being computed for it
 * are cancelled and nothing of it runs afterwards. */
TARN_API TarnStatus TarnDestroySpectrogramView(const TarnSpectrogramViewRequest *request);

typedef struct TarnSpectrogramFeed {
    uint32_t size;            /* sizeof(TarnSpectrogramFeed) */
    TarnView *view;
    /* Either a recording, whose rows the view computes as it needs them (in
     * the background, at its own resolution; rowCount, progress and
     * progressUserData are ignored; a file is read again for every block, so
     * memory samples must stay valid until the next feed or destruction)... */
    const TarnSpectrogramRowsRequest *recording;
    double sampleRate;        /* Hz, of the recording */
    /* ...or rows x count dB levels in memory (copied), row 0 the earliest,
     * level 0 the lowest frequency, covering duration seconds and span Hz.
     * Neither: the view is emptied. */
    const float *levels;
    int32_t rows;
    int32_t count;
    double duration;
    double span;
    uint64_t startFrequency;  /* Hz of the lowest frequency */
    uint32_t flags;           /* TARN_SPECTROGRAM_MAXIMUM: a cell over several rows or bins shows their maximum */
} TarnSpectrogramFeed;

/* Shows a recording's or a matrix's spectrogram, whole. A recording that
 * TarnCalcSpectrogram would refuse gives its status and leaves the view as it
 * was; so does a matrix with a count, duration or span that is not positive. */
TARN_API TarnStatus TarnFeedSpectrogramView(const TarnSpectrogramFeed *feed);

/* One box over a spectrogram, as a SigMF annotation has it: samples counted
 * from the first sample the view shows, edges in absolute Hz. NaN marks a
 * missing field: a missing count reaches the end of the recording, missing
 * edges (both) cover the whole band. */
typedef struct TarnSpectrogramMark {
    double sampleStart;
    double sampleCount;
    double lowerEdge;
    double upperEdge;
    const char *label;        /* UTF-8; NULL or "" for none */
} TarnSpectrogramMark;

typedef struct TarnSpectrogramMarks {
    uint32_t size;            /* sizeof(TarnSpectrogramMarks) */
    TarnView *view;           /* a spectrogram view, fed before */
    double sampleRate;        /* Hz: turns the marks' samples into time */
    const TarnSpectrogramMark *annotations; /* labelled boxes */
    int32_t annotationCount;
    const TarnSpectrogramMark *bursts;      /* outlined boxes */
    int32_t burstCount;
    const TarnSignalRecord *signals;        /* bands over the whole time, as ShowFFT takes them */
    int32_t signalCount;
    const char *startTime;    /* ISO 8601 date-time of the first sample (SigMF core:datetime): UTC
                               * labels; NULL or "" for seconds from the start */
} TarnSpectrogramMarks;

/* Replaces what the view draws over its levels. Boxes that cannot be drawn
 * (no or a negative start, a start at or beyond the end, a negative count,
 * one edge without the other, reversed edges, values that are not finite, a
 * box outside the band) are skipped; a NULL array or a count of 0 or less is
 * none. Feed the view first: the boxes are fitted to its recording. */
TARN_API TarnStatus TarnMarkSpectrogramView(const TarnSpectrogramMarks *marks);

/* ---- View options (extension) ---- */

/* TarnViewOptionsRequest.flags */
#define TARN_VIEW_EXTENDED 0x1u     /* round axis ticks, readout, markers, keys (README, "View options") */
#define TARN_VIEW_SIGNED_START 0x2u /* with TARN_VIEW_EXTENDED: startFrequency below labels the band */

/* A key the view leaves to its host: '[' or ']' (the FFT size down or up). */
typedef void (*TarnViewKeyCallback)(int32_t key, void *userData);

typedef struct TarnViewOptionsRequest {
    uint32_t size;            /* sizeof(TarnViewOptionsRequest) */
    uint32_t flags;           /* TARN_VIEW_...; 0 returns the view to the twelve functions' behaviour */
    TarnView *view;           /* a spectrum view (CreateView) or a spectrogram view */
    /* With TARN_VIEW_SIGNED_START: Hz of the band's lowest frequency, negative
     * for a baseband recording's offsets, used instead of ShowFFT's (or the
     * feed's) startFrequency for labels, readouts, SelectFrequence and
     * annotation edges until the next call. */
    double startFrequency;
    TarnViewKeyCallback keyCallback; /* spectrum views, extended: '[' and ']'; may be NULL */
    void *keyUserData;
    int32_t plotRightInset;   /* out: pixels from the view's right edge to its plot's */
    int32_t reserved;
} TarnViewOptionsRequest;

/* Turns a view's extension mode on or off. Without it (every view at first)
 * a view draws and acts exactly as the functions above say. With
 * TARN_VIEW_EXTENDED: frequency ticks at 1, 2 or 5 x 10^k Hz labelled in
 * Hz, kHz, MHz or GHz by the shown span, negative frequencies where the
 * start is signed; a spectrum view's level ticks and lines at multiples of
 * 1, 2 or 5 x 10^k dB; a spectrum view shows the frequency and level under the
 * pointer, places markers (a click or m: at the nearest peak; the second
 * gives the difference in Hz and dB; Delete clears them) and takes keys when
 * it has the focus (a click gives it): Home or a double click resets the
 * zoom, + and - zoom, the arrows pan, h shows or hides the hold trace;
 * a spectrogram view labels UTC time with hours. On the views' thread only
 * (TARN_ERROR_UNSUPPORTED elsewhere); TARN_ERROR_INVALID_ARGUMENT for a NULL
 * or short request, a handle that is no live view, unknown flags,
 * TARN_VIEW_SIGNED_START without TARN_VIEW_EXTENDED or a startFrequency that
 * is not finite (nothing changes then). */
TARN_API TarnStatus TarnSetViewOptions(TarnViewOptionsRequest *request);

/* ---- Streams: standard input, FIFOs, devices, samples a host pushes ----
 *
 * CalcFFT's and TarnCalcSpectrum's file may be a stream: a fileName that is
 * no regular file (a FIFO, a character device) is read to its end and
 * computed as the same bytes in a file. A caller that computes a stream more
 * than once reads it once, with TarnReadStream, and passes its bytes as
 * samples. */

typedef struct TarnStreamBytes TarnStreamBytes;

typedef struct TarnStreamReadRequest {
    uint32_t size;            /* sizeof(TarnStreamReadRequest) */
    int32_t fd;               /* without fileName: read from where it stands to its end, left open (0: stdin) */
    const char *fileName;     /* or this file (a FIFO, a device, any file), opened and read to its end */
    uint64_t maxBytes;        /* the most bytes the stream may hold; 0: no limit */
    TarnProgressCallback progress; /* called with 0 a few times a second while reading; nonzero cancels */
    void *progressUserData;
    const uint8_t *bytes;     /* out: the stream's bytes, until TarnReleaseStream */
    uint64_t byteCount;       /* out: how many */
    TarnStreamBytes *stream;  /* out: what TarnReleaseStream releases */
} TarnStreamReadRequest;

/* Reads a stream to its end into memory. TARN_ERROR_IO when it cannot be
 * opened or read (the message says why), TARN_ERROR_OUT_OF_MEMORY beyond
 * maxBytes or the memory there is, TARN_ERROR_CANCELLED when progress asked
 * to stop; the outputs are then NULL and 0. */
TARN_API TarnStatus TarnReadStream(TarnStreamReadRequest *request);
/* Releases what TarnReadStream read and sets the outputs to NULL and 0 (a
 * NULL stream is nothing to release). */
TARN_API TarnStatus TarnReleaseStream(TarnStreamReadRequest *request);

/* A stream a host feeds with samples it has (a radio's callback): pushed
 * piece by piece, its spectrum read at any time, the running mean of the
 * last `seconds` of frames and the holds since it was opened. Push from one
 * thread and read from another at once; close it when neither runs. */
typedef struct TarnStream TarnStream;

typedef struct TarnStreamOpenRequest {
    uint32_t size;            /* sizeof(TarnStreamOpenRequest) */
    const char *datatype;     /* SigMF datatype of the samples pushed: "cf32_le", "cu8", ... */
    double sampleRate;        /* Hz, > 0: turns seconds into frames */
    double centre;            /* Hz, the radio frequency of the centre (complex) or of 0 Hz (real) */
    int32_t power;            /* frames of N = 2^power samples, back to back */
    int32_t channelCount;     /* interleaved channels; 0 counts as 1 */
    int32_t channel;          /* the channel analysed */
    int32_t threads;          /* at most this many threads per push; 0: all cores */
    double seconds;           /* > 0: the mean covers the last round(seconds * rate / N) frames, at least 1 */
    TarnStream **stream;      /* out: the handle, for TarnStreamClose */
    /* Absent in a request of an older size: 0 each. */
    uint32_t flags;           /* TARN_STREAM_... */
    int32_t timePower;        /* with TARN_STREAM_EVENTS: packets timed in frames of 2^timePower samples,
                                 TARN_MIN_POWER .. power; 0: about 0.25 ms, at most power */
    double gapSeconds;        /* with TARN_STREAM_EVENTS: pauses at least this long separate packets;
                                 0: from the stream's own pauses */
} TarnStreamOpenRequest;

/* TarnStreamOpenRequest.flags */
#define TARN_STREAM_EVENTS 0x1u  /* follow the transmitters' packets, for TarnStreamEvents */

/* The most packets that wait for TarnStreamEvents; beyond them the oldest are lost (and counted). */
#define TARN_MAX_STREAM_EVENTS 65536

typedef struct TarnStreamSpectrumResult {
    uint32_t size;            /* sizeof(TarnStreamSpectrumResult) */
    int32_t count;            /* values in each array: N/2 (real) or N (complex), in CalcFFT's order */
    int64_t framesAveraged;   /* frames in the mean: the window's, less those all zero */
    int64_t frames;           /* whole frames pushed since the stream was opened */
    uint64_t samples;         /* samples (per channel) of those frames */
    double binWidth;          /* Hz per value: sampleRate / N */
    double centre;            /* as opened */
    float *levels;            /* the running mean in dB; freeBuffer() */
    float *maxHold;           /* the highest level of any frame since it was opened; freeBuffer() */
    float *minHold;           /* the lowest; freeBuffer() */
} TarnStreamSpectrumResult;

/* Opens a stream: TARN_ERROR_INVALID_ARGUMENT for a field out of its range,
 * a window of more than 1 GiB of levels, or no place for the handle. */
TARN_API TarnStatus TarnStreamOpen(const TarnStreamOpenRequest *request);
/* Takes `bytes` bytes of samples; the frames they complete are computed
 * before it returns, a rest waits for the next push (it may end inside a
 * sample). Frames all zero are left out of the mean and the holds. */
TARN_API TarnStatus TarnStreamPush(TarnStream *stream, const void *samples, uint64_t bytes);
/* The running mean and the holds as they stand; before any frame, or when
 * the window holds only frames of zeros, every level (before any frame, the
 * holds too) is TARN_ZERO_BIN_LEVEL. For floating-point datatypes the mean
 * is TarnCalcSpectrum's, bit for bit, of the window's frames. */
TARN_API TarnStatus TarnStreamSpectrum(TarnStream *stream, TarnStreamSpectrumResult *result);

typedef struct TarnStreamEventsResult {
    uint32_t size;            /* sizeof(TarnStreamEventsResult) */
    int32_t count;            /* packets */
    int32_t pulseCount;       /* pulses, of every packet in turn */
    int32_t timePower;        /* the time frames: 2^timePower samples */
    uint64_t samples;         /* samples (per channel) followed so far */
    uint64_t lost;            /* packets lost since the last call: more than TARN_MAX_STREAM_EVENTS waited */
    TarnPacketRecord *packets; /* samples and seconds from the stream's first sample; positions of
                                  TarnStreamSpectrum's levels times binWidth; freeBuffer() */
    TarnPulseRecord *pulses;  /* freeBuffer() */
} TarnStreamEventsResult;

/* The packets that have ended since the last call, of a stream opened with
 * TARN_STREAM_EVENTS: the transmitters of its running mean and hold
 * (TarnFindBursts's, refound every half second of the stream), each
 * followed in its band's power over time frames and cut into packets as
 * TarnFindBursts cuts a recording's, on the last seconds of that power
 * (README, "Bursts of a stream"). A packet has ended once its band has stayed
 * at its floor for longer than the gap, and is given once. Each look (every
 * tenth of a second of the stream) gives its ended packets by start; NULL
 * arrays and count 0 when there are none. A packet longer than most of the
 * seconds followed is a signal, not a packet. Safe while another thread
 * pushes. TARN_ERROR_INVALID_ARGUMENT for a NULL or short result, a handle
 * that is not an open stream, or one opened without TARN_STREAM_EVENTS. */
TARN_API TarnStatus TarnStreamEvents(TarnStream *stream, TarnStreamEventsResult *result);
/* Closes the stream; the handle is dead afterwards. */
TARN_API TarnStatus TarnStreamClose(TarnStream *stream);

#ifdef __cplusplus
}
#endif

#endif /* TARNSCOPE_H */
