#include "tools/BurstAnalysis.h"

#include "tools/SpectrumAnalysis.h"

#include "tarnscope.h"
#include "tools/SampleFormat.h"
#include "tools/SpectrumAxis.h"
#include "tools/ToolError.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr int kTimeWidth = 12;
constexpr int kFrequencyWidth = 15;
constexpr int kLevelWidth = 10;

struct LevelsDeleter {
    void operator()(float *levels) const { freeBuffer(levels); }
};

int32_t reportProgress(double fraction, void *userData)
{
    try {
        return (*static_cast<const std::function<bool(double)> *>(userData))(fraction) ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

int BurstAnalysis::defaultRows(int64_t frames)
{
    return static_cast<int>(std::clamp<int64_t>(frames / kMinRowFrames, 1, kMaxDefaultRows));
}

QString BurstAnalysis::Burst::tableHeader()
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QStringLiteral("Start (s)"), kTimeWidth)
        .arg(QStringLiteral("End (s)"), kTimeWidth)
        .arg(QStringLiteral("Lower (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Upper (Hz)"), kFrequencyWidth)
        .arg(QStringLiteral("Level (dB)"), kLevelWidth);
}

QString BurstAnalysis::Burst::tableLine() const
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(start, kTimeWidth, 'f', 6)
        .arg(end, kTimeWidth, 'f', 6)
        .arg(lower, kFrequencyWidth, 'f', 1)
        .arg(upper, kFrequencyWidth, 'f', 1)
        .arg(level, kLevelWidth, 'f', 2);
}

QJsonObject BurstAnalysis::Burst::toJson() const
{
    return QJsonObject{{QStringLiteral("start_s"), start},
                       {QStringLiteral("end_s"), end},
                       {QStringLiteral("sample_start"), static_cast<qint64>(sampleStart)},
                       {QStringLiteral("sample_count"), static_cast<qint64>(sampleCount)},
                       {QStringLiteral("lower_hz"), lower},
                       {QStringLiteral("upper_hz"), upper},
                       {QStringLiteral("level_db"), level}};
}

BurstAnalysis BurstAnalysis::compute(const AnalyzeCommand::Input &input, int rows,
                                     const std::function<bool(double)> &progress, int threads)
{
    const QByteArray path = QFile::encodeName(input.dataPath);
    const QByteArray datatype = input.datatype.toLatin1();
    const int64_t frameSamples = int64_t(1) << input.power;
    TarnSpectrogramRowsRequest request{};
    request.size = sizeof request;
    input.pointAt(request, path);
    request.datatype = datatype.constData();
    request.headerBytes = static_cast<uint64_t>(input.segment.headerBytes);
    request.channelCount = static_cast<int32_t>(input.channelCount);
    request.channel = static_cast<int32_t>(input.channel);
    request.power = input.power;
    request.threads = SpectrumAnalysis::threadsFor(input.frames * frameSamples, threads);
    request.startSample = input.segment.fileSample;
    request.frameCount = input.frames;
    request.rowCount = rows;
    if (progress) {
        request.progress = &reportProgress;
        request.progressUserData = const_cast<std::function<bool(double)> *>(&progress);
    }
    // Bounded at the frames analysed where later captures' headers leave a
    // rest that is not a whole number of samples, as the spectrum is.
    const std::optional<SampleFormat> format = SampleFormat::fromName(input.datatype);
    const int64_t stride = format ? format->sampleBytes() * input.channelCount : 0;
    const int64_t offset = input.segment.headerBytes + input.segment.fileSample * stride;
    const int64_t fileSize = input.recordingBytes();
    if (stride > 0 && fileSize >= offset && (fileSize - offset) % stride != 0)
        request.dataBytes = static_cast<uint64_t>((input.segment.fileSample + input.frames * frameSamples) * stride);

    TarnSpectrogramRowsResult result{};
    result.size = sizeof result;
    TarnStatus status = TarnCalcSpectrogram(&request, &result);
    const std::unique_ptr<float, LevelsDeleter> levels(result.levels);
    if (status.code == TARN_ERROR_CANCELLED)
        throw ToolError::cancelled(QStringLiteral("interrupted: %1 was not analysed").arg(input.dataPath));
    if (status.code != TARN_OK)
        throw ToolError::failure(QStringLiteral("cannot compute the spectrogram of %1: %2")
                                     .arg(input.dataPath, QString::fromUtf8(status.message)));

    const SpectrumAxis axis(input.isComplex, input.sampleRate, input.centre, input.power);
    TarnFindBurstsRequest find{};
    find.size = sizeof find;
    find.levels = levels.get();
    find.rowCount = result.rows;
    find.count = result.count;
    find.frames = result.frames;
    find.hop = result.hop;
    find.frameSamples = frameSamples;
    find.sampleRate = input.sampleRate;
    find.startTime = static_cast<double>(input.segment.sampleIndex) / input.sampleRate;
    find.binWidth = axis.binWidth();
    int32_t found = 0;
    find.burstCount = &found;
    status = TarnFindBursts(&find);
    std::vector<TarnBurstRecord> records(static_cast<size_t>(std::max(found, 0)));
    if (status.code == TARN_OK && found > 0) {
        find.bursts = records.data();
        find.capacity = found;
        status = TarnFindBursts(&find);
    }
    if (status.code != TARN_OK)
        throw ToolError::failure(
            QStringLiteral("cannot find the bursts of %1: %2").arg(input.dataPath, QString::fromUtf8(status.message)));

    BurstAnalysis analysis;
    analysis.rows = result.rows;
    analysis.rowFrames = result.frames / result.rows;
    for (const TarnBurstRecord &record : records) {
        Burst burst;
        burst.start = record.start;
        burst.end = record.end;
        burst.sampleStart = input.segment.sampleIndex + record.firstFrame * result.hop;
        burst.sampleCount = (record.endFrame - 1 - record.firstFrame) * result.hop + frameSamples;
        // A real spectrum's frequencies fall with its positions.
        const double first = axis.frequencyAt(record.lower);
        const double last = axis.frequencyAt(record.upper);
        burst.lower = std::min(first, last);
        burst.upper = std::max(first, last);
        burst.level = record.aboveFloor;
        analysis.bursts.push_back(burst);
    }
    std::stable_sort(analysis.bursts.begin(), analysis.bursts.end(), [](const Burst &a, const Burst &b) {
        return a.start != b.start ? a.start < b.start : a.lower < b.lower;
    });
    return analysis;
}
