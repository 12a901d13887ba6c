#pragma once

#include <cstdint>
#include <vector>

#include "dsp/detect/TarnBandDetector.h"

// One signal found in time and frequency: a band that holds over consecutive
// spectrogram rows. Positions count bins from each row's first value.
struct TarnDetectedBurst
{
    int firstRow = 0;
    int lastRow = 0;         // inclusive
    double lower = 0.0;      // median of its rows' lower edges
    double upper = 0.0;      // median of its rows' upper edges
    double peakLevel = 0.0;  // dB, highest level of its rows' bands
    double aboveFloor = 0.0; // dB, highest of its rows' mean levels above the floor
};

// Finds bursts in the rows of a spectrogram of mean levels: the band detector
// runs on every row (each the mean of rowFrames(r) frames), and a band that
// overlaps in frequency a band of the row before continues that one's burst.
// A band overlapping several continues the one it overlaps most; several
// bands of one row may continue one burst (a band the detector split). The
// edges are the medians over the burst's rows, which partial rows at its ends
// and one row's stray edge do not move. The false-alarm rate is that of the
// whole spectrogram, spread over its rows.
class TarnBurstFinder
{
public:
    explicit TarnBurstFinder(double falseAlarmRate = TarnBandDetector::kDefaultFalseAlarmRate);

    // levels: rows x count values, the earliest row first. frames: the frames
    // spread over the rows as TarnCalcSpectrogram spreads them (row r takes
    // [r * frames / rows, (r + 1) * frames / rows)), at least rows. A row
    // without data (NoData) has no bands: bursts end before it. Throws
    // TarnError for what the band detector refuses in any other row. Bursts
    // come in order of their first row, then of their lower edge.
    std::vector<TarnDetectedBurst> Find(const float *levels, int rows, int count, int64_t frames);

    // Whether a row of count levels has no data: every level NaN, as
    // TarnCalcSpectrogram gives a row whose frames are all zero.
    static bool NoData(const float *row, int count);

    // The first frame of row r and of the row after it.
    static int64_t RowStart(int row, int rows, int64_t frames);

private:
    double m_falseAlarmRate;
};
