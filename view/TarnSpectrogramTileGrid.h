#pragma once

#include <QHash>
#include <QtGlobal>

#include "view/TarnSpectrogramSource.h"

// Names one tile: at time level L the recording is cut into 2^L tiles in
// time, at frequency level M the band into 2^M tiles in frequency.
struct TarnSpectrogramTileKey
{
    int timeLevel = 0;
    qint64 timeIndex = 0;
    int frequencyLevel = 0;
    qint64 frequencyIndex = 0;

    bool operator==(const TarnSpectrogramTileKey &o) const
    {
        return timeLevel == o.timeLevel && timeIndex == o.timeIndex && frequencyLevel == o.frequencyLevel
            && frequencyIndex == o.frequencyIndex;
    }
    bool operator!=(const TarnSpectrogramTileKey &o) const { return !(*this == o); }
};

inline uint qHash(const TarnSpectrogramTileKey &k, uint seed = 0)
{
    return ::qHash(k.timeIndex, seed) ^ (::qHash(k.frequencyIndex, seed) * 31u)
        ^ static_cast<uint>(k.timeLevel << 24) ^ static_cast<uint>(k.frequencyLevel << 16);
}

// The pyramid of tiles over one source: every tile has the same cells, level 0
// holds the whole recording in one tile, each finer level halves the tiles'
// extent in its direction, down to the level whose cells are no coarser than
// the source's rows and bins.
class TarnSpectrogramTileGrid
{
public:
    // Cells per tile along each direction, at most.
    static constexpr int kTileCells = 256;

    TarnSpectrogramTileGrid() = default;
    TarnSpectrogramTileGrid(qint64 rowCount, qint64 binCount, double duration, double span);

    // No rows, no bins, or a duration or span that is not positive and finite.
    bool IsEmpty() const { return empty; }
    int TileRows() const { return tileRows; }
    int TileColumns() const { return tileColumns; }
    // Finest levels; level 0 is the coarsest.
    int MaxTimeLevel() const { return maxTimeLevel; }
    int MaxFrequencyLevel() const { return maxFrequencyLevel; }
    double Duration() const { return duration; }
    double Span() const { return span; }

    // Seconds and Hz that one tile of a level covers.
    double TileDuration(int timeLevel) const;
    double TileSpan(int frequencyLevel) const;
    // The coarsest level whose cells are no larger than one pixel's extent,
    // or the finest level when none is.
    int TimeLevelFor(double secondsPerPixel) const;
    int FrequencyLevelFor(double hertzPerPixel) const;
    // The tile of a level that holds a time (seconds) or frequency (Hz),
    // clamped to the tiles that exist.
    qint64 TimeIndexAt(int timeLevel, double seconds) const;
    qint64 FrequencyIndexAt(int frequencyLevel, double hertz) const;
    bool Contains(const TarnSpectrogramTileKey &key) const;
    TarnSpectrogramRequest Request(const TarnSpectrogramTileKey &key) const;
    // Bytes that one tile's levels and colours take.
    qint64 TileBytes() const;

private:
    static int LevelFor(double cellsNeeded, int cellsPerTile, int maxLevel);
    static qint64 IndexAt(int level, double value, double total);

    bool empty = true;
    int tileRows = 0;
    int tileColumns = 0;
    int maxTimeLevel = 0;
    int maxFrequencyLevel = 0;
    double duration = 0.0;
    double span = 0.0;
};
