#pragma once

#include <QString>

// A box over the spectrogram: [startTime, endTime] seconds from the start of
// the recording by [lowFrequency, highFrequency] Hz counted from the view's
// start frequency, with an optional label.
struct TarnSpectrogramBox
{
    double startTime = 0.0;
    double endTime = 0.0;
    double lowFrequency = 0.0;
    double highFrequency = 0.0;
    QString label;

    // Finite, in order (start <= end, low <= high).
    bool IsWellFormed() const;
};
