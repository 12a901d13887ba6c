/*
 * Chains the bands found in successive spectrogram rows into bursts. Find runs one detector over
 * the rows in time order and keeps three lists: open holds the bursts that reached the previous
 * row, next those that reach the current one, and done those that have ended. A burst moves from
 * open to next when a band continues it, and to done otherwise. Row extents are collected along
 * the way and reduced to medians only once all rows are read.
 */
#include "dsp/detect/TarnBurstFinder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dsp/core/TarnError.h"

namespace {

// A burst while it is being followed: its row extents, one per row.
struct Track
{
    int firstRow = 0;
    int lastRow = 0;
    std::vector<double> lowers;
    std::vector<double> uppers;
    double peakLevel = 0.0;
    double aboveFloor = 0.0;
};

// Takes a copy because nth_element reorders it; values must not be empty. For an even count the
// lower middle value is the largest left of the split: 1, 9, 3, 5 gives 5 and 3, so 4.
double Median(std::vector<double> values)
{
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 != 0)
        return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return 0.5 * (lower + upper);
}

// Negative when the intervals are apart, zero when they just touch.
double Overlap(double lowerA, double upperA, double lowerB, double upperB)
{
    return std::min(upperA, upperB) - std::max(lowerA, lowerB);
}

} // namespace

TarnBurstFinder::TarnBurstFinder(double falseAlarmRate) : m_falseAlarmRate(falseAlarmRate)
{
    if (!TarnBandDetector::ValidFalseAlarmRate(falseAlarmRate))
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, TarnBandDetector::kFalseAlarmRefusal);
}

bool TarnBurstFinder::NoData(const float *row, int count)
{
    // all_of holds for an empty range, so without the count test an empty row would pass as
    // silence instead of reaching Detect, which refuses it.
    return count > 0 && std::all_of(row, row + count, [](float level) { return std::isnan(level); });
}

int64_t TarnBurstFinder::RowStart(int row, int rows, int64_t frames)
{
    // floor(row * frames / rows) without forming the product, which can
    // overflow: frames = q * rows + r gives row * q + floor(row * r / rows).
    const int64_t q = frames / rows;
    const int64_t r = frames % rows;
    // The remainder is below rows, so this product fits 64 bits. With 10 frames in 4 rows, q and r
    // are 2 and the rows start at 0, 2, 5 and 7.
    return static_cast<int64_t>(row) * q + static_cast<int64_t>(row) * r / rows;
}

std::vector<TarnDetectedBurst> TarnBurstFinder::Find(const float *levels, int rows, int count, int64_t frames)
{
    // A frame per row makes q at least 1, so no row gets the zero frames that Detect refuses.
    if (rows < 1 || frames < rows)
        throw TarnError(TARN_ERROR_INVALID_ARGUMENT, "a spectrogram needs at least one row and a frame per row");
    TarnBandDetector detector(m_falseAlarmRate / rows);
    std::vector<Track> done;
    std::vector<Track> open;
    for (int r = 0; r < rows; ++r) {
        const int64_t rowFrames = RowStart(r + 1, rows, frames) - RowStart(r, rows, frames);
        const float *row = levels + static_cast<size_t>(r) * static_cast<size_t>(count);
        const int frameCount = static_cast<int>(std::min<int64_t>(rowFrames, 1 << 30));
        const std::vector<TarnDetectedBand> bands =
            NoData(row, count) ? std::vector<TarnDetectedBand>() : detector.Detect(row, count, frameCount);

        // Each band continues the open burst it overlaps most, else starts one.
        std::vector<Track> next;
        std::vector<int> taken(open.size(), -1);  // index into next of an open burst continued
        // Copied up front, since a continued burst is moved out of open and gains this row's
        // extent, while later bands must still be compared with the previous row.
        std::vector<double> lastLower(open.size());  // the open bursts' extents in the row before
        std::vector<double> lastUpper(open.size());
        for (size_t k = 0; k < open.size(); ++k) {
            lastLower[k] = open[k].lowers.back();
            lastUpper[k] = open[k].uppers.back();
        }
        for (const TarnDetectedBand &band : bands) {
            int best = -1;
            double bestOverlap = 0.0;
            for (size_t k = 0; k < open.size(); ++k) {
                const double overlap = Overlap(band.lower, band.upper, lastLower[k], lastUpper[k]);
                // Touching counts as overlap, and on a tie the earlier open burst stays.
                if (overlap >= 0.0 && (best < 0 || overlap > bestOverlap)) {
                    best = static_cast<int>(k);
                    bestOverlap = overlap;
                }
            }
            Track *track;
            if (best >= 0 && taken[best] >= 0) {
                // A second band of this row in the same burst widens its row extent.
                track = &next[static_cast<size_t>(taken[best])];
                // Widening the last entry keeps one extent per row, so a split band does not weigh
                // twice in the medians.
                track->lowers.back() = std::min(track->lowers.back(), band.lower);
                track->uppers.back() = std::max(track->uppers.back(), band.upper);
            } else {
                if (best >= 0) {
                    taken[best] = static_cast<int>(next.size());
                    next.push_back(std::move(open[static_cast<size_t>(best)]));
                } else {
                    Track fresh;
                    fresh.firstRow = r;
                    // Levels in dB can be negative, so the maxima must start from the band's own
                    // values, not from zero.
                    fresh.peakLevel = band.peakLevel;
                    fresh.aboveFloor = band.aboveFloor;
                    next.push_back(std::move(fresh));
                }
                // Valid only until next grows again, which is why taken stores indices.
                track = &next.back();
                track->lastRow = r;
                track->lowers.push_back(band.lower);
                track->uppers.push_back(band.upper);
            }
            track->peakLevel = std::max(track->peakLevel, band.peakLevel);
            track->aboveFloor = std::max(track->aboveFloor, band.aboveFloor);
        }
        // Continued bursts were moved from, so only the others are handed on. A row without data
        // closes all of them here.
        for (size_t k = 0; k < open.size(); ++k)
            if (taken[k] < 0)
                done.push_back(std::move(open[k]));
        open = std::move(next);
    }
    for (Track &track : open)
        done.push_back(std::move(track));

    std::vector<TarnDetectedBurst> bursts;
    bursts.reserve(done.size());
    for (const Track &track : done) {
        TarnDetectedBurst burst;
        burst.firstRow = track.firstRow;
        burst.lastRow = track.lastRow;
        burst.lower = Median(track.lowers);
        burst.upper = std::max(burst.lower, Median(track.uppers));
        burst.peakLevel = track.peakLevel;
        burst.aboveFloor = track.aboveFloor;
        bursts.push_back(burst);
    }
    // done is ordered by when bursts ended: one over rows 3 to 4 precedes one over rows 0 to 9
    // until sorted.
    std::sort(bursts.begin(), bursts.end(), [](const TarnDetectedBurst &a, const TarnDetectedBurst &b) {
        return a.firstRow != b.firstRow ? a.firstRow < b.firstRow : a.lower < b.lower;
    });
    return bursts;
}
