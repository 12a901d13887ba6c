#ifndef TARN_TOOLS_ANALYZEREPORT_H
#define TARN_TOOLS_ANALYZEREPORT_H

#include "tools/AnalyzeCommand.h"
#include "tools/BurstAnalysis.h"
#include "tools/SpectrumAnalysis.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

class SigmfAnnotator;

// What analyze reports of one file's analysed segments: one writer per
// output format, the spectrum's CSV file and the annotations.
class AnalyzeReport
{
public:
    // One analysed segment of a recording.
    struct Part {
        AnalyzeCommand::Input input;
        SpectrumAnalysis analysis;
        std::optional<BurstAnalysis> bursts;  // with --bursts
    };

    // What the annotations written hold.
    struct Annotated {
        QString metaPath;
        size_t signals = 0;
        std::optional<size_t> bursts;  // with --bursts
        QString warning;               // SigmfAnnotator::write's
    };

    // Frequency, level, smoothed level and the holds per position, in
    // ascending frequency; with several segments, each one's lines after its
    // first capture. Returns OutputFile's warning.
    static QString writeSpectrum(const QString &path, const std::vector<Part> &parts);
    // Writes the parts' signals and bursts into the recording's metadata.
    // Throws ToolError.
    static Annotated annotate(const SigmfAnnotator &annotator, const std::vector<Part> &parts);

    // --format table: each segment's description, its signals and bursts,
    // and where the annotations went (annotated may be null).
    static QString table(const std::vector<Part> &parts, const Annotated *annotated);
    // --format csv: the signals, then the bursts as a second table. Rows of
    // several files name their file and capture, under csvFilesHeader.
    static QString csv(const std::vector<Part> &parts, bool severalFiles);
    static QString csvFilesHeader();
    // --format json and jsonl: one file's object, a segment's or one of
    // every segment; jsonDocument and jsonLine write it (jsonDocument also
    // the array of several files' objects).
    static QJsonObject json(const std::vector<Part> &parts);
    static QString jsonDocument(const QJsonObject &object);
    static QString jsonDocument(const QJsonArray &objects);
    static QString jsonLine(const QJsonObject &object);
    // The line of a file that failed in --format jsonl.
    static QString jsonFailureLine(const QString &file, const QString &message);
};

#endif
