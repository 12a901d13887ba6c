/*
 * Turns finished analyses into what the command prints or stores: a text table, CSV, JSON, a CSV
 * of the averaged spectrum, and SigMF annotations. The input is a list of parts, one per analysed
 * segment, each pairing the settings it was read with and its results. No state is kept between
 * calls, so each writer walks the parts in order and builds its own text. The table, CSV and JSON
 * come back as strings or objects for the caller to output, while the spectrum and the annotations
 * are written to files here. The helpers above the public methods decide how a capture is named,
 * so that the formats agree on it.
 */
#include "tools/AnalyzeReport.h"

#include "tools/OutputFile.h"
#include "tools/SigmfAnnotator.h"
#include "tools/SignalRow.h"
#include "tools/SpectrumAxis.h"

#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>

namespace {

// Fixed notation with a point as decimal separator whatever the locale, so a value never brings a
// comma into a CSV row.
QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The capture analysed when it is one of several, nothing when the analysis
// covers every capture.
std::optional<int> chosenCapture(const AnalyzeCommand::Input &input)
{
    // Without metadata the count is 0, which the next test treats like a single capture: there is
    // nothing to tell apart.
    const int captures = input.meta ? static_cast<int>(input.meta->captures.size()) : 0;
    const RecordingLayout::Segment &segment = input.segment;
    // With 3 captures, a segment over captures 0 to 2 gives nothing, one over capture 1 alone
    // gives 1, and one over 1 to 2 also gives 1; callers compare the result with lastCapture to
    // tell the last two apart.
    if (captures <= 1 || (segment.firstCapture == 0 && segment.lastCapture == captures - 1))
        return std::nullopt;
    return segment.firstCapture;
}

// "complex samples (ci16_le)", with the channel of several and the capture(s) of several.
QString samplesText(const AnalyzeCommand::Input &input)
{
    // For an I/Q pair this is the complex type the two channels are read as; the type the file is
    // stored in follows in the text. channelCount then counts pairs, hence the doubling: iqChannel
    // 2 with a channelCount of 2 reads "channels 2 and 3 of 4".
    QString details = input.datatype;
    if (input.iqChannel >= 0)
        details += QStringLiteral(", I/Q of %1 channels %2 and %3 of %4")
                       .arg(input.fileDatatype)
                       .arg(input.iqChannel)
                       .arg(input.iqChannel + 1)
                       .arg(2 * input.channelCount);
    else if (input.channelCount > 1)
        details += QStringLiteral(", channel %1 of %2").arg(input.channel).arg(input.channelCount);
    if (const std::optional<int> capture = chosenCapture(input)) {
        const int last = input.segment.lastCapture;
        details += last == *capture
                       ? QStringLiteral(", capture %1 of %2").arg(*capture).arg(input.meta->captures.size())
                       : QStringLiteral(", captures %1 to %2 of %3").arg(*capture).arg(last).arg(
                             input.meta->captures.size());
    }
    // Both texts go into one arg call, which replaces the markers in a single pass, so a percent
    // sign inside the details is left alone.
    return QStringLiteral("%1 samples (%2)")
        .arg(input.isComplex ? QStringLiteral("complex") : QStringLiteral("real"), details);
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added; the other order would double the
    // enclosing quotes too. The field a"b,c becomes "a""b,c".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The JSON object of one segment. QJsonObject keeps its keys sorted, so the order of the
// insertions has no effect on the output; optional keys are left out rather than set to null.
QJsonObject partJson(const AnalyzeReport::Part &part)
{
    const AnalyzeCommand::Input &input = part.input;
    const SpectrumAxis &axis = part.analysis.axis;
    QJsonArray signalList;
    for (const SignalRow &row : part.analysis.rows)
        signalList << row.toJson();
    QJsonObject root{{QStringLiteral("file"), input.dataPath},
                     {QStringLiteral("complex"), input.isComplex},
                     {QStringLiteral("sample_rate_hz"), input.sampleRate},
                     {QStringLiteral("centre_frequency_hz"), input.centre},
                     {QStringLiteral("power"), input.power},
                     {QStringLiteral("power_auto"), input.autoPower},
                     {QStringLiteral("detector"), SignalFinder::name(input.detector)},
                     {QStringLiteral("frames"), static_cast<qint64>(input.frames)},
                     {QStringLiteral("frames_averaged"), static_cast<qint64>(part.analysis.framesAveraged)},
                     {QStringLiteral("bin_width_hz"), axis.binWidth()},
                     {QStringLiteral("signals"), signalList}};
    // The band detector reports every band unless a threshold was given.
    if (input.detector == SignalFinder::Detector::Smoothed || input.thresholdGiven)
        root.insert(QStringLiteral("threshold_db"), input.threshold);
    // A missing "bursts" key means the part carries no burst analysis, while an empty array means
    // the analysis found none.
    if (part.bursts) {
        QJsonArray burstList;
        for (const BurstAnalysis::Burst &burst : part.bursts->bursts)
            burstList << burst.toJson();
        root.insert(QStringLiteral("bursts"), burstList);
    }
    root.insert(QStringLiteral("datatype"), input.datatype);
    root.insert(QStringLiteral("channel"), static_cast<qint64>(input.channel));
    if (input.iqChannel >= 0)
        root.insert(QStringLiteral("iq_channels"), QJsonArray{static_cast<qint64>(input.iqChannel),
                                                              static_cast<qint64>(input.iqChannel + 1)});
    // "capture" appears only when part of a recording's captures was analysed, and "last_capture"
    // only when the segment spans more than one: captures 1 to 2 of 3 give 1 and 2.
    if (const std::optional<int> capture = chosenCapture(input)) {
        root.insert(QStringLiteral("capture"), *capture);
        if (input.segment.lastCapture != *capture)
            root.insert(QStringLiteral("last_capture"), input.segment.lastCapture);
    }
    return root;
}

// The burst rows' prefix and the signal rows' of the same file: its name
// where the rows of several files share a table, the capture where they are
// not one segment's.
QString rowPrefix(const AnalyzeReport::Part &part, bool severalFiles, bool severalParts)
{
    QString prefix;
    if (severalFiles)
        prefix += csvField(part.input.dataPath) + QLatin1Char(',');
    // With several files the capture is written even for a file of one segment, because the shared
    // header has that column for every row.
    if (severalFiles || severalParts)
        prefix += QString::number(part.input.segment.firstCapture) + QLatin1Char(',');
    return prefix;
}

} // namespace

QString AnalyzeReport::writeSpectrum(const QString &path, const std::vector<Part> &parts)
{
    // Written in pieces: a spectrum of 2^29 bins is tens of GB of text. The
    // stream appends to text, which each piece empties.
    constexpr int kPieceChars = 1 << 20;
    OutputFile file(path);
    QString text;
    QTextStream stream(&text);
    // Moves the text gathered so far to the file. The text is only digits, separators and plain
    // ASCII words, so Latin-1 loses nothing and takes one byte a character.
    const auto put = [&] {
        stream.flush();
        file.write(text.toLatin1());
        text.clear();
    };
    const bool several = parts.size() > 1;
    if (several)
        stream << "capture,";
    stream << "frequency_hz,level_db,smoothed_db,max_hold_db,min_hold_db\n";
    for (const Part &part : parts) {
        const SpectrumAxis &axis = part.analysis.axis;
        const SpectrumAnalysis &analysis = part.analysis;
        const int count = axis.count();
        for (int i = 0; i < count; ++i) {
            // A descending axis is walked from its last position to its first: with 4 bins, i from
            // 0 to 3 visits positions 3, 2, 1, 0. The same position indexes the axis and all four
            // level arrays, which keeps each row consistent.
            const int position = axis.isDescending() ? count - 1 - i : i;
            if (several)
                stream << part.input.segment.firstCapture << ',';
            stream << number(axis.frequencyOfPosition(position), 3) << ',' << number(analysis.levels[position], 4)
                   << ',' << number(analysis.smoothed[position], 4) << ',' << number(analysis.maxHold[position], 4)
                   << ',' << number(analysis.minHold[position], 4) << '\n';
            // Checked after each whole row, so a piece exceeds 1,048,576 characters by less than
            // one row.
            if (text.size() >= kPieceChars)
                put();
        }
    }
    // The last piece rarely reaches the limit, so it has to be written here, before the commit.
    put();
    file.commit();
    return file.ownerWarning();
}

AnalyzeReport::Annotated AnalyzeReport::annotate(const SigmfAnnotator &annotator, const std::vector<Part> &parts)
{
    // The spans point into the parts' rows and bursts instead of copying them, so the parts must
    // stay unchanged until the counting below is done. A span's length comes from all frames,
    // including the all-zero ones left out of the average: 10 frames of 4096 samples cover 40960.
    std::vector<SigmfAnnotator::Span> spans;
    for (const Part &part : parts)
        spans.push_back({&part.analysis.rows, part.input.segment.sampleIndex,
                         part.input.frames * part.analysis.axis.transformSize(),
                         part.bursts ? &part.bursts->bursts : nullptr});
    Annotated annotated;
    annotated.warning = annotator.write(spans);
    annotated.metaPath = annotator.metaPath();
    // Counts only the rows the span says it annotates, so the total can be lower than the number
    // of signals in the table. The burst count stays unset when no part has a burst analysis, and
    // becomes 0 when one ran but found nothing.
    for (const SigmfAnnotator::Span &span : spans) {
        annotated.signals += static_cast<size_t>(std::count_if(
            span.rows->begin(), span.rows->end(), [&](const SignalRow &row) { return span.annotates(row); }));
        if (span.bursts)
            annotated.bursts = annotated.bursts.value_or(0) + span.bursts->size();
    }
    return annotated;
}

QString AnalyzeReport::table(const std::vector<Part> &parts, const Annotated *annotated)
{
    QString text;
    QTextStream out(&text);
    for (const Part &part : parts) {
        const AnalyzeCommand::Input &input = part.input;
        const SpectrumAxis &axis = part.analysis.axis;
        // Frames that did not enter the average; they are mentioned only when there are some.
        const int64_t silent = input.frames - part.analysis.framesAveraged;
        // The optional markers %8 and %9 bring their own leading space, so they leave no gap when
        // empty. With both set, the text reads "100 frames of 4096 samples (3 all zero, left out)
        // (--power auto: 12)". For real samples the centre is given as the frequency at which 0 Hz
        // lies.
        out << QStringLiteral("%1: %2, %3 Hz sample rate, %4 %5 Hz; %6 frames of %7 samples%8%9, "
                              "%10 Hz per bin, ")
                   .arg(input.dataPath)
                   .arg(samplesText(input))
                   .arg(input.sampleRate, 0, 'g', 12)
                   .arg(input.isComplex ? QStringLiteral("centre") : QStringLiteral("0 Hz at"))
                   .arg(input.centre, 0, 'g', 12)
                   .arg(input.frames)
                   .arg(axis.transformSize())
                   .arg(silent > 0 ? QStringLiteral(" (%1 all zero, left out)").arg(silent) : QString())
                   .arg(input.autoPower ? QStringLiteral(" (--power auto: %1)").arg(input.power) : QString())
                   .arg(axis.binWidth(), 0, 'g', 8);
        // The smoothed detector always works with a threshold, so it is always shown; the band
        // detector's is shown only when one was given.
        if (input.detector == SignalFinder::Detector::Smoothed)
            out << QStringLiteral("threshold %1 dB\n").arg(input.threshold, 0, 'g', 6);
        else if (input.thresholdGiven)
            out << QStringLiteral("band detector, bands from %1 dB above the floor\n").arg(input.threshold, 0, 'g', 6);
        else
            out << QStringLiteral("band detector\n");
        if (part.analysis.rows.empty()) {
            out << "No signals found.\n";
        } else {
            out << SignalRow::tableHeader() << '\n';
            for (const SignalRow &row : part.analysis.rows)
                out << row.tableLine() << '\n';
        }
        // No burst analysis prints nothing at all, in contrast to one that found no bursts, which
        // says so.
        if (!part.bursts)
            continue;
        const BurstAnalysis &bursts = *part.bursts;
        if (bursts.bursts.empty()) {
            out << "No bursts found.\n";
            continue;
        }
        out << BurstAnalysis::Burst::tableHeader() << '\n';
        for (const BurstAnalysis::Burst &burst : bursts.bursts)
            out << burst.tableLine() << '\n';
    }
    // The table says where the annotations went; CSV and JSON stay machine-readable.
    if (annotated)
        out << QStringLiteral("Annotated %1 with %2 signal%3%4.\n")
                   .arg(annotated->metaPath)
                   .arg(annotated->signals)
                   .arg(annotated->signals == 1 ? QString() : QStringLiteral("s"))
                   .arg(annotated->bursts ? QStringLiteral(" and %1 burst%2").arg(*annotated->bursts).arg(
                                                *annotated->bursts == 1 ? QString() : QStringLiteral("s"))
                                          : QString());
    out.flush();
    return text;
}

// The columns match what rowPrefix writes for several files: both file and capture, always.
QString AnalyzeReport::csvFilesHeader()
{
    return QStringLiteral("file,capture,") + SignalRow::csvHeader() + QLatin1Char('\n');
}

// Expects at least one part, as the first decides whether a burst table follows.
QString AnalyzeReport::csv(const std::vector<Part> &parts, bool severalFiles)
{
    QString text;
    QTextStream out(&text);
    const bool severalParts = parts.size() > 1;
    // Several files: the runner writes the header (csvFilesHeader).
    if (!severalFiles)
        out << (severalParts ? QStringLiteral("capture,") : QString()) << SignalRow::csvHeader() << '\n';
    for (const Part &part : parts)
        for (const SignalRow &row : part.analysis.rows)
            out << rowPrefix(part, severalFiles, severalParts) << row.csvLine() << '\n';
    // The bursts: a second table after an empty line, with its own header.
    if (parts.front().bursts) {
        out << '\n'
            << (severalFiles ? QStringLiteral("file,") : QString())
            << (severalFiles || severalParts ? QStringLiteral("capture,") : QString())
            << BurstAnalysis::Burst::csvHeader() << '\n';
        // Every part's bursts are dereferenced on the strength of the first part's, so the parts
        // must either all carry a burst analysis or none.
        for (const Part &part : parts)
            for (const BurstAnalysis::Burst &burst : part.bursts->bursts)
                out << rowPrefix(part, severalFiles, severalParts) << burst.csvLine() << '\n';
    }
    out.flush();
    return text;
}

// A single segment gives its object directly; several are wrapped in an object with a "segments"
// array, so readers must handle both shapes. The file name is taken from the first part, which
// means all parts must belong to one recording, and the list must not be empty.
QJsonObject AnalyzeReport::json(const std::vector<Part> &parts)
{
    if (parts.size() == 1)
        return partJson(parts.front());
    QJsonArray list;
    for (const Part &part : parts)
        list << partJson(part);
    return QJsonObject{{QStringLiteral("file"), parts.front().input.dataPath}, {QStringLiteral("segments"), list}};
}

QString AnalyzeReport::jsonDocument(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString AnalyzeReport::jsonDocument(const QJsonArray &objects)
{
    return QString::fromUtf8(QJsonDocument(objects).toJson(QJsonDocument::Indented));
}

// Compact output has no line breaks, and those inside strings are escaped, so the newline added
// here is the only one and each object fills exactly one line.
QString AnalyzeReport::jsonLine(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

// Stands in for a file's result in line output; "status" and "error" distinguish it from
// partJson's objects, which set neither key.
QString AnalyzeReport::jsonFailureLine(const QString &file, const QString &message)
{
    return jsonLine(QJsonObject{{QStringLiteral("file"), file},
                                {QStringLiteral("status"), QStringLiteral("error")},
                                {QStringLiteral("error"), message}});
}
