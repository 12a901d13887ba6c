// The views' half of TarnStatusReport, built into the views' module with
// the thread rule it applies.

#include "api/TarnStatusReport.h"

#include "api/platform/TarnStartup.h"

namespace TarnStatusReport {

std::optional<TarnStatus> ViewThreadRefusal(const std::string &elsewhere)
{
    if (TarnStartup::IsForeignThread())
        return Make(TARN_ERROR_UNSUPPORTED, elsewhere);
    if (!TarnStartup::IsViewThread())
        return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view: no view has been created");
    return std::nullopt;
}

} // namespace TarnStatusReport
