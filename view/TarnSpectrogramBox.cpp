/*
 * Accepts equal bounds, so a box without duration or height is still well formed.
 */
#include "view/TarnSpectrogramBox.h"

#include <cmath>

bool TarnSpectrogramBox::IsWellFormed() const
{
    return std::isfinite(startTime) && std::isfinite(endTime) && std::isfinite(lowFrequency)
        && std::isfinite(highFrequency) && startTime <= endTime && lowFrequency <= highFrequency;
}
