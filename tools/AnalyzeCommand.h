#ifndef TARN_TOOLS_ANALYZECOMMAND_H
#define TARN_TOOLS_ANALYZECOMMAND_H

#include "tarnscope.h"
#include "tools/RecordingLayout.h"
#include "tools/SampleFormat.h"
#include "tools/SignalFinder.h"
#include "tools/SigmfMeta.h"
#include "tools/StreamRecording.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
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
        QString dataPath;        // "-" for standard input
        QString metaPath;        // empty when the file has no SigMF metadata
        // A stream's bytes (standard input, a FIFO, a device), read to its end; null for a file.
        std::shared_ptr<const StreamRecording> stream;
        int64_t streamBytes = 0; // the stream's bytes up to its last whole sample
        QString streamNote;      // what of the stream is left out, as a warning; empty for none
        std::optional<SigmfMeta> meta;  // what metaPath holds
        // The samples as read, as the library describes their datatype; set
        // with setFormat, which also sets datatype and isComplex from it.
        std::optional<SampleFormat> format;
        QString datatype = SigmfMeta::kComplexInt16;  // format's name
        bool isComplex = true;   // format's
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

        void setFormat(const SampleFormat &samples);
        // The bytes of the recording: the data file's size, or the stream's whole samples.
        int64_t recordingBytes() const;
        // A stream handle's request for these samples in frames of 2^power,
        // naming datatype (kept alive by the caller); the rest is the caller's.
        TarnStreamOpenRequest streamRequest(int power, const QByteArray &datatype) const;
        // Bytes of one sample of every channel.
        int64_t strideBytes() const { return format->sampleBytes() * channelCount; }
        // A request's dataBytes for the samples from startSample to endSample
        // (counted from the file's first sample) after headerBytes: 0, all up
        // to the recording's end, unless later captures' headers leave a rest
        // there that is not a whole number of samples; the recording then
        // ends at endSample.
        uint64_t dataBytesFor(int64_t headerBytes, int64_t startSample, int64_t endSample) const;
        // Points a library request (TarnSpectrumRequest, TarnSpectrogramRowsRequest)
        // at the recording: the stream's bytes, else encodedPath, which the caller keeps.
        template <class Request>
        void pointAt(Request &request, const QByteArray &encodedPath) const
        {
            if (stream) {
                request.samples = stream->bytes();
                request.sampleBytes = static_cast<uint64_t>(streamBytes);
            } else {
                request.fileName = encodedPath.constData();
            }
        }
    };

    // The options that say what is read and how (sample type, channel,
    // capture, rate, centre, frame size and count, detector and threshold), shared by the commands that analyse a
    // recording: FILE is their one positional argument.
    static void addInputOptions(CommandLine &line);
    // What file is and how it is read, from its metadata and those options:
    // datatype, rate, centre, channels, detector, threshold and an explicit
    // power; nothing of its samples is read (no layout, no frames). Throws ToolError.
    static Input describeInput(const CommandLine &line, const QString &file);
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
