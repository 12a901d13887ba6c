// The shared library's entry point: compiled into libTarnscope.so only, so that
// the tests, which link the library's objects, keep their own application.

#include "api/platform/TarnStartup.h"

namespace {

// Only the thread is recorded here: the Qt application waits for the first
// view, so that a Qt host that loads the library first still creates its own.
__attribute__((constructor)) void TarnLibraryLoaded()
{
    TarnStartup::RecordLoadingThread();
}

} // namespace
