// The shared library's entry point: compiled into libTarnscope.so only, so that
// the tests, which link the library's objects, keep their own application.

#include "api/TarnViewModule.h"

namespace {

// Only the thread is recorded here, for the views' module: the module and
// the Qt application wait for the first view call, so that a process that
// only computes loads no GUI and a Qt host that loads the library first
// still creates its own application.
__attribute__((constructor)) void TarnLibraryLoaded()
{
    TarnViewModule::RecordLoadingThread();
}

} // namespace
