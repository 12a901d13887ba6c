#include "api/TarnStatusReport.h"

#include "api/platform/TarnStartup.h"

#include <algorithm>
#include <cstring>

namespace TarnStatusReport {

TarnStatus Ok()
{
    TarnStatus status;
    status.code = TARN_OK;
    status.message[0] = '\0';
    return status;
}

TarnStatus Make(TarnStatusCode code, const std::string &message)
{
    TarnStatus status;
    status.code = code;
    const std::size_t length = std::min(message.size(), sizeof status.message - 1);
    std::memcpy(status.message, message.data(), length);
    status.message[length] = '\0';
    return status;
}

bool Covers(const void *request, std::uint32_t size, std::size_t needed)
{
    return request != nullptr && size >= needed;
}

std::optional<TarnStatus> ViewThreadRefusal(const std::string &elsewhere)
{
    if (TarnStartup::IsForeignThread())
        return Make(TARN_ERROR_UNSUPPORTED, elsewhere);
    if (!TarnStartup::IsViewThread())
        return Make(TARN_ERROR_INVALID_ARGUMENT, "the handle is not a live view: no view has been created");
    return std::nullopt;
}

} // namespace TarnStatusReport
