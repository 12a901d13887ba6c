/*
 * Turns an analysis into what the library's view draws and hands it over. The conversion checks
 * that the band fits the view's integer fields and turns real spectra round so that frequencies
 * rise from left to right. Showing gives the view the levels and signals first, then its signed
 * start and keys, then the peak hold if there is one.
 */
#include "tools/ViewSpectrum.h"

#include "tools/SpectrumAnalysis.h"
#include "tools/ToolError.h"

#include <algorithm>
#include <cmath>
#include <limits>

ViewSpectrum ViewSpectrum::of(const SpectrumAnalysis &analysis, bool smoothed)
{
    const SpectrumAxis &axis = analysis.axis;
    const double rate = std::round(axis.sampleRate());
    // Both limits are checked on the rounded rate, before it is cast to the 32-bit bandwidth.
    if (rate > std::numeric_limits<int32_t>::max())
        throw ToolError::failure(QStringLiteral("the view shows bands up to %1 Hz wide; the sample rate is %2 Hz")
                                     .arg(std::numeric_limits<int32_t>::max())
                                     .arg(axis.sampleRate(), 0, 'f', 0));
    if (rate < 1.0)
        throw ToolError::failure(QStringLiteral("the view needs a sample rate of at least 1 Hz"));

    // The view's axis reads start + offset upwards: its left end is the
    // lowest frequency of the band, signed in the view's extension mode.
    const double lowest = axis.isComplex() ? axis.centre() - 0.5 * axis.sampleRate() : axis.centre();
    const double start = std::round(lowest);
    // The bound is 2^64, the first value a uint64_t cannot hold; casting it or more would be
    // undefined.
    if (start >= 18446744073709551616.0)
        throw ToolError::failure(QStringLiteral("the band starts at %1 Hz, beyond what the view shows")
                                     .arg(lowest, 0, 'g', 12));

    ViewSpectrum view;
    view.isComplex = axis.isComplex();
    view.bandwidth = static_cast<int32_t>(rate);
    // The unsigned field cannot hold a negative start. A complex recording centred on 0 Hz at
    // 2000000 Hz gets 0 here and -1000000 in start.
    view.startFrequency = start > 0.0 ? static_cast<uint64_t>(start) : 0;
    view.start = lowest;
    view.levels = smoothed ? analysis.smoothed : analysis.levels;
    view.records = analysis.records;
    view.hold = analysis.maxHold;
    if (axis.isDescending()) {
        // A real spectrum falls in frequency with its position: turn it round,
        // and its signals with it, so that 0 Hz is on the left.
        std::reverse(view.levels.begin(), view.levels.end());
        std::reverse(view.hold.begin(), view.hold.end());
        // Offsets are mirrored about the last position: with 4 values 100 Hz apart last is 300,
        // and a centre at 100 moves to 200. The records keep their places in the vector.
        const double last = (axis.count() - 1) * axis.binWidth();
        for (TarnSignalRecord &record : view.records)
            record.centre = last - record.centre;
    }
    return view;
}

void ViewSpectrum::showIn(TarnView *view, Keys keys) const
{
    ShowFFT(view, levels.data(), static_cast<int32_t>(levels.size()), isComplex, bandwidth, startFrequency,
            records.data(), static_cast<int32_t>(records.size()));
    extend(view, start, keys);
    if (hold.empty())
        return;
    TarnHoldTraceRequest request{};
    request.size = sizeof request;
    request.view = view;
    request.values = hold.data();
    request.count = static_cast<int32_t>(hold.size());
    const TarnStatus status = TarnShowHoldTrace(&request);
    if (status.code != TARN_OK)
        throw ToolError::failure(
            QStringLiteral("cannot show the peak hold: %1").arg(QString::fromLocal8Bit(status.message)));
}

int32_t ViewSpectrum::extend(TarnView *view, double start, Keys keys)
{
    TarnViewOptionsRequest request{};
    request.size = sizeof request;
    request.flags = TARN_VIEW_EXTENDED | TARN_VIEW_SIGNED_START;
    request.view = view;
    request.startFrequency = start;
    request.keyCallback = keys.callback;
    request.keyUserData = keys.userData;
    const TarnStatus status = TarnSetViewOptions(&request);
    if (status.code != TARN_OK)
        throw ToolError::failure(
            QStringLiteral("cannot set the view's options: %1").arg(QString::fromLocal8Bit(status.message)));
    return request.plotRightInset;
}

double ViewSpectrum::selectionFrequency(int index) const
{
    // Centres are offsets in Hz from start, for real spectra too once of() has mirrored them.
    return start + records[index].centre;
}
