#include "api/TarnViewModule.h"

#include "api/TarnStatusReport.h"

#include <dlfcn.h>

namespace {

// Written once, at load, before any view call; constant-initialised, since
// the entry point may run before this file's dynamic initialisation.
bool loadingThreadKnown = false;
pthread_t loadingThread;

TarnStatus RecordingLayoutOf(const TarnSpectrogramRowsRequest *request, TarnRecordingLayout *layout)
{
    return TarnStatusReport::Guard([&] {
        *layout = TarnRecordingLayout::Of(*request);
        return TarnStatusReport::Ok();
    });
}

// The module's file beside this library's.
std::string ModulePath()
{
    Dl_info info;
    std::string folder;
    if (dladdr(reinterpret_cast<void *>(&RecordingLayoutOf), &info) && info.dli_fname) {
        folder = info.dli_fname;
        const std::size_t slash = folder.rfind('/');
        folder.erase(slash == std::string::npos ? 0 : slash + 1);
    }
    return folder + TARN_VIEW_MODULE_FILE;
}

struct Loaded
{
    const TarnViewModuleEntries *entries = nullptr;
    std::string failure;
};

Loaded Load()
{
    static TarnViewModuleHost host;
    host = TarnViewModuleHost{sizeof host, loadingThreadKnown, loadingThread, RecordingLayoutOf,
                              TarnCalcSpectrogram, freeBuffer};
    Loaded loaded;
    const std::string path = ModulePath();
    // Never unloaded: its Qt application and the meta-objects of live views
    // point into it, as into this library (-z nodelete).
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        loaded.failure = dlerror();
        return loaded;
    }
    const auto start = reinterpret_cast<TarnViewModuleStartFunction>(dlsym(module, TARN_VIEW_MODULE_START));
    const TarnViewModuleEntries *entries = start ? start(&host) : nullptr;
    if (!entries || entries->size < sizeof(TarnViewModuleEntries)) {
        loaded.failure = path + " is not the views' module of this library";
        return loaded;
    }
    loaded.entries = entries;
    return loaded;
}

const Loaded &Module()
{
    static const Loaded loaded = [] {
        try {
            return Load();
        } catch (...) {
            return Loaded{};
        }
    }();
    return loaded;
}

} // namespace

void TarnViewModule::RecordLoadingThread()
{
    loadingThread = pthread_self();
    loadingThreadKnown = true;
}

const TarnViewModuleEntries *TarnViewModule::Entries()
{
    return Module().entries;
}

std::string TarnViewModule::Failure()
{
    return Module().failure;
}
