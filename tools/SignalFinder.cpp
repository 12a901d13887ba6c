/*
 * Chooses the detector, picks a frame size for a recording and runs the detection on a spectrum's
 * levels. Both detectors deliver their results in the same Found structure: record buffers are
 * sized for the worst case, filled by the library and then cut to the reported count. Only the
 * band detector fills the occupancies, which stay parallel to the records through every later
 * step.
 */
#include "tools/SignalFinder.h"

#include "tools/CommandLine.h"
#include "tools/ToolError.h"

#include <algorithm>

void SignalFinder::addOptions(CommandLine &line)
{
    line.addOption({QStringLiteral("detector"),
                    QStringLiteral("bands (default): finds every band that stands out of the noise floor by more "
                                   "than its averaged statistics allow (tuned for one false band in a thousand "
                                   "noise-only spectra), with its true edges, on the levels as computed; "
                                   "--threshold then sets the lowest level above the floor to report. "
                                   "smoothed: SignalDetecting's 99-value moving average and threshold scan, "
                                   "exactly as before."),
                    QStringLiteral("bands|smoothed"), QStringLiteral("bands")});
}

SignalFinder::Detector SignalFinder::read(const CommandLine &line)
{
    // An empty value selects the band detector, the same as the option's declared default.
    const QString text = line.value(QStringLiteral("detector"));
    if (text == QLatin1String("bands") || text.isEmpty())
        return Detector::Bands;
    if (text == QLatin1String("smoothed"))
        return Detector::Smoothed;
    throw ToolError::usage(QStringLiteral("unknown --detector '%1' (bands or smoothed)").arg(text));
}

QString SignalFinder::name(Detector detector)
{
    return detector == Detector::Bands ? QStringLiteral("bands") : QStringLiteral("smoothed");
}

// Tries three searches in turn. With 1,000,000 complex samples and minFrames 32, power 15 gives 30
// frames and power 14 gives 61, so 14 is returned. With 1500, power 6 has only 23 frames and
// smaller powers too few levels, so the second search returns 6. With 40 not even one frame of 64
// fits, and the third returns 5.
int SignalFinder::autoPower(int64_t samples, bool isComplex, int64_t minFrames)
{
    // A real spectrum has half as many levels as its frame has samples, so 64 levels need power 7
    // there and power 6 for complex samples.
    const auto levels = [&](int power) { return (int64_t(1) << power) / (isComplex ? 1 : 2); };
    for (int power = kAutoMaxPower; power >= TARN_MIN_POWER; --power)
        if (samples >> power >= minFrames && levels(power) >= kAutoMinLevels)
            return power;
    // Too short for that many frames: the most frames a spectrum of
    // kAutoMinLevels levels leaves, rather than one long frame that drops
    // the rest of the recording.
    for (int power = TARN_MIN_POWER; power <= kAutoMaxPower; ++power)
        if (levels(power) >= kAutoMinLevels && samples >> power >= 1)
            return power;
    for (int power = kAutoMaxPower; power >= TARN_MIN_POWER; --power)
        if (samples >> power >= 1)
            return power;
    return TARN_MIN_POWER;
}

SignalFinder::Found SignalFinder::find(Detector detector, const std::vector<float> &levels, double binWidth,
                                       double threshold, bool thresholdGiven, int32_t frames,
                                       const std::vector<float> &maxHold)
{
    Found found;
    found.smoothed = levels;
    const int count = static_cast<int>(levels.size());
    if (detector == Detector::Smoothed) {
        // SignalDetecting smooths in place; the levels stay as they were.
        found.records.resize(static_cast<size_t>(std::max(TARN_MAX_SIGNAL_RECORDS(count), 1)));
        int32_t recordCount = 0;
        SignalDetecting(found.smoothed.data(), count, binWidth, threshold, found.records.data(), &recordCount);
        found.records.resize(static_cast<size_t>(recordCount));
        return found;
    }

    found.records.resize(static_cast<size_t>(std::max(TARN_MAX_BANDS(count), 1)));
    int32_t bandCount = 0;
    TarnFindBandsRequest request{};
    request.size = sizeof request;
    request.levels = levels.data();
    request.count = count;
    request.frameCount = frames;
    request.binWidth = binWidth;
    // Sized like the records before the pointers below are taken; resizing either vector between
    // here and the call could leave the request with a dangling pointer.
    found.occupancy.resize(found.records.size());
    request.records = found.records.data();
    request.occupancy = found.occupancy.data();
    // A maximum hold of another length cannot be matched to the levels and is left out, as an
    // empty one is.
    request.maxHold = maxHold.size() == levels.size() ? maxHold.data() : nullptr;
    request.capacity = static_cast<int32_t>(found.records.size());
    request.bandCount = &bandCount;
    const TarnStatus status = TarnFindBands(&request);
    if (status.code != TARN_OK)
        throw ToolError::failure(QStringLiteral("cannot find the signals: %1").arg(QString::fromUtf8(status.message)));
    found.records.resize(static_cast<size_t>(bandCount));
    found.occupancy.resize(static_cast<size_t>(bandCount));
    // The band detector never receives the threshold; it is applied here to its finished records.
    // Kept entries move forward in place, which works because kept never exceeds i. Record and
    // occupancy must move together: if levels 5, 2, 7 meet threshold 4, entries 0 and 2 end up at
    // 0 and 1 in both vectors.
    if (thresholdGiven) {
        size_t kept = 0;
        for (size_t i = 0; i < found.records.size(); ++i)
            if (found.records[i].level >= threshold) {
                found.records[kept] = found.records[i];
                found.occupancy[kept++] = found.occupancy[i];
            }
        found.records.resize(kept);
        found.occupancy.resize(kept);
    }
    return found;
}
