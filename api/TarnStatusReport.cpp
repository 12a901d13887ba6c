/*
 * Builds the statuses that the exports return by value, with the text held inside the struct, so
 * the caller has nothing to free.
 */
#include "api/TarnStatusReport.h"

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
    // One byte is kept for the terminator: an array of 256 bytes would take 255 characters of a
    // longer message.
    const std::size_t length = std::min(message.size(), sizeof status.message - 1);
    std::memcpy(status.message, message.data(), length);
    status.message[length] = '\0';
    return status;
}

bool Covers(const void *request, std::uint32_t size, std::size_t needed)
{
    return request != nullptr && size >= needed;
}

} // namespace TarnStatusReport
