#pragma once

#include <cstdint>

#include "tarnscope.h"

// The frames and sampling of the recording a spectrogram request names: what
// a spectrogram view needs to know of it before any row is computed.
struct TarnRecordingLayout
{
    std::int64_t frames = 0;
    std::int64_t hop = 0;
    bool isComplex = false;

    // Checks the request's recording as TarnCalcSpectrogram does, without
    // computing anything; throws TarnError with its message.
    static TarnRecordingLayout Of(const TarnSpectrogramRowsRequest &request);
};
