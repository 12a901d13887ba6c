/*
 * Runs the library's burst search over one segment of a recording and turns the packets it finds
 * into bursts that can be written as a table line, a CSV row or a JSON object. compute builds the
 * request from the segment and its already averaged spectrum, searches again with larger buffers
 * if the first ones were too small, and reads the records only once the status has been checked.
 * ofRecord fills in a burst's band and levels, compute its times, samples and pulses. The header
 * and line functions of a format must keep the same columns in the same order.
 */
#include "tools/BurstAnalysis.h"

#include "tools/SpectrumAnalysis.h"

#include "tarnscope.h"
#include "tools/LibraryCall.h"
#include "tools/SpectrumAxis.h"
#include "tools/ToolError.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// tableHeader and tableLine share these widths, which keeps the headings over their numbers. A
// number too long for its column widens the line and is not cut.
constexpr int kTimeWidth = 12;
constexpr int kFrequencyWidth = 15;
constexpr int kLevelWidth = 10;

} // namespace

BurstAnalysis::Burst BurstAnalysis::Burst::ofRecord(const TarnPacketRecord &record, const SpectrumAxis &axis)
{
    Burst burst;
    // A real spectrum's frequencies fall with its positions.
    const double first = axis.frequencyAt(record.lower);
    const double last = axis.frequencyAt(record.upper);
    burst.lower = std::min(first, last);
    burst.upper = std::max(first, last);
    burst.centre = axis.frequencyAt(record.centre);
    burst.peak = record.peakAboveFloor;
    burst.mean = record.meanAboveFloor;
    return burst;
}

QString BurstAnalysis::Burst::tableHeader()
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(QStringLiteral("Start (s)"), kTimeWidth)
        .arg(QStringLiteral("End (s)"), kTimeWidth)
        .arg(QStringLiteral("Lower (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Upper (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Peak (dB)"), kLevelWidth)
        .arg(QStringLiteral("Pulses"), 7);
}

QString BurstAnalysis::Burst::tableLine() const
{
    // A burst with no pulses shows "-", whether they were not asked for or none were found.
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(start, kTimeWidth, 'f', 6)
        .arg(end, kTimeWidth, 'f', 6)
        .arg(lower, kFrequencyWidth, 'f', 1)
        .arg(upper, kFrequencyWidth, 'f', 1)
        .arg(peak, kLevelWidth, 'f', 2)
        .arg(pulses.empty() ? QStringLiteral("-") : QString::number(pulses.size()), 7);
}

QString BurstAnalysis::Burst::csvHeader()
{
    return QStringLiteral("start_s,end_s,duration_s,sample_start,sample_count,lower_hz,upper_hz,centre_hz,"
                          "peak_db,mean_db");
}

QString BurstAnalysis::Burst::csvLine() const
{
    // arg fills the lowest-numbered marker still left, so the calls must follow csvHeader's column
    // order. %10 is read as marker ten, not as %1 and a zero.
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10")
        .arg(start, 0, 'f', 9)
        .arg(end, 0, 'f', 9)
        .arg(end - start, 0, 'f', 9)
        .arg(sampleStart)
        .arg(sampleCount)
        .arg(lower, 0, 'f', 3)
        .arg(upper, 0, 'f', 3)
        .arg(centre, 0, 'f', 3)
        .arg(peak, 0, 'f', 3)
        .arg(mean, 0, 'f', 3);
}

QJsonObject BurstAnalysis::Burst::toJson() const
{
    // The casts pick QJsonValue's qint64 constructor: int64_t is plain long on some platforms,
    // where the call would be ambiguous. level_db carries the same value as peak_db.
    QJsonObject object{{QStringLiteral("start_s"), start},
                       {QStringLiteral("end_s"), end},
                       {QStringLiteral("duration_s"), end - start},
                       {QStringLiteral("sample_start"), static_cast<qint64>(sampleStart)},
                       {QStringLiteral("sample_count"), static_cast<qint64>(sampleCount)},
                       {QStringLiteral("lower_hz"), lower},
                       {QStringLiteral("upper_hz"), upper},
                       {QStringLiteral("centre_hz"), centre},
                       {QStringLiteral("peak_db"), peak},
                       {QStringLiteral("mean_db"), mean},
                       {QStringLiteral("level_db"), peak}};
    // Without pulses the key is left out; readers must not expect an empty array.
    if (!pulses.empty()) {
        QJsonArray list;
        for (const Pulse &pulse : pulses)
            list << QJsonObject{{QStringLiteral("start_s"), pulse.start}, {QStringLiteral("width_s"), pulse.width}};
        object.insert(QStringLiteral("pulses"), list);
    }
    return object;
}

BurstAnalysis BurstAnalysis::compute(const AnalyzeCommand::Input &input, const SpectrumAnalysis &spectrum,
                                     double gap, bool pulses, const std::function<bool(double)> &progress,
                                     int threads)
{
    SpectrumAnalysis::Source source = SpectrumAnalysis::Source::of(input, input.segment, input.frames);
    source.threads = threads;
    const QByteArray path = QFile::encodeName(input.dataPath);
    const QByteArray datatype = input.datatype.toLatin1();
    TarnSpectrumRequest recording = SpectrumAnalysis::requestOf(source, path, datatype);
    // Packets are timed over the whole segment, also past its last whole frame.
    recording.frameCount = -1;
    // The segment's end in bytes: file sample 1000 and 5000 samples of 4 bytes give 24000.
    recording.dataBytes =
        static_cast<uint64_t>((input.segment.fileSample + input.segment.sampleCount) * input.strideBytes());
    LibraryCall::setProgress(recording, progress);

    const SpectrumAxis &axis = spectrum.axis;
    TarnFindBurstsRequest find{};
    find.size = sizeof find;
    find.recording = &recording;
    find.rowCount = 1;
    find.frames = std::max<int64_t>(spectrum.framesAveraged, 1);
    // With no averaged frame, levels stays null and count 0 from the initialisation above. The
    // hold has no length of its own in the request, so it is passed only when it is as long as
    // levels.
    if (spectrum.framesAveraged > 0) {
        find.levels = spectrum.levels.data();
        find.count = static_cast<int32_t>(spectrum.levels.size());
        find.maxHold = spectrum.maxHold.size() == spectrum.levels.size() ? spectrum.maxHold.data() : nullptr;
    }
    find.sampleRate = input.sampleRate;
    find.startTime = static_cast<double>(input.segment.sampleIndex) / input.sampleRate;
    find.binWidth = axis.binWidth();
    find.gapSeconds = gap;
    int32_t found = 0, pulseTotal = 0;
    find.burstCount = &found;
    find.pulseCount = &pulseTotal;
    // Room for what busy recordings hold: too little costs the whole search
    // again. Left uninitialised, the room costs only what is written.
    int32_t capacity = 1 << 16;
    int32_t pulseCapacity = pulses ? 1 << 20 : 0;
    std::unique_ptr<TarnPacketRecord[]> records;
    std::unique_ptr<TarnPulseRecord[]> pulseRecords;
    TarnStatus status{};
    // The first round guesses the room, the second uses the counts the library reported: 70000
    // packets overflow 65536, so the next array holds 70000. If the second round fails too, its
    // status goes to the check below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // reset frees the previous round's arrays, so the pointers in find must be set again each
        // time.
        records.reset(new TarnPacketRecord[static_cast<size_t>(capacity)]);
        pulseRecords.reset(pulses ? new TarnPulseRecord[static_cast<size_t>(pulseCapacity)] : nullptr);
        find.packets = records.get();
        find.capacity = capacity;
        find.pulses = pulseRecords.get();
        find.pulseCapacity = pulseCapacity;
        status = TarnFindBursts(&find);
        // The same code can mean another bad argument; only a count above its capacity makes a
        // second search worthwhile.
        const bool tooSmall = status.code == TARN_ERROR_INVALID_ARGUMENT &&
                            (found > find.capacity || (pulses && pulseTotal > find.pulseCapacity));
        if (!tooSmall)
            break;
        capacity = std::max(found, 1);
        if (pulses)
            pulseCapacity = std::max(pulseTotal, 1);
    }
    LibraryCall::check(status, QStringLiteral("bursts"), input.dataPath);

    BurstAnalysis analysis;
    const double rate = input.sampleRate;
    for (int32_t r = 0; r < found; ++r) {
        const TarnPacketRecord &record = records[static_cast<size_t>(r)];
        Burst burst = Burst::ofRecord(record, axis);
        burst.start = record.start;
        burst.end = record.end;
        // Record samples count from the segment's start: with sampleIndex 1000, samples 50 to 250
        // become start 1050 and count 200.
        burst.sampleStart = input.segment.sampleIndex + record.startSample;
        burst.sampleCount = record.endSample - record.startSample;
        if (pulses)
            for (int32_t k = 0; k < record.pulseCount; ++k) {
                // All records share one pulse array; each owns pulseCount entries from firstPulse
                // on. Their samples are relative to the segment too, so startTime is added: 2 s
                // plus sample 24000 at 48 kHz is 2.5 s.
                const TarnPulseRecord &pulse = pulseRecords[static_cast<size_t>(record.firstPulse + k)];
                burst.pulses.push_back({find.startTime + static_cast<double>(pulse.startSample) / rate,
                                        static_cast<double>(pulse.sampleCount) / rate});
            }
        analysis.bursts.push_back(burst);
    }
    // Bursts equal in both start and lower edge keep the library's order.
    std::stable_sort(analysis.bursts.begin(), analysis.bursts.end(), [](const Burst &a, const Burst &b) {
        return a.start != b.start ? a.start < b.start : a.lower < b.lower;
    });
    return analysis;
}
