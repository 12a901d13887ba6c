/*
 * Gets a recording's frame count, hop and sample kind by constructing a TarnRecordingInput, whose
 * constructor does the checking, and discarding it.
 */
#include "api/TarnRecordingLayout.h"

#include "api/TarnRecordingInput.h"

TarnRecordingLayout TarnRecordingLayout::Of(const TarnSpectrogramRowsRequest &request)
{
    const TarnRecordingInput input(TarnRecordingFields::Of(request));
    TarnRecordingLayout layout;
    layout.frames = input.Frames();
    layout.hop = input.Hop();
    layout.isComplex = input.Format().IsComplex();
    return layout;
}
