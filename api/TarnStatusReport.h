#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "dsp/core/TarnError.h"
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

// The refusal of a call that takes a view's handle, made where it cannot be
// served: on a thread views cannot be used from (TARN_ERROR_UNSUPPORTED,
// with `elsewhere` as its message), or before any view can exist
// (TARN_ERROR_INVALID_ARGUMENT: the handle is no live view). Nothing on the
// views' thread. Defined with the views, in TarnStatusReportViews.cpp.
std::optional<TarnStatus> ViewThreadRefusal(const std::string &elsewhere);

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
