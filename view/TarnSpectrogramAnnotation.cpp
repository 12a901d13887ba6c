/*
 * Converts an annotation from sample positions and absolute frequencies to seconds and Hz relative
 * to the band's start. Time is checked before frequency, and the box is written only after the
 * last check. NaN marks an absent field, so the constructor puts it into all four numbers.
 */
#include "view/TarnSpectrogramAnnotation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "view/TarnSpectrogramBox.h"

namespace {

bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

} // namespace

TarnSpectrogramAnnotation::TarnSpectrogramAnnotation()
    : sampleStart(std::numeric_limits<double>::quiet_NaN()), sampleCount(std::numeric_limits<double>::quiet_NaN()),
      lowerEdge(std::numeric_limits<double>::quiet_NaN()), upperEdge(std::numeric_limits<double>::quiet_NaN())
{
}

bool TarnSpectrogramAnnotation::ToBox(double sampleRate, double totalSamples, double startFrequency, double span,
                                      TarnSpectrogramBox &box) const
{
    if (!positiveFinite(sampleRate) || !positiveFinite(totalSamples) || !positiveFinite(span)
        || !std::isfinite(startFrequency))
        return false;
    if (!(std::isfinite(sampleStart) && sampleStart >= 0.0 && sampleStart < totalSamples))
        return false;
    double end = totalSamples;
    // Only NaN means absent; an infinite count enters this branch and is refused.
    if (!std::isnan(sampleCount)) {
        if (!(std::isfinite(sampleCount) && sampleCount >= 0.0))
            return false;
        // Start 900 and count 200 in 1000 samples end at 1000; at 100 samples per second that is 9
        // to 10 s.
        end = std::min(totalSamples, sampleStart + sampleCount);
    }

    double low = 0.0;
    double high = span;
    const bool hasLower = !std::isnan(lowerEdge);
    const bool hasUpper = !std::isnan(upperEdge);
    if (hasLower != hasUpper)
        return false;
    if (hasLower) {
        if (!std::isfinite(lowerEdge) || !std::isfinite(upperEdge) || lowerEdge > upperEdge)
            return false;
        low = lowerEdge - startFrequency;
        high = upperEdge - startFrequency;
        // A band that merely touches the edge passes and becomes a box of zero height.
        if (high < 0.0 || low > span)
            return false;
        low = std::max(low, 0.0);
        high = std::min(high, span);
    }

    box.startTime = sampleStart / sampleRate;
    box.endTime = end / sampleRate;
    box.lowFrequency = low;
    box.highFrequency = high;
    box.label = label;
    return true;
}
