#pragma once

#include <string>

#include "api/TarnViewModuleInterface.h"

// The library's side of the views' module: loads it with the first view call
// (from the folder of libTarnscope, once per process, never unloaded) and
// hands it the host it needs.
class TarnViewModule
{
public:
    // Records the calling thread as the one that loaded the library, for the
    // module's thread rule. Called once, when the library is loaded.
    static void RecordLoadingThread();

    // The module's view exports, loading it first; null when it cannot be
    // loaded, for the reason Failure() gives.
    static const TarnViewModuleEntries *Entries();
    static std::string Failure();
};
