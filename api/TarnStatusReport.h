#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "dsp/TarnError.h"
#include "tarnscope.h"

// Building the TarnStatus of an extension function.
namespace TarnStatusReport {

TarnStatus Ok();
// The message is cut to fit TarnStatus::message, always zero-terminated.
TarnStatus Make(TarnStatusCode code, const std::string &message);

// A request the caller sized: non-null, and its size field covers at least
// the fields up to `needed` bytes (an older, shorter struct is fine as long
// as it holds every field the call reads).
bool Covers(const void *request, std::uint32_t size, std::size_t needed);

// Runs body (returning TarnStatus) and turns any exception into a status, so
// that nothing unwinds into the host.
template <class Body>
TarnStatus Guard(Body &&body) noexcept
{
    try {
        return body();
    } catch (const TarnError &error) {
        return Make(error.Code(), error.what());
    } catch (const std::bad_alloc &) {
        return Make(TARN_ERROR_OUT_OF_MEMORY, "out of memory");
    } catch (const std::exception &error) {
        return Make(TARN_ERROR_INTERNAL, error.what());
    } catch (...) {
        return Make(TARN_ERROR_INTERNAL, "internal error");
    }
}

} // namespace TarnStatusReport
