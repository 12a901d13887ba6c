/*
 * Does the arithmetic of a tile pyramid laid over a time-frequency plane. The constructor settles
 * the cells per tile and the finest level of each direction from the source's size. The level
 * lookups turn a pixel's extent into a level, the index lookups turn a position into a tile of
 * that level, and Request turns a key back into bounds and cell counts to compute. The two
 * directions are handled independently, and no method changes the state after construction.
 */
#include "view/TarnSpectrogramTileGrid.h"

#include <cmath>

namespace {

// Beyond this many levels the tile indices would leave the 64-bit range.
constexpr int kLevelLimit = 60;

// Doubles the cells until they reach count: 1000 rows with 256 cells per tile pass 256 and 512 and
// stop at 1024, level 2.
int finestLevel(qint64 count, int cellsPerTile)
{
    int level = 0;
    while (level < kLevelLimit && std::ldexp(static_cast<double>(cellsPerTile), level) < static_cast<double>(count))
        ++level;
    return level;
}

} // namespace

TarnSpectrogramTileGrid::TarnSpectrogramTileGrid(qint64 rowCount, qint64 binCount, double seconds, double hertz)
{
    // Written as a negated conjunction so that NaN, which fails every comparison, also leaves the
    // grid empty.
    empty = !(rowCount > 0 && binCount > 0 && std::isfinite(seconds) && seconds > 0.0 && std::isfinite(hertz)
              && hertz > 0.0);
    if (empty)
        return;
    // A source smaller than a tile shrinks the tile: 100 rows give tiles of 100 rows and a finest
    // time level of 0.
    tileRows = static_cast<int>(qMin<qint64>(rowCount, kTileCells));
    tileColumns = static_cast<int>(qMin<qint64>(binCount, kTileCells));
    maxTimeLevel = finestLevel(rowCount, tileRows);
    maxFrequencyLevel = finestLevel(binCount, tileColumns);
    duration = seconds;
    span = hertz;
}

double TarnSpectrogramTileGrid::TileDuration(int timeLevel) const
{
    return std::ldexp(duration, -timeLevel);
}

double TarnSpectrogramTileGrid::TileSpan(int frequencyLevel) const
{
    return std::ldexp(span, -frequencyLevel);
}

int TarnSpectrogramTileGrid::LevelFor(double cellsNeeded, int cellsPerTile, int maxLevel)
{
    // cellsNeeded: cells over the whole extent for one per pixel.
    int level = 0;
    while (level < maxLevel && std::ldexp(static_cast<double>(cellsPerTile), level) < cellsNeeded)
        ++level;
    return level;
}

int TarnSpectrogramTileGrid::TimeLevelFor(double secondsPerPixel) const
{
    if (empty)
        return 0;
    // NaN or a non-positive extent asks for nothing finer than the overview.
    const double needed = secondsPerPixel > 0.0 ? duration / secondsPerPixel : 0.0;
    return LevelFor(needed, tileRows, maxTimeLevel);
}

int TarnSpectrogramTileGrid::FrequencyLevelFor(double hertzPerPixel) const
{
    if (empty)
        return 0;
    const double needed = hertzPerPixel > 0.0 ? span / hertzPerPixel : 0.0;
    return LevelFor(needed, tileColumns, maxFrequencyLevel);
}

qint64 TarnSpectrogramTileGrid::IndexAt(int level, double value, double total)
{
    const double tiles = std::ldexp(1.0, level);
    // With a total of 80 s at level 3, 30 s gives 30 / 80 * 8 = 3, the tile from 30 s to 40 s.
    const double i = std::floor(value / total * tiles);
    // Catches NaN as well as negative positions before the cast to an integer.
    if (!(i > 0.0))
        return 0;
    // A value equal to total lands one past the end and belongs to the last tile.
    if (i >= tiles)
        return static_cast<qint64>(tiles) - 1;
    return static_cast<qint64>(i);
}

qint64 TarnSpectrogramTileGrid::TimeIndexAt(int timeLevel, double seconds) const
{
    return IndexAt(timeLevel, seconds, duration);
}

qint64 TarnSpectrogramTileGrid::FrequencyIndexAt(int frequencyLevel, double hertz) const
{
    return IndexAt(frequencyLevel, hertz, span);
}

bool TarnSpectrogramTileGrid::Contains(const TarnSpectrogramTileKey &key) const
{
    // The levels are tested first: the shifts are defined only for a level that is not negative
    // and below 63.
    return !empty && key.timeLevel >= 0 && key.timeLevel <= maxTimeLevel && key.frequencyLevel >= 0
        && key.frequencyLevel <= maxFrequencyLevel && key.timeIndex >= 0
        && key.timeIndex < (qint64(1) << key.timeLevel) && key.frequencyIndex >= 0
        && key.frequencyIndex < (qint64(1) << key.frequencyLevel);
}

TarnSpectrogramRequest TarnSpectrogramTileGrid::Request(const TarnSpectrogramTileKey &key) const
{
    TarnSpectrogramRequest request;
    const double tileDuration = TileDuration(key.timeLevel);
    const double tileSpan = TileSpan(key.frequencyLevel);
    request.startTime = static_cast<double>(key.timeIndex) * tileDuration;
    // Computed from the next index, not as start plus duration, so that neighbouring tiles share
    // exactly the same edge value.
    request.endTime = static_cast<double>(key.timeIndex + 1) * tileDuration;
    request.rows = tileRows;
    request.lowFrequency = static_cast<double>(key.frequencyIndex) * tileSpan;
    request.highFrequency = static_cast<double>(key.frequencyIndex + 1) * tileSpan;
    request.columns = tileColumns;
    return request;
}

qint64 TarnSpectrogramTileGrid::TileBytes() const
{
    // A float level and a 32-bit colour per cell.
    return static_cast<qint64>(tileRows) * tileColumns * 8;
}
