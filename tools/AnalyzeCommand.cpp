#include "tools/AnalyzeCommand.h"

#include "tarnscope.h"
#include "tools/CommandLine.h"
#include "tools/RecordingLayout.h"
#include "tools/SampleFormat.h"
#include "tools/SigmfAnnotator.h"
#include "tools/SigmfMeta.h"
#include "tools/SignalRow.h"
#include "tools/SpectrumAnalysis.h"
#include "tools/SpectrumAxis.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kDefaultPower = 12;
constexpr double kDefaultThreshold = 6.0;

const QString kUsage = QStringLiteral(
    "tarnscope analyze FILE [--power P] [--frames F] [--threshold DB] [--datatype T] [--complex|--real] "
    "[--channel K] [--capture K] "
    "[--sample-rate HZ] [--center HZ] [--format table|csv|json] [--spectrum OUT.csv] [--annotate]");

const QString kDescription = QStringLiteral(
    "Computes the averaged spectrum of a recording of 16-bit little-endian samples (the mean of "
    "the dB spectra of consecutive Blackman-Harris windowed frames of 2^P samples), detects the "
    "occupied bands in it and prints one row per signal: centre frequency, lower and upper edge "
    "and bandwidth in Hz, and the level above the noise floor in dB.\n"
    "FILE is a raw sample file or either file of a SigMF pair (.sigmf-data, .sigmf-meta); the "
    "metadata gives the sample type, the sample rate and the centre frequency, which the options "
    "override. Frequencies are radio frequencies: for complex samples the spectrum spans the "
    "centre +/- rate/2, for real ones 0 Hz (at --center) up to rate/2.");

AnalyzeCommand::Format parseFormat(const QString &text)
{
    if (text == QLatin1String("table"))
        return AnalyzeCommand::Format::Table;
    if (text == QLatin1String("csv"))
        return AnalyzeCommand::Format::Csv;
    if (text == QLatin1String("json"))
        return AnalyzeCommand::Format::Json;
    throw ToolError::usage(QStringLiteral("unknown --format '%1' (table, csv or json)").arg(text));
}

// Fails unless path names a file that can be opened for reading.
void checkReadable(const QString &path)
{
    if (QFileInfo(path).isDir())
        throw ToolError::failure(QStringLiteral("cannot open %1: it is a directory").arg(path));
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw ToolError::failure(QStringLiteral("cannot open %1: %2").arg(path, probe.errorString()));
}

// Finds the data file and its metadata, reads the metadata and lets the
// options override it.
AnalyzeCommand::Input resolveInput(const CommandLine &line)
{
    AnalyzeCommand::Input input;
    const QString file = line.positionalArguments().first();
    const QString dataForMeta = SigmfMeta::dataPathFor(file);
    if (!dataForMeta.isEmpty()) {
        input.metaPath = file;
        input.dataPath = dataForMeta;
    } else {
        input.dataPath = file;
        const QString meta = SigmfMeta::metaPathFor(file);
        if (!meta.isEmpty() && QFileInfo::exists(meta))
            input.metaPath = meta;
    }

    // Whichever file was named is checked first, so that the error names it.
    std::optional<SigmfMeta> &meta = input.meta;
    if (input.metaPath == file)
        meta = SigmfMeta::read(input.metaPath);
    checkReadable(input.dataPath);
    if (!meta && !input.metaPath.isEmpty())
        meta = SigmfMeta::read(input.metaPath);

    // The sample type: --datatype, else the metadata's, else what the raw
    // file's name says. --complex and --real choose complex or real samples
    // of it, or of 16 bits when nothing else gives the type.
    const bool complexSet = line.isSet(QStringLiteral("complex"));
    const bool realSet = line.isSet(QStringLiteral("real"));
    if (complexSet && realSet)
        throw ToolError::usage(QStringLiteral("give only one of --complex and --real"));
    std::optional<SampleFormat> format;
    if (line.isSet(QStringLiteral("datatype"))) {
        format = SampleFormat::fromOption(line.value(QStringLiteral("datatype")), complexSet, realSet);
    } else if (meta) {
        format = SampleFormat::fromName(meta->datatype);
        if (!format)
            throw ToolError::failure(QStringLiteral("%1: core:datatype '%2' is not a SigMF datatype (%3)")
                                         .arg(input.metaPath, meta->datatype, SampleFormat::rule()));
    } else {
        format = SampleFormat::fromFileName(input.dataPath);
    }
    if (!format && (complexSet || realSet))
        format = SampleFormat::fromName(SigmfMeta::kComplexInt16);
    if (format && (complexSet || realSet))
        format = format->withComplex(complexSet);

    std::optional<double> sampleRate;
    if (meta)
        sampleRate = meta->sampleRate;

    if (line.isSet(QStringLiteral("sample-rate"))) {
        sampleRate = line.doubleValue(QStringLiteral("sample-rate"));
        if (!(*sampleRate > 0.0))
            throw ToolError::usage(QStringLiteral("--sample-rate must be positive"));
    }
    if (line.isSet(QStringLiteral("center")))
        input.centre = line.doubleValue(QStringLiteral("center"));

    const QString missing = input.metaPath.isEmpty() ? QStringLiteral("%1 has no SigMF metadata: give %2")
                                                     : QStringLiteral("the metadata of %1 lacks it: give %2");
    if (!format)
        throw ToolError::usage(missing.arg(file, QStringLiteral("--complex or --real for 16-bit samples, or "
                                                                "--datatype T (its name says no sample type)")));
    if (!sampleRate)
        throw ToolError::usage(missing.arg(file, QStringLiteral("--sample-rate")));
    input.datatype = format->name();
    input.isComplex = format->isComplex();
    input.sampleRate = *sampleRate;

    if (line.isSet(QStringLiteral("power"))) {
        const int64_t power = line.integerValue(QStringLiteral("power"));
        const int maxPower = input.isComplex ? TARN_MAX_POWER_COMPLEX : TARN_MAX_POWER_REAL;
        if (power < TARN_MIN_POWER || power > maxPower)
            throw ToolError::usage(QStringLiteral("--power %1 is out of range for %2 samples (%3 to %4)")
                                       .arg(power)
                                       .arg(input.isComplex ? QStringLiteral("complex") : QStringLiteral("real"))
                                       .arg(TARN_MIN_POWER)
                                       .arg(maxPower));
        input.power = static_cast<int>(power);
    }
    if (line.isSet(QStringLiteral("threshold")))
        input.threshold = line.doubleValue(QStringLiteral("threshold"));

    input.channelCount = meta ? meta->channelCount : 1;
    if (line.isSet(QStringLiteral("channel"))) {
        input.channel = line.integerValue(QStringLiteral("channel"));
        if (input.channel < 0 || input.channel >= input.channelCount)
            throw ToolError::usage(QStringLiteral("--channel %1 is out of range: %2 has %3 channel%4 (0 to %5)")
                                       .arg(input.channel)
                                       .arg(file)
                                       .arg(input.channelCount)
                                       .arg(input.channelCount == 1 ? QString() : QStringLiteral("s"))
                                       .arg(input.channelCount - 1));
    }
    input.layout = RecordingLayout::of(meta ? &*meta : nullptr, *format, input.channelCount,
                                       QFileInfo(input.dataPath).size(), input.dataPath);
    const RecordingLayout &layout = input.layout;
    if (line.isSet(QStringLiteral("capture"))) {
        const int64_t capture = line.integerValue(QStringLiteral("capture"));
        if (capture < 0 || capture >= layout.captures.size())
            throw ToolError::usage(QStringLiteral("--capture %1 is out of range: %2 has %3 capture%4 (0 to %5)")
                                       .arg(capture)
                                       .arg(file)
                                       .arg(layout.captures.size())
                                       .arg(layout.captures.size() == 1 ? QString() : QStringLiteral("s"))
                                       .arg(layout.captures.size() - 1));
        input.segment = layout.captures.at(static_cast<int>(capture));
    } else if (layout.segments.size() > 1) {
        throw ToolError::failure(QStringLiteral("%1 holds %2 segments of captures at different frequencies or "
                                                "with headers between them: give --capture K (0 to %3); "
                                                "analysing each in turn is not yet supported by this build")
                                     .arg(file)
                                     .arg(layout.segments.size())
                                     .arg(layout.captures.size() - 1));
    } else {
        input.segment = layout.segments.first();
    }
    // The segment's own frequency, unless --center gives the centre.
    if (meta && !line.isSet(QStringLiteral("center")))
        input.centre = input.segment.frequency.value_or(0.0);
    return input;
}

// Checks that the data file holds at least one frame, and settles the number
// of frames.
void settleFrames(const CommandLine &line, AnalyzeCommand::Input &input)
{
    const int64_t samples = input.segment.sampleCount;
    const int64_t frameSamples = int64_t(1) << input.power;
    const int64_t wholeFrames = samples / frameSamples;
    // A capture of several is named as such.
    const QString holder = input.meta && input.meta->captures.size() > 1
                               ? QStringLiteral("capture %1 of %2").arg(input.segment.firstCapture).arg(input.dataPath)
                               : input.dataPath;
    if (wholeFrames == 0)
        throw ToolError::failure(QStringLiteral("%1 holds %2 %3 samples, fewer than one frame of %4 (--power %5)")
                                     .arg(holder)
                                     .arg(samples)
                                     .arg(input.isComplex ? QStringLiteral("complex") : QStringLiteral("real"))
                                     .arg(frameSamples)
                                     .arg(input.power));
    const int64_t available = std::min<int64_t>(wholeFrames, std::numeric_limits<int32_t>::max());
    if (!line.isSet(QStringLiteral("frames"))) {
        input.frames = static_cast<int32_t>(available);
        return;
    }
    const int64_t frames = line.integerValue(QStringLiteral("frames"));
    if (frames < 1)
        throw ToolError::usage(QStringLiteral("--frames must be at least 1"));
    if (frames > available)
        throw ToolError::failure(QStringLiteral("--frames %1 asks for more frames than %2 holds (%3 of %4 samples)")
                                     .arg(frames)
                                     .arg(holder)
                                     .arg(available)
                                     .arg(frameSamples));
    input.frames = static_cast<int32_t>(frames);
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Frequency, level and smoothed level per position, in ascending frequency.
void writeSpectrum(const QString &path, const SpectrumAxis &axis, const std::vector<float> &levels,
                   const std::vector<float> &smoothed)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw ToolError::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    QTextStream stream(&file);
    stream << "frequency_hz,level_db,smoothed_db\n";
    const int count = axis.count();
    for (int i = 0; i < count; ++i) {
        const int position = axis.isDescending() ? count - 1 - i : i;
        stream << number(axis.frequencyOfPosition(position), 3) << ',' << number(levels[position], 4) << ','
               << number(smoothed[position], 4) << '\n';
    }
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.commit())
        throw ToolError::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// The capture analysed when it is one of several, nothing when the analysis
// covers every capture.
std::optional<int> chosenCapture(const AnalyzeCommand::Input &input)
{
    const int captures = input.meta ? static_cast<int>(input.meta->captures.size()) : 0;
    const RecordingLayout::Segment &segment = input.segment;
    if (captures <= 1 || (segment.firstCapture == 0 && segment.lastCapture == captures - 1))
        return std::nullopt;
    return segment.firstCapture;
}

// "complex samples (ci16_le)", with the channel of several and the capture of several.
QString samplesText(const AnalyzeCommand::Input &input)
{
    QString details = input.datatype;
    if (input.channelCount > 1)
        details += QStringLiteral(", channel %1 of %2").arg(input.channel).arg(input.channelCount);
    if (const std::optional<int> capture = chosenCapture(input))
        details += QStringLiteral(", capture %1 of %2").arg(*capture).arg(input.meta->captures.size());
    return QStringLiteral("%1 samples (%2)")
        .arg(input.isComplex ? QStringLiteral("complex") : QStringLiteral("real"), details);
}

} // namespace

void AnalyzeCommand::addInputOptions(CommandLine &line)
{
    line.addOption({QStringLiteral("power"),
                    QStringLiteral("Frames of N = 2^P samples (%1 to %2 real, %1 to %3 complex); default %4.")
                        .arg(TARN_MIN_POWER)
                        .arg(TARN_MAX_POWER_REAL)
                        .arg(TARN_MAX_POWER_COMPLEX)
                        .arg(kDefaultPower),
                    QStringLiteral("P")});
    line.addOption({QStringLiteral("frames"),
                    QStringLiteral("Number of frames to average; default all whole frames of the file."),
                    QStringLiteral("F")});
    line.addOption({QStringLiteral("threshold"), QStringLiteral("Detection threshold in dB; default 6."),
                    QStringLiteral("DB")});
    line.addOption({QStringLiteral("datatype"),
                    QStringLiteral("The samples' SigMF datatype (cf32_le, ci16_le, cu8, ri16_be, ...); default the "
                                   "metadata's, or for a raw file the one its extension says (.cf32 .cfile "
                                   ".cs16 .cs8 .cu8 .f32 .s16 .s8 .u8, ...)."),
                    QStringLiteral("T")});
    line.addOption({QStringLiteral("complex"),
                    QStringLiteral("Interleaved I/Q samples: of the datatype, or of 16 bits (ci16_le) when "
                                   "nothing gives one.")});
    line.addOption({QStringLiteral("real"),
                    QStringLiteral("Real samples: of the datatype, or of 16 bits (ri16_le) when nothing gives "
                                   "one.")});
    line.addOption({QStringLiteral("channel"),
                    QStringLiteral("The channel analysed of a recording of interleaved channels "
                                   "(core:num_channels), from 0; default 0."),
                    QStringLiteral("K")});
    line.addOption({QStringLiteral("capture"),
                    QStringLiteral("Analyse only the samples of capture K of the metadata, from 0, at its "
                                   "frequency."),
                    QStringLiteral("K")});
    line.addOption({QStringLiteral("sample-rate"), QStringLiteral("Sample rate in Hz."), QStringLiteral("HZ")});
    line.addOption({QStringLiteral("center"),
                    QStringLiteral("Radio frequency of the centre (complex) or of 0 Hz (real); default 0 "
                                   "without metadata."),
                    QStringLiteral("HZ")});
}

AnalyzeCommand::Input AnalyzeCommand::readInput(const CommandLine &line)
{
    Input input = resolveInput(line);
    settleFrames(line, input);
    return input;
}

int AnalyzeCommand::run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    Q_UNUSED(err);
    CommandLine line(kUsage, kDescription);
    addInputOptions(line);
    line.addOption({QStringLiteral("format"),
                    QStringLiteral("Output: an aligned table (default), CSV with a header line, or JSON."),
                    QStringLiteral("table|csv|json"), QStringLiteral("table")});
    line.addOption({QStringLiteral("spectrum"),
                    QStringLiteral("Also write the spectrum as CSV: frequency_hz, level_db and the "
                                   "smoothed level the detection ran on (smoothed_db), one line per "
                                   "bin in ascending frequency."),
                    QStringLiteral("OUT.csv")});
    line.addOption({QStringLiteral("annotate"),
                    QStringLiteral("Also write the signals into the recording's .sigmf-meta as annotations "
                                   "(core:generator \"tarnscope\"), replacing those of an earlier --annotate "
                                   "and keeping everything else; creates the file when there is none.")});
    if (!line.parse(arguments, 1, 1)) {
        out << line.helpText();
        return 0;
    }

    const Format format = parseFormat(line.value(QStringLiteral("format")));
    const Input input = readInput(line);
    std::optional<SigmfAnnotator> annotator;
    if (line.isSet(QStringLiteral("annotate")))
        annotator.emplace(input);
    const SpectrumAnalysis analysis = SpectrumAnalysis::compute(input);
    const SpectrumAxis &axis = analysis.axis;
    const std::vector<SignalRow> &rows = analysis.rows;

    if (line.isSet(QStringLiteral("spectrum")))
        writeSpectrum(line.value(QStringLiteral("spectrum")), axis, analysis.levels, analysis.smoothed);
    if (annotator)
        annotator->write(rows, static_cast<int64_t>(input.frames) * axis.transformSize());

    switch (format) {
    case Format::Table:
        out << QStringLiteral("%1: %2, %3 Hz sample rate, %4 %5 Hz; %6 frames of %7 samples, "
                              "%8 Hz per bin, threshold %9 dB\n")
                   .arg(input.dataPath)
                   .arg(samplesText(input))
                   .arg(input.sampleRate, 0, 'g', 12)
                   .arg(input.isComplex ? QStringLiteral("centre") : QStringLiteral("0 Hz at"))
                   .arg(input.centre, 0, 'g', 12)
                   .arg(input.frames)
                   .arg(axis.transformSize())
                   .arg(axis.binWidth(), 0, 'g', 8)
                   .arg(input.threshold, 0, 'g', 6);
        if (rows.empty()) {
            out << "No signals found.\n";
            break;
        }
        out << SignalRow::tableHeader() << '\n';
        for (const SignalRow &row : rows)
            out << row.tableLine() << '\n';
        break;
    case Format::Csv:
        out << SignalRow::csvHeader() << '\n';
        for (const SignalRow &row : rows)
            out << row.csvLine() << '\n';
        break;
    case Format::Json: {
        QJsonArray signalList;
        for (const SignalRow &row : rows)
            signalList << row.toJson();
        QJsonObject root{{QStringLiteral("file"), input.dataPath},
                               {QStringLiteral("complex"), input.isComplex},
                               {QStringLiteral("sample_rate_hz"), input.sampleRate},
                               {QStringLiteral("centre_frequency_hz"), input.centre},
                               {QStringLiteral("power"), input.power},
                               {QStringLiteral("frames"), input.frames},
                               {QStringLiteral("bin_width_hz"), axis.binWidth()},
                               {QStringLiteral("threshold_db"), input.threshold},
                               {QStringLiteral("signals"), signalList}};
        root.insert(QStringLiteral("datatype"), input.datatype);
        root.insert(QStringLiteral("channel"), static_cast<qint64>(input.channel));
        if (const std::optional<int> capture = chosenCapture(input))
            root.insert(QStringLiteral("capture"), *capture);
        out << QJsonDocument(root).toJson(QJsonDocument::Indented);
        break;
    }
    }
    // CSV and JSON stay machine-readable; the table says where the annotations went.
    if (annotator && format == Format::Table)
        out << QStringLiteral("Annotated %1 with %2 signal%3.\n")
                   .arg(annotator->metaPath())
                   .arg(rows.size())
                   .arg(rows.size() == 1 ? QString() : QStringLiteral("s"));
    return 0;
}
