/*
 * Supplies the default ReadDirect, which throws for sources that only read in batches.
 */
#include "dsp/input/TarnFrameSource.h"

#include "dsp/core/TarnError.h"

const std::uint8_t *TarnFrameSource::ReadDirect(std::int64_t, std::size_t, std::uint8_t *)
{
    throw TarnError(TARN_ERROR_INTERNAL, "frames read directly from a source that reads in batches");
}
