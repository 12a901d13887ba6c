#include "tools/SpectrumAnalysis.h"

#include "tools/SampleFormat.h"
#include "tools/SigmfMeta.h"
#include "tools/ToolError.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

namespace {

struct SpectrumDeleter {
    void operator()(float *spectrum) const { freeBuffer(spectrum); }
};

} // namespace

SpectrumAnalysis::Source SpectrumAnalysis::Source::of(const AnalyzeCommand::Input &input,
                                                      const RecordingLayout::Segment &segment, int64_t frameCount)
{
    Source source;
    source.dataPath = input.dataPath;
    source.datatype = input.datatype;
    source.headerBytes = segment.headerBytes;
    source.channelCount = input.channelCount;
    source.channel = input.channel;
    source.power = input.power;
    source.startSample = segment.fileSample;
    source.frameCount = frameCount;
    return source;
}

std::vector<float> SpectrumAnalysis::levelsOf(const Source &source, int count)
{
    // CalcFFT reads 16-bit little-endian samples of one channel from the
    // file's first byte on; other sources wait for the library's reader of
    // every datatype.
    const std::optional<SampleFormat> format = SampleFormat::fromName(source.datatype);
    if (!format || !format->isInt16Le())
        throw ToolError::failure(QStringLiteral("%1: SigMF datatype '%2' is not supported by this build yet (only %3 "
                                                "and %4)")
                                     .arg(source.dataPath, source.datatype, SigmfMeta::kComplexInt16,
                                          SigmfMeta::kRealInt16));
    if (source.channelCount != 1)
        throw ToolError::failure(QStringLiteral("%1: %2 interleaved channels are not supported by this build yet")
                                     .arg(source.dataPath)
                                     .arg(source.channelCount));
    if (source.headerBytes != 0 || source.startSample != 0)
        throw ToolError::failure(QStringLiteral("%1: samples after %2 header bytes and %3 samples are not "
                                                "supported by this build yet")
                                     .arg(source.dataPath)
                                     .arg(source.headerBytes)
                                     .arg(source.startSample));
    if (source.frameCount > std::numeric_limits<int32_t>::max())
        throw ToolError::failure(QStringLiteral("%1: %2 frames are not supported by this build yet")
                                     .arg(source.dataPath)
                                     .arg(source.frameCount));

    const QByteArray encodedPath = QFile::encodeName(source.dataPath);
    std::unique_ptr<float, SpectrumDeleter> spectrum(CalcFFT(encodedPath.constData(), format->isComplex(),
                                                             source.power, static_cast<int32_t>(source.frameCount)));
    if (!spectrum)
        throw ToolError::failure(QStringLiteral("cannot compute the spectrum of %1 (cannot read it, or out of memory)")
                                     .arg(source.dataPath));
    return std::vector<float>(spectrum.get(), spectrum.get() + count);
}

SpectrumAnalysis SpectrumAnalysis::compute(const AnalyzeCommand::Input &input)
{
    SpectrumAnalysis analysis(SpectrumAxis(input.isComplex, input.sampleRate, input.centre, input.power));
    const SpectrumAxis &axis = analysis.axis;
    const int count = axis.count();
    analysis.levels = levelsOf(Source::of(input, input.segment, input.frames), count);

    // SignalDetecting smooths in place; the levels stay as they were.
    analysis.smoothed = analysis.levels;
    const int capacity = TARN_MAX_SIGNAL_RECORDS(count);
    std::vector<TarnSignalRecord> records(std::max(capacity, 1));
    int32_t recordCount = 0;
    SignalDetecting(analysis.smoothed.data(), count, axis.binWidth(), input.threshold, records.data(),
                    &recordCount);

    std::vector<SignalRow> rows;
    for (int32_t i = 0; i < recordCount; ++i)
        rows.push_back(SignalRow::fromRecord(records[i], axis));
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rows[a].centre < rows[b].centre; });
    for (int i : order) {
        analysis.records.push_back(records[i]);
        analysis.rows.push_back(rows[i]);
    }
    return analysis;
}
