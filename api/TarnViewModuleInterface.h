#pragma once

#include <cstdint>

#include <pthread.h>

#include "api/TarnRecordingLayout.h"
#include "tarnscope.h"

// The contract between libTarnscope and its views' module (views.so), which
// holds the view layer, the view exports and the platform layer with Qt's GUI
// and widgets: the library loads the module with the first view call, so that
// a process that only computes never loads those.

// The view exports, one line each: result, name, parameters, arguments. The
// library's functions of these names forward to the module's.
#define TARN_VIEW_EXPORTS(X)                                                                            \
    X(TarnView *, CreateView, (TarnHostWindow parent, int32_t width, int32_t height),                   \
      (parent, width, height))                                                                          \
    X(void, DestoryView, (TarnView * view), (view))                                                     \
    X(void, ResizeView, (TarnView * view, int32_t width, int32_t height), (view, width, height))        \
    X(void, ShowFFT,                                                                                    \
      (TarnView * view, const float *data, int32_t count, bool isComplex, int32_t bandwidth,            \
       uint64_t startFrequency, const TarnSignalRecord *records, int32_t recordCount),                  \
      (view, data, count, isComplex, bandwidth, startFrequency, records, recordCount))                  \
    X(void, Clear, (TarnView * view), (view))                                                           \
    X(void, SelectFrequence, (TarnView * view, double frequency), (view, frequency))                    \
    X(void, SetShowRangeX, (TarnView * view, double low, double high), (view, low, high))               \
    X(void, RegisterSelectIndexChanged, (TarnView * view, SelectIndexChangedCallback callback),         \
      (view, callback))                                                                                 \
    X(TarnStatus, TarnRenderView, (TarnRenderRequest * request), (request))                             \
    X(TarnStatus, TarnShowHoldTrace, (const TarnHoldTraceRequest *request), (request))                  \
    X(TarnStatus, TarnGetViewState, (TarnViewStateRequest * request), (request))                        \
    X(TarnStatus, TarnUpdateLiveSpectrum, (const TarnLiveSpectrumRequest *request), (request))          \
    X(TarnStatus, TarnCreateSpectrogramView, (TarnSpectrogramViewRequest * request), (request))         \
    X(TarnStatus, TarnResizeSpectrogramView, (const TarnSpectrogramViewRequest *request), (request))    \
    X(TarnStatus, TarnLinkSpectrogramView, (const TarnSpectrogramViewRequest *request), (request))      \
    X(TarnStatus, TarnDestroySpectrogramView, (const TarnSpectrogramViewRequest *request), (request))   \
    X(TarnStatus, TarnFeedSpectrogramView, (const TarnSpectrogramFeed *feed), (feed))                   \
    X(TarnStatus, TarnMarkSpectrogramView, (const TarnSpectrogramMarks *marks), (marks))                \
    X(TarnStatus, TarnSetViewOptions, (TarnViewOptionsRequest * request), (request))

// What the library gives the module: the thread that loaded the library and
// the computations the views use, which the module does not hold.
struct TarnViewModuleHost
{
    std::uint32_t size;
    bool loadingThreadKnown;
    pthread_t loadingThread;
    TarnStatus (*recordingLayout)(const TarnSpectrogramRowsRequest *request, TarnRecordingLayout *layout);
    TarnStatus (*calcSpectrogram)(const TarnSpectrogramRowsRequest *request, TarnSpectrogramRowsResult *result);
    void (*freeBuffer)(void *buffer);
};

// The module's view exports.
struct TarnViewModuleEntries
{
    std::uint32_t size;
#define TARN_VIEW_ENTRY(result, name, parameters, arguments) result(*name) parameters;
    TARN_VIEW_EXPORTS(TARN_VIEW_ENTRY)
#undef TARN_VIEW_ENTRY
};

// The module's one exported function, called once with the host (which
// outlives the module); returns the entries.
#define TARN_VIEW_MODULE_START "TarnViewModuleStart"
using TarnViewModuleStartFunction = const TarnViewModuleEntries *(*)(const TarnViewModuleHost *host);

// The module's file, relative to the folder of libTarnscope.
#define TARN_VIEW_MODULE_FILE "tarnscope/views.so"
