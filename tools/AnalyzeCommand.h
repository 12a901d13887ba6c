#ifndef TARN_TOOLS_ANALYZECOMMAND_H
#define TARN_TOOLS_ANALYZECOMMAND_H

#include "tools/RecordingLayout.h"
#include "tools/SignalFinder.h"
#include "tools/SigmfMeta.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

class CommandLine;
class QTextStream;

// "tarnscope analyze": the averaged spectrum of each recording named
// (TarnCalcSpectrum) and the signals detected in it (TarnFindBands, or
// SignalDetecting), in radio frequencies; several files are analysed at the same time and
// reported in the order given.
class AnalyzeCommand
{
public:
    enum class Format { Table, Csv, Json, Jsonl };

    // What is read and how, after the metadata and the options are combined.
    struct Input {
        QString dataPath;
        QString metaPath;        // empty when the file has no SigMF metadata
        std::optional<SigmfMeta> meta;  // what metaPath holds
        QString datatype = SigmfMeta::kComplexInt16;  // SigMF datatype of the samples as read
        bool isComplex = true;   // as datatype says
        int64_t channelCount = 1;  // interleaved channels as read
        int64_t channel = 0;     // the interleaved channel analysed
        // --iq-channels: the real channel that holds I (Q is the next), else
        // -1. The file's two real channels are then read as one complex
        // channel of datatype, of channelCount in all.
        int64_t iqChannel = -1;
        QString fileDatatype = SigmfMeta::kComplexInt16;  // the datatype the file is in
        RecordingLayout layout;            // every capture and segment of the file
        RecordingLayout::Segment segment;  // the samples analysed
        double sampleRate = 0.0;
        double centre = 0.0;
        int power = 12;
        bool autoPower = true;   // --power auto: settled with the frames
        int64_t frames = 0;      // whole frames to average
        double threshold = 6.0;
        bool thresholdGiven = false;
        SignalFinder::Detector detector = SignalFinder::Detector::Bands;
    };

    // The options that say what is read and how (sample type, channel,
    // capture, rate, centre, frame size and count, detector and threshold), shared by the commands that analyse a
    // recording: FILE is their one positional argument.
    static void addInputOptions(CommandLine &line);
    // Combines the metadata of the named file with those options and settles
    // the frames to average; throws ToolError for anything it cannot use,
    // among it a recording of several segments without --capture.
    static Input readInput(const CommandLine &line);
    // The same for file, one Input per segment analysed: the one --capture
    // picks, else every segment of the recording in order. The line must
    // define analyze's --bursts, which leaves --power auto frames for rows.
    static QVector<Input> readInputs(const CommandLine &line, const QString &file);

    // Runs the command on the arguments after "analyze"; returns the exit
    // status, throws ToolError for anything it cannot do.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err);
};

#endif
