#include "tools/SpectrumAnalysis.h"

#include "tools/ToolError.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <memory>
#include <numeric>

namespace {

struct SpectrumDeleter {
    void operator()(float *spectrum) const { freeBuffer(spectrum); }
};

} // namespace

SpectrumAnalysis SpectrumAnalysis::compute(const AnalyzeCommand::Input &input)
{
    SpectrumAnalysis analysis(SpectrumAxis(input.isComplex, input.sampleRate, input.centre, input.power));
    const SpectrumAxis &axis = analysis.axis;

    const QByteArray encodedPath = QFile::encodeName(input.dataPath);
    std::unique_ptr<float, SpectrumDeleter> spectrum(
        CalcFFT(encodedPath.constData(), input.isComplex, input.power, input.frames));
    if (!spectrum)
        throw ToolError::failure(QStringLiteral("cannot compute the spectrum of %1 (cannot read it, or out of memory)")
                                     .arg(input.dataPath));
    const int count = axis.count();
    analysis.levels.assign(spectrum.get(), spectrum.get() + count);
    spectrum.reset();

    // SignalDetecting smooths in place; the levels stay as they were.
    analysis.smoothed = analysis.levels;
    const int capacity = count > 200 ? (count - 100) / 202 : 0;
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
