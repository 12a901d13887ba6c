// The views' module's entry: the one function it exports, and the library's
// computations that its views use, reached through the host the library gave.

#include "api/TarnViewModuleInterface.h"

#include "api/platform/TarnStartup.h"
#include "dsp/core/TarnError.h"

namespace {

// The library's, set once when it starts the module, before any view call.
const TarnViewModuleHost *host = nullptr;

} // namespace

TarnRecordingLayout TarnRecordingLayout::Of(const TarnSpectrogramRowsRequest &request)
{
    TarnRecordingLayout layout;
    const TarnStatus status = host->recordingLayout(&request, &layout);
    if (status.code != TARN_OK)
        throw TarnError(static_cast<TarnStatusCode>(status.code), status.message);
    return layout;
}

extern "C" {

TarnStatus TarnCalcSpectrogram(const TarnSpectrogramRowsRequest *request, TarnSpectrogramRowsResult *result)
{
    return host->calcSpectrogram(request, result);
}

void freeBuffer(void *buffer)
{
    host->freeBuffer(buffer);
}

__attribute__((visibility("default"))) const TarnViewModuleEntries *TarnViewModuleStart(const TarnViewModuleHost *given)
{
    if (!given || given->size < sizeof(TarnViewModuleHost))
        return nullptr;
    host = given;
    if (given->loadingThreadKnown)
        TarnStartup::RecordLoadingThread(given->loadingThread);
#define TARN_VIEW_ENTRY_ADDRESS(result, name, parameters, arguments) &name,
    static const TarnViewModuleEntries entries = {sizeof entries, TARN_VIEW_EXPORTS(TARN_VIEW_ENTRY_ADDRESS)};
#undef TARN_VIEW_ENTRY_ADDRESS
    return &entries;
}

} // extern "C"
