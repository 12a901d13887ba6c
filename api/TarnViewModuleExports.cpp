// The view family of the C interface in the library itself: each function
// forwards to the views' module, loaded with the first of them. Without the
// module there are no views: CreateView gives NULL, the extension functions
// TARN_ERROR_UNSUPPORTED, the others do nothing.

#include "tarnscope.h"

#include "api/TarnStatusReport.h"
#include "api/TarnViewModule.h"

namespace {

template <class Result>
Result Unavailable();

template <>
void Unavailable<void>()
{
}

template <>
TarnView *Unavailable<TarnView *>()
{
    return nullptr;
}

template <>
TarnStatus Unavailable<TarnStatus>()
{
    return TarnStatusReport::Guard(
        [] { return TarnStatusReport::Make(TARN_ERROR_UNSUPPORTED, "no views: " + TarnViewModule::Failure()); });
}

} // namespace

extern "C" {

#define TARN_VIEW_FORWARD(result, name, parameters, arguments)                  \
    TARN_API result name parameters                                           \
    {                                                                          \
        const TarnViewModuleEntries *entries = TarnViewModule::Entries();     \
        if (!entries)                                                          \
            return Unavailable<result>();                                      \
        return entries->name arguments;                                        \
    }
TARN_VIEW_EXPORTS(TARN_VIEW_FORWARD)
#undef TARN_VIEW_FORWARD

} // extern "C"
