/*
 * Computes the averaged spectrum of one channel of a recording segment, finds the signals in it
 * and returns both with the frequency axis. The input is first reduced to a Source, from which the
 * library request is built; the levels that come back are checked for count and finiteness before
 * a detector sees them. When they are not finite, the samples are read a second time to name the
 * first bad one. Records and rows leave in ascending order of centre frequency, with equal indices
 * describing the same signal.
 */
#include "tools/SpectrumAnalysis.h"

#include "tools/LibraryCall.h"
#include "tools/SampleFormat.h"
#include "tools/SigmfMeta.h"
#include "tools/SignalFinder.h"
#include "tools/ToolError.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

namespace {

// Why levels that are not all finite cannot be analysed: the first sample of
// the source's frames that is not a finite number, found by reading them
// again, or else a spectrum too large for a float.
QString notFiniteReason(const SpectrumAnalysis::Source &source)
{
    const SampleFormat &format = *source.input->format;
    const QString overflow = QStringLiteral("%1: the spectrum is not finite: the samples are too large for its floats")
                                 .arg(source.dataPath);
    // Integer samples cannot be NaN or infinite, so there is nothing to look for in them.
    if (format.kind() != SampleFormat::Kind::Float)
        return overflow;
    // A stream's samples are read again from memory.
    QFile data(source.dataPath);
    QBuffer memory;
    // The buffer wraps the stream's bytes without copying them, so the recording must stay in
    // place until this function returns. The length is capped because it is passed as an int.
    const StreamRecording *stream = source.input->stream.get();
    if (stream != nullptr)
        memory.setData(QByteArray::fromRawData(reinterpret_cast<const char *>(stream->bytes()),
                                               static_cast<int>(std::min<int64_t>(source.input->streamBytes, INT32_MAX))));
    QIODevice &file = stream != nullptr ? static_cast<QIODevice &>(memory) : data;
    const int valueBytes = format.valueBytes();
    const int values = format.isComplex() ? 2 : 1;
    const int64_t stride = source.input->strideBytes();
    if (!file.open(QIODevice::ReadOnly) || !file.seek(source.headerBytes + source.startSample * stride))
        return overflow;
    // The number of samples that went into the spectrum: 3 frames at power 10 are 3072. Reading
    // stops there, so a bad value behind the last frame is not blamed.
    const int64_t samples = source.frameCount << source.power;
    constexpr int64_t kChunkSamples = 1 << 16;
    QByteArray chunk;
    for (int64_t done = 0; done < samples;) {
        chunk = file.read(std::min(kChunkSamples, samples - done) * stride);
        // Integer division drops an incomplete sample at the end. The end of the data and a failed
        // read both give 0, which ends the search with the general message.
        const int64_t count = chunk.size() / stride;
        if (count == 0)
            break;
        for (int64_t i = 0; i < count; ++i) {
            for (int v = 0; v < values; ++v) {
                unsigned char bytes[8];
                std::memcpy(bytes, chunk.constData() + i * stride + (source.channel * values + v) * valueBytes,
                            static_cast<size_t>(valueBytes));
                if (format.isBigEndian())
                    std::reverse(bytes, bytes + valueBytes);
                double value;
                if (valueBytes == 4) {
                    float single;
                    std::memcpy(&single, bytes, 4);
                    value = single;
                } else {
                    std::memcpy(&value, bytes, 8);
                }
                if (!std::isfinite(value))
                    return QStringLiteral("%1: sample %2 is not a finite number (%3%4)")
                        .arg(source.dataPath)
                        .arg(source.startSample + done + i)
                        .arg(std::isnan(value) ? QStringLiteral("NaN") : QStringLiteral("infinite"))
                        .arg(values == 2 ? (v == 0 ? QStringLiteral(" in its I value") : QStringLiteral(" in its Q value"))
                                         : QString());
            }
        }
        done += count;
    }
    return overflow;
}

} // namespace

// The Source keeps a pointer to input, which must therefore outlive it. The hold flag, progress
// callback and thread count are not set here; compute() adds them.
SpectrumAnalysis::Source SpectrumAnalysis::Source::of(const AnalyzeCommand::Input &input,
                                                      const RecordingLayout::Segment &segment, int64_t frameCount)
{
    Source source;
    source.dataPath = input.dataPath;
    source.input = &input;
    source.headerBytes = segment.headerBytes;
    source.channelCount = input.channelCount;
    source.channel = input.channel;
    source.power = input.power;
    source.startSample = segment.fileSample;
    source.frameCount = frameCount;
    return source;
}

// Limits the threads to what the amount of work can use, where a request of 0 leaves the choice to
// this function. For 1,000,000 samples 15 threads are useful: 0 gives 15, 4 stays 4 and 32 becomes
// 15. Below 65536 samples the division gives 0, which is raised to 1.
int SpectrumAnalysis::threadsFor(int64_t samples, int threads)
{
    // About the samples one thread transforms in a millisecond.
    constexpr int64_t kSamplesPerThread = int64_t(1) << 16;
    const int64_t useful = std::max<int64_t>(1, samples / kSamplesPerThread);
    // A count this large would not fit the int casts below and limits nothing in practice, so the
    // caller's value passes unchanged, 0 included.
    if (useful >= std::numeric_limits<int32_t>::max())
        return threads;
    return threads == 0 ? static_cast<int>(useful) : std::min(threads, static_cast<int>(useful));
}

// The path and datatype come in as byte arrays owned by the caller, so that any pointer to them in
// the request stays valid; levelsOf() holds both as locals until the library call is over.
TarnSpectrumRequest SpectrumAnalysis::requestOf(const Source &source, const QByteArray &encodedPath,
                                                 const QByteArray &datatype)
{
    TarnSpectrumRequest request = {};
    request.size = sizeof request;
    request.flags = source.hold ? TARN_SPECTRUM_HOLD : 0u;
    pointAt(request, source, encodedPath, datatype);
    request.threads = threadsFor(source.frameCount << source.power, source.threads);
    return request;
}

SpectrumAnalysis::Levels SpectrumAnalysis::levelsOf(const Source &source, int count)
{
    // Checked while the count is still 64 bits wide, so that a larger value is reported with its
    // true number instead of being narrowed.
    if (source.channelCount > std::numeric_limits<int32_t>::max())
        throw ToolError::failure(
            QStringLiteral("%1: %2 interleaved channels are too many").arg(source.dataPath).arg(source.channelCount));

    const QByteArray encodedPath = QFile::encodeName(source.dataPath);
    const QByteArray datatype = source.input->datatype.toLatin1();
    TarnSpectrumRequest request = requestOf(source, encodedPath, datatype);
    LibraryCall::setProgress(request, source.progress);

    TarnSpectrumResult result = {};
    result.size = sizeof result;
    const TarnStatus status = TarnCalcSpectrum(&request, &result);
    // The result's pointers are handed to their holders before the first statement that can throw.
    const LibraryCall::Floats levels(result.levels), maxHold(result.maxHold), minHold(result.minHold);
    LibraryCall::check(status, QStringLiteral("spectrum"), source.dataPath);
    // The copies below read count values from each array, so the library's own count has to agree
    // first.
    if (result.count != count || !levels)
        throw ToolError::failure(QStringLiteral("cannot compute the spectrum of %1: %2 values instead of %3")
                                     .arg(source.dataPath)
                                     .arg(result.count)
                                     .arg(count));
    // No detector can say anything about levels that are not numbers.
    if (!std::all_of(levels.get(), levels.get() + count, [](float level) { return std::isfinite(level); }))
        throw ToolError::failure(notFiniteReason(source));
    Levels out;
    out.framesAveraged = result.framesAveraged;
    out.levels.assign(levels.get(), levels.get() + count);
    // The holds are copied as a pair or left empty, so an empty maxHold tells that no holds were
    // delivered.
    if (maxHold && minHold) {
        out.maxHold.assign(maxHold.get(), maxHold.get() + count);
        out.minHold.assign(minHold.get(), minHold.get() + count);
    }
    return out;
}

// Runs the whole analysis in order: axis, levels, detection, rows, sorting. The axis fixes the
// number of levels expected from the library.
SpectrumAnalysis SpectrumAnalysis::compute(const AnalyzeCommand::Input &input, bool hold,
                                           const std::function<bool(double)> &progress, int threads)
{
    SpectrumAnalysis analysis(SpectrumAxis(input.isComplex, input.sampleRate, input.centre, input.power));
    const SpectrumAxis &axis = analysis.axis;
    const int count = axis.count();
    Source source = Source::of(input, input.segment, input.frames);
    // The band detector measures widths on the maximum hold.
    const bool bands = input.detector == SignalFinder::Detector::Bands;
    // The holds are also requested for the band detector's own use when the caller did not ask for
    // them; they are then dropped after the detection.
    source.hold = hold || bands;
    source.progress = progress;
    source.threads = threads;
    Levels levels = levelsOf(source, count);
    analysis.levels = std::move(levels.levels);
    analysis.maxHold = std::move(levels.maxHold);
    analysis.minHold = std::move(levels.minHold);
    analysis.framesAveraged = levels.framesAveraged;

    // The statistics are those of the frames averaged, and of more frames
    // than an int holds those of that many; zeros alone hold no signals.
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(analysis.framesAveraged, INT32_MAX));
    SignalFinder::Found found;
    if (frames > 0)
        found = SignalFinder::find(input.detector, analysis.levels, axis.binWidth(), input.threshold,
                                   input.thresholdGiven, frames, analysis.maxHold);
    else
        found.smoothed = analysis.levels;
    // Kept only where they were asked for.
    if (!hold) {
        // Assigning a new vector gives the memory back, which clear() would not do.
        analysis.maxHold = std::vector<float>();
        analysis.minHold = std::vector<float>();
    }
    analysis.smoothed = std::move(found.smoothed);
    const std::vector<TarnSignalRecord> &records = found.records;
    const int32_t recordCount = static_cast<int32_t>(records.size());

    std::vector<SignalRow> rows;
    // The occupancy vector is empty for the smoothed detector, so its rows are built from the
    // records alone. The pointer is only needed during this call.
    for (int32_t i = 0; i < recordCount; ++i)
        rows.push_back(SignalRow::fromRecord(records[i], axis, found.occupancy.empty() ? nullptr : &found.occupancy[i]));
    // Indices are sorted instead of rows, because one order then has to be applied to two vectors.
    // Centres 300, 100, 200 give the order 1, 2, 0. The stable sort leaves signals with equal
    // centres in the detector's order.
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rows[a].centre < rows[b].centre; });
    for (int i : order) {
        analysis.records.push_back(records[i]);
        analysis.rows.push_back(rows[i]);
    }
    return analysis;
}
