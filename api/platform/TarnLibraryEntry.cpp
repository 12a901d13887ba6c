// The shared library's entry point: compiled into libTarnscope.so only, so that
// the tests, which link the library's objects, keep their own application.

#include "api/platform/TarnStartup.h"

namespace {

__attribute__((constructor)) void TarnLibraryLoaded()
{
    TarnStartup::Run();
}

} // namespace
