#pragma once

#include <stdexcept>
#include <string>

#include "tarnscope.h"

// A failure with its status code, thrown below the C interface and turned
// into a TarnStatus by the extension functions (api/TarnStatusReport.h).
class TarnError : public std::runtime_error
{
public:
    TarnError(TarnStatusCode code, const std::string &message) : std::runtime_error(message), code(code) {}

    TarnStatusCode Code() const { return code; }

private:
    TarnStatusCode code;
};
