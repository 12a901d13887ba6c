#ifndef TARN_TOOLS_SIGMFANNOTATOR_H
#define TARN_TOOLS_SIGMFANNOTATOR_H

#include "tools/AnalyzeCommand.h"
#include "tools/BurstAnalysis.h"
#include "tools/SignalRow.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

// "analyze --annotate": writes the detected signals into the recording's SigMF
// metadata as annotations. Everything else the file holds is kept; only the
// annotations an earlier run wrote (core:generator kGenerator) are replaced.
// The file is replaced atomically, and a file that cannot be kept exactly is
// not rewritten at all.
class SigmfAnnotator
{
public:
    static const QString kGenerator;  // "tarnscope"

    // Settles which file is written and checks, before anything is computed,
    // that it can be: the data file must be named .sigmf-data, and the options
    // must not contradict the metadata (the annotations would not match the
    // file's own rate and frequency). Throws ToolError.
    explicit SigmfAnnotator(const AnalyzeCommand::Input &input);

    QString metaPath() const { return m_metaPath; }

    // The signals of one analysed segment: rows (in ascending frequency) over
    // sampleCount samples from the SigMF sample index sampleStart, and its
    // bursts (or NULL), each over its own samples.
    struct Span {
        const std::vector<SignalRow> *rows;
        int64_t sampleStart;
        int64_t sampleCount;
        const std::vector<BurstAnalysis::Burst> *bursts = nullptr;

        // Whether the signal of row is annotated: not when some of its
        // bursts are, each over its own samples.
        bool annotates(const SignalRow &row) const;
    };

    // Writes rows (in ascending frequency) as annotations over the first
    // sampleCount samples of the analysed segment. Throws ToolError; the old
    // file is then unchanged. Returns a warning line when the file could not
    // keep its owner, else an empty string.
    QString write(const std::vector<SignalRow> &rows, int64_t sampleCount) const;
    // The same for the segments of one run, numbered on from one to the next;
    // a signal whose bursts are annotated is not (Span::annotates).
    QString write(const std::vector<Span> &spans) const;

    // The annotation of the number-th signal (from 1) over sampleCount samples
    // from the SigMF sample index sampleStart.
    static QJsonObject annotation(const SignalRow &row, int number, int64_t sampleStart, int64_t sampleCount);
    // The annotation of the number-th burst (from 1), over its own samples.
    static QJsonObject annotation(const BurstAnalysis::Burst &burst, int number);
    // root with the annotations of kGenerator replaced by ours and the whole
    // list sorted by core:sample_start (stably: among equal starts the other
    // annotations come first, in their order). Throws ToolError naming path for
    // annotations that cannot be sorted.
    static QJsonObject merged(const QJsonObject &root, const QJsonArray &ours, const QString &path);

private:
    QJsonObject newRoot() const;

    AnalyzeCommand::Input m_input;
    QString m_metaPath;
    bool m_exists = false;
};

#endif
