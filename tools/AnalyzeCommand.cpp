/*
 * Turns a command line into one Input per file and segment, computes each segment's spectrum and,
 * on request, its bursts, and prints the results in the order the files were named. Paths,
 * metadata, sample type and channels are settled first, then the segments, and last the frame size
 * and count, because each step builds on the one before it. run starts workers that take file
 * numbers from a shared counter and leave text or an error in an Outcome, while the calling thread
 * waits for the outcomes in order and does the printing. Errors travel as ToolError: in a batch a
 * failing file is reported and the others go on, but a lone file's error or an interruption is
 * thrown again once the workers are joined.
 */
#include "tools/AnalyzeCommand.h"

#include "tarnscope.h"
#include "tools/AnalyzeReport.h"
#include "tools/BurstAnalysis.h"
#include "tools/CommandLine.h"
#include "tools/Interruption.h"
#include "tools/ProgressBar.h"
#include "tools/RecordingLayout.h"
#include "tools/SampleFormat.h"
#include "tools/SigmfAnnotator.h"
#include "tools/SigmfMeta.h"
#include "tools/SpectrumAnalysis.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr double kDefaultThreshold = 6.0;

const QString kUsage = QStringLiteral(
    "tarnscope analyze FILE [FILE ...] [--power P|auto] [--frames F] [--detector bands|smoothed] [--threshold DB] "
    "[--datatype T] [--complex|--real] "
    "[--channel K] [--channels N] [--iq-channels I,Q] [--capture K] "
    "[--meta FILE] [--sample-rate HZ] [--center HZ] [--format table|csv|json|jsonl] [--spectrum OUT.csv] "
    "[--bursts [--gap SECONDS] [--pulses]] "
    "[--annotate] [--quiet]");

const QString kDescription = QStringLiteral(
    "Computes the averaged spectrum of a recording of any SigMF datatype (the mean of "
    "the dB spectra of consecutive Blackman-Harris windowed frames of 2^P samples, 0 dB at the "
    "type's full scale), detects the occupied bands in it and prints one row per signal: centre "
    "frequency, lower and upper edge and bandwidth in Hz, and the level above the noise floor in dB. "
    "A recording whose captures lie at different frequencies is analysed capture by capture, "
    "unless --capture picks one.\n"
    "Several FILEs are analysed at the same time and reported in the order given; a file that "
    "fails is reported and the others go on, and the status is then 1. Ctrl-C stops the work, "
    "writes nothing more and exits with status 130.\n"
    "FILE is a raw sample file or either file of a SigMF pair (.sigmf-data, .sigmf-meta), or a stream: - for "
    "standard input, a FIFO or a character device, read to its end (--meta names its metadata); the "
    "metadata gives the sample type, the sample rate and the centre frequency, which the options "
    "override. Frequencies are radio frequencies: for complex samples the spectrum spans the "
    "centre +/- rate/2, for real ones 0 Hz (at --center) up to rate/2.");

// The comparison is exact, so "CSV" in capitals is refused as a usage error. Without --format the
// value is "table", the default that run declares for the option.
AnalyzeCommand::Format parseFormat(const QString &text)
{
    if (text == QLatin1String("table"))
        return AnalyzeCommand::Format::Table;
    if (text == QLatin1String("csv"))
        return AnalyzeCommand::Format::Csv;
    if (text == QLatin1String("json"))
        return AnalyzeCommand::Format::Json;
    if (text == QLatin1String("jsonl"))
        return AnalyzeCommand::Format::Jsonl;
    throw ToolError::usage(QStringLiteral("unknown --format '%1' (table, csv, json or jsonl)").arg(text));
}

// What a file that is not a regular one is, as a message names it.
QString nonRegularKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

// Fails unless path names a regular file that can be opened for reading, or
// a stream (StreamRecording::isStream), which is read instead. A block device
// or a socket is refused before it is opened.
void checkReadable(const QString &path)
{
    // nonRegularKind has no word for a directory, so it gets a message of its own here.
    if (QFileInfo(path).isDir())
        throw ToolError::failure(QStringLiteral("cannot open %1: it is a directory").arg(path));
    // A stream is let through without a trial open: opening and closing a FIFO here could leave
    // its writer without a reader before readStream opens it.
    if (StreamRecording::isStream(path))
        return;
    struct stat status;
    // A stat that fails, as for a missing file, is no error yet; the open below then fails as well
    // and its errorString gives the reason.
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        throw ToolError::failure(QStringLiteral("cannot analyse %1: it is %2, not a regular file")
                                     .arg(path, nonRegularKind(status.st_mode)));
    }
    // The open is the whole test; nothing is read, and the probe closes the file when it goes out
    // of scope.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw ToolError::failure(QStringLiteral("cannot open %1: %2").arg(path, probe.errorString()));
}

// Gives the count and the valid indexes for the range messages: 1 becomes "1 channel (0 to 0)" and
// 4 becomes "4 channels (0 to 3)".
QString channelsText(int64_t count)
{
    return QStringLiteral("%1 channel%2 (0 to %3)")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"))
        .arg(count - 1);
}

// The interleaved channels of the file named file, of samples in format,
// and the one analysed: core:num_channels or --channels, and --channel, or
// with --iq-channels I,Q the pair of real channels read as one complex
// channel. Sets input's channelCount, channel and iqChannel as read.
void readChannels(const CommandLine &line, const SigmfMeta *meta, const QString &file, const SampleFormat &format,
                  AnalyzeCommand::Input &input)
{
    const bool countGiven = line.isSet(QStringLiteral("channels"));
    // The metadata's count, or 1 for a file without metadata; --channels replaces either.
    int64_t count = meta ? meta->channelCount : 1;
    if (countGiven) {
        count = line.integerValue(QStringLiteral("channels"));
        if (count < 1)
            throw ToolError::usage(QStringLiteral("--channels must be at least 1"));
    }
    if (!line.isSet(QStringLiteral("iq-channels"))) {
        input.channelCount = count;
        // Without --channel, input.channel keeps the value that Input starts with.
        if (line.isSet(QStringLiteral("channel"))) {
            input.channel = line.integerValue(QStringLiteral("channel"));
            // The limit is the count as overridden, so with --channels 2 the indexes 0 and 1 pass
            // whatever the metadata says.
            if (input.channel < 0 || input.channel >= count)
                throw ToolError::usage(QStringLiteral("--channel %1 is out of range: %2 has %3")
                                           .arg(input.channel)
                                           .arg(file, channelsText(count)));
        }
        return;
    }

    const QString text = line.value(QStringLiteral("iq-channels"));
    const QStringList parts = text.split(QLatin1Char(','));
    // Both flags stay false unless there are exactly two parts, so "0" and "0,1,2" are refused by
    // the same test as "a,b". Spaces around a number are trimmed.
    bool iOk = false, qOk = false;
    const int64_t i = parts.size() == 2 ? parts.at(0).trimmed().toLongLong(&iOk) : -1;
    const int64_t q = parts.size() == 2 ? parts.at(1).trimmed().toLongLong(&qOk) : -1;
    if (!iOk || !qOk || i < 0 || q < 0 || i == q)
        throw ToolError::usage(QStringLiteral("malformed --iq-channels '%1': give the real channels of I and Q, "
                                              "from 0, e.g. 0,1")
                                   .arg(text));
    if (line.isSet(QStringLiteral("channel")))
        throw ToolError::usage(QStringLiteral("give only one of --channel and --iq-channels"));
    // Judges the type as the file stores it: describeInput switches the format to complex after
    // this function has returned.
    if (format.isComplex())
        throw ToolError::usage(QStringLiteral("--iq-channels reads two real channels as I and Q, but the samples "
                                              "of %1 are complex (%2)")
                                   .arg(file, format.name()));
    // A raw file has the channels named, unless --channels says more.
    if (!meta && !countGiven)
        count = std::max(i, q) + 1;
    if (i >= count || q >= count)
        throw ToolError::usage(QStringLiteral("--iq-channels %1 is out of range: %2 has %3")
                                   .arg(text, file, channelsText(count)));
    // Read as complex values: I and Q must be the two halves of one pair.
    if (q != i + 1 || i % 2 != 0 || count % 2 != 0)
        throw ToolError::usage(QStringLiteral("--iq-channels %1: I and Q are read from channels 2k and 2k+1 of an "
                                              "even count, each pair interleaved as I/Q samples are; %2 has %3")
                                   .arg(text, file, channelsText(count)));
    // iqChannel stays a number of real channels, while the count and the channel below are in
    // complex ones: 2,3 of 4 gives iqChannel 2, channelCount 2 and channel 1.
    input.iqChannel = i;
    input.channelCount = count / 2;
    input.channel = i / 2;
}

// Reads the stream input names to its end. A stream may end inside a sample:
// the samples analysed end at its last whole one (noteStreamEnd says so).
void readStream(AnalyzeCommand::Input &input)
{
    // The stream has to be read to its end before the segments are cut, because the layout is
    // computed from its size.
    input.stream = StreamRecording::read(input.dataPath);
    const int64_t size = input.stream->size();
    // Capture headers lie between the samples and are no part of them, so their bytes are taken
    // off before looking for a partial sample.
    int64_t headerBytes = 0;
    if (input.meta)
        for (const SigmfMeta::Capture &capture : input.meta->captures)
            headerBytes += capture.headerBytes;
    const int64_t stride = input.strideBytes();
    // With a stride of 4 bytes and no headers, 1003 bytes leave a partial sample of 3, so
    // streamBytes becomes 1000. A stream no longer than its headers counts as having no partial
    // sample, which also keeps the remainder from going negative.
    const int64_t partial = size > headerBytes ? (size - headerBytes) % stride : 0;
    input.streamBytes = size - partial;
}

} // namespace

// Settles everything that holds for the whole recording: paths, metadata, sample type, rate,
// channels, detector, threshold and a power given by number. Segments, the frame count and an
// automatic power are left to resolveInputs and settleFrames. Contradictory or missing options
// throw ToolError.
AnalyzeCommand::Input AnalyzeCommand::describeInput(const CommandLine &line, const QString &file)
{
    AnalyzeCommand::Input input;
    // An alias, so that assigning meta fills the Input that is returned.
    std::optional<SigmfMeta> &meta = input.meta;
    // A non-empty path means that the file named is itself the metadata, and this is the data file
    // that belongs to it.
    const QString dataForMeta = SigmfMeta::dataPathFor(file);
    // --meta comes before any rule based on names: the file is then the data, whatever it is
    // called.
    if (line.isSet(QStringLiteral("meta"))) {
        input.dataPath = file;
        input.metaPath = line.value(QStringLiteral("meta"));
        meta = SigmfMeta::read(input.metaPath);
    } else if (!dataForMeta.isEmpty()) {
        input.metaPath = file;
        input.dataPath = dataForMeta;
    } else {
        input.dataPath = file;
        // This local meta is a path and hides the outer reference within the block. The metadata
        // found beside the data file is read further down.
        const QString meta = SigmfMeta::metaPathFor(file);
        if (!meta.isEmpty() && QFileInfo::exists(meta))
            input.metaPath = meta;
    }

    // Whichever file was named is checked first, so that the error names it.
    if (input.metaPath == file)
        meta = SigmfMeta::read(input.metaPath);
    // Metadata found beside the data file is read after this check, so an unreadable data file is
    // reported before any error in metadata the user did not name.
    checkReadable(input.dataPath);
    // The test of meta keeps metadata that was read above from being read a second time.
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
        QString why;
        // A datatype in the metadata that is not understood is an error, with the reason from why;
        // there is no falling back to the file's name.
        format = SampleFormat::fromName(meta->datatype, &why);
        if (!format)
            throw ToolError::failure(QStringLiteral("%1: core:datatype %2").arg(input.metaPath, why));
    } else {
        // This may find nothing; format then stays empty and --complex or --real has to supply it.
        format = SampleFormat::fromFileName(input.dataPath);
    }
    // The complex 16-bit type is just a starting point: with --real the next step turns it into
    // the real type.
    if (!format && (complexSet || realSet))
        format = SampleFormat::fromName(SigmfMeta::kComplexInt16);
    // Exactly one of the two flags is set here, so a false complexSet means --real.
    if (format && (complexSet || realSet))
        format = format->withComplex(complexSet);

    std::optional<double> sampleRate;
    if (meta)
        sampleRate = meta->sampleRate;

    if (line.isSet(QStringLiteral("sample-rate"))) {
        sampleRate = line.doubleValue(QStringLiteral("sample-rate"));
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused along with zero and negative rates.
        if (!(*sampleRate > 0.0))
            throw ToolError::usage(QStringLiteral("--sample-rate must be positive"));
    }
    // resolveInputs tests the same option again, so that a segment's own frequency does not
    // replace this centre.
    if (line.isSet(QStringLiteral("center")))
        input.centre = line.doubleValue(QStringLiteral("center"));

    // The first text is for a recording without metadata, the second for metadata that lacks the
    // value; the messages below fill in the file and the option that helps.
    const QString missing = input.metaPath.isEmpty() ? QStringLiteral("%1 has no SigMF metadata: give %2")
                                                     : QStringLiteral("the metadata of %1 lacks it: give %2");
    if (!format)
        throw ToolError::usage(missing.arg(file, QStringLiteral("--complex or --real for 16-bit samples, or "
                                                                "--datatype T (its name says no sample type)")));
    if (!sampleRate)
        throw ToolError::usage(missing.arg(file, QStringLiteral("--sample-rate")));
    // Taken before --iq-channels can make the format complex, so it keeps the type as stored: a
    // real 16-bit file read as I/Q keeps its real type here, while datatype gets the complex one.
    input.fileDatatype = format->name();
    // Has to see the stored format, because it refuses --iq-channels for samples that are already
    // complex.
    readChannels(line, meta ? &*meta : nullptr, file, *format, input);
    if (input.iqChannel >= 0)
        format = format->withComplex(true);
    // Sets isComplex, which decides the range that --power is checked against below.
    input.setFormat(*format);
    input.sampleRate = *sampleRate;

    input.detector = SignalFinder::read(line);
    // --power auto is handled like no --power at all: the number is chosen in settleFrames, once
    // the samples of the segment are known.
    if (line.isSet(QStringLiteral("power")) && line.value(QStringLiteral("power")) != QLatin1String("auto")) {
        input.autoPower = false;
        const int64_t power = line.integerValue(QStringLiteral("power"));
        // The range is checked on the 64-bit value, before it is narrowed to int.
        if (!TARN_POWER_IN_RANGE(power, input.isComplex))
            throw ToolError::usage(QStringLiteral("--power %1 is out of range for %2 samples (%3 to %4)")
                                       .arg(power)
                                       .arg(input.isComplex ? QStringLiteral("complex") : QStringLiteral("real"))
                                       .arg(TARN_MIN_POWER)
                                       .arg(TARN_MAX_POWER(input.isComplex)));
        input.power = static_cast<int>(power);
    }
    if (line.isSet(QStringLiteral("threshold"))) {
        input.threshold = line.doubleValue(QStringLiteral("threshold"));
        // Tells a threshold given on the command line from the value that Input starts with, even
        // when the two are equal.
        input.thresholdGiven = true;
    }

    return input;
}

namespace {

// Finds the data file and its metadata, reads the metadata and lets the
// options override it (describeInput), reads a stream to its end: one Input
// per segment analysed.
QVector<AnalyzeCommand::Input> resolveInputs(const CommandLine &line, const QString &file)
{
    // The segments below are copies of this Input and differ in segment and centre, so what holds
    // for the whole recording has to be complete before the loop.
    AnalyzeCommand::Input input = AnalyzeCommand::describeInput(line, file);
    const std::optional<SigmfMeta> &meta = input.meta;
    // Has to come before the layout: for a stream recordingBytes returns streamBytes, which
    // readStream sets.
    if (StreamRecording::isStream(input.dataPath))
        readStream(input);
    input.layout = RecordingLayout::of(meta ? &*meta : nullptr, *input.format, input.channelCount,
                                       input.recordingBytes(), input.dataPath);
    const RecordingLayout &layout = input.layout;
    QVector<RecordingLayout::Segment> segments = layout.segments;
    // A segment can cover several captures, so K picks from layout.captures and not from the
    // segments. The capture picked then becomes the one segment analysed.
    if (line.isSet(QStringLiteral("capture"))) {
        const int64_t capture = line.integerValue(QStringLiteral("capture"));
        // Compared as a 64-bit value, so the cast to int below gets an index known to be in range.
        if (capture < 0 || capture >= layout.captures.size())
            throw ToolError::usage(QStringLiteral("--capture %1 is out of range: %2 has %3 capture%4 (0 to %5)")
                                       .arg(capture)
                                       .arg(file)
                                       .arg(layout.captures.size())
                                       .arg(layout.captures.size() == 1 ? QString() : QStringLiteral("s"))
                                       .arg(layout.captures.size() - 1));
        segments = {layout.captures.at(static_cast<int>(capture))};
    }
    QVector<AnalyzeCommand::Input> inputs;
    for (const RecordingLayout::Segment &segment : segments) {
        // A copy is appended first and then altered in place; the reference is not used beyond
        // this pass, as the next append may move the elements.
        inputs << input;
        AnalyzeCommand::Input &part = inputs.last();
        part.segment = segment;
        // The segment's own frequency, unless --center gives the centre.
        if (meta && !line.isSet(QStringLiteral("center")))
            part.centre = segment.frequency.value_or(0.0);
    }
    return inputs;
}

// What of a stream that ended inside a sample or a frame is left out: one
// line, a warning, for the last segment. left: samples after the last whole frame.
void noteStreamEnd(AnalyzeCommand::Input &input, int64_t left)
{
    // A segment that stops before the last capture does not reach the end of the stream, so it has
    // nothing to report. An ordinary file has no stream and gets no note either.
    if (!input.stream || input.segment.lastCapture != input.layout.captures.size() - 1)
        return;
    // readStream has cut streamBytes down to whole samples, so the difference is the partial
    // sample: 1003 bytes read and 1000 kept give 3.
    const int64_t partial = input.stream->size() - input.streamBytes;
    if (partial == 0 && left == 0)
        return;
    QStringList parts;
    if (left > 0)
        parts << QStringLiteral("%1 sample%2 after the last whole frame of %3")
                     .arg(left)
                     .arg(left == 1 ? QString() : QStringLiteral("s"))
                     .arg(int64_t(1) << input.power);
    if (partial > 0)
        parts << QStringLiteral("%1 byte%2 of a last, partial sample")
                     .arg(partial)
                     .arg(partial == 1 ? QString() : QStringLiteral("s"));
    // Kept in the Input and not printed here, since this runs on a worker; analyzeFile passes it
    // on as a warning. The text quotes input.frames, which must be set before the call.
    input.streamNote = QStringLiteral("tarnscope: warning: %1 ended after %2 bytes (%3 whole frames); left out: %4")
                           .arg(input.dataPath)
                           .arg(input.stream->size())
                           .arg(input.frames)
                           .arg(parts.join(QStringLiteral(" and ")));
}

// Checks that the data file holds at least one frame, and settles the number
// of frames.
void settleFrames(const CommandLine &line, AnalyzeCommand::Input &input)
{
    const int64_t samples = input.segment.sampleCount;
    // The power is chosen per segment, so segments of different lengths in one recording can end
    // up with different frame sizes.
    if (input.autoPower) {
        // The finest resolution that still averages enough frames (or the
        // frames asked for) for the detector's statistics.
        int64_t wanted = SignalFinder::kAutoMinFrames;
        // A count below 1 is raised to 1 here just to arrive at a power; the check of --frames
        // further down still refuses it.
        if (line.isSet(QStringLiteral("frames")))
            wanted = std::max<int64_t>(1, line.integerValue(QStringLiteral("frames")));
        input.power = std::min(SignalFinder::autoPower(samples, input.isComplex, wanted),
                               TARN_MAX_POWER(input.isComplex));
    }
    // The power is settled by now, from the option or automatically; 10, for example, gives frames
    // of 1024 samples.
    const int64_t frameSamples = int64_t(1) << input.power;
    // Bins whose frequencies a double cannot tell apart would all be reported
    // at one frequency: neighbours must lie at least two steps of a double
    // apart, and the width itself be a normal double.
    const double binWidth = input.sampleRate / static_cast<double>(frameSamples);
    // An upper bound for the size of any frequency in the spectrum. The steps between doubles grow
    // with the value, so bins that are distinct here are distinct at lower frequencies too.
    const double highest = std::fabs(input.centre) + input.sampleRate;
    // With a centre of 100 MHz and a rate of 2 MHz, highest is 1.02e8 and the step about 1.5e-8
    // Hz. At power 20 the bins are about 1.9 Hz wide, so the test below passes by far.
    const double step = std::nextafter(highest, HUGE_VAL) - highest;
    // The comparisons are negated so that NaN fails them; an infinite centre or rate is caught by
    // isfinite.
    if (!(binWidth >= std::numeric_limits<double>::min()) || !std::isfinite(highest) || !(2.0 * step <= binWidth))
        throw ToolError::failure(QStringLiteral("%1: a centre of %2 Hz and a sample rate of %3 Hz leave no distinct "
                                                "bins at --power %4: their frequencies differ by %5 Hz, and numbers "
                                                "near %6 Hz by no less than %7 Hz")
                                     .arg(input.dataPath)
                                     .arg(input.centre, 0, 'g', 12)
                                     .arg(input.sampleRate, 0, 'g', 12)
                                     .arg(input.power)
                                     .arg(binWidth, 0, 'g', 6)
                                     .arg(highest, 0, 'g', 6)
                                     .arg(step, 0, 'g', 6));
    // Integer division drops the samples after the last whole frame: 5000 samples at power 10 make
    // 4 frames and leave 904.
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
    const int64_t available = wholeFrames;
    if (!line.isSet(QStringLiteral("frames"))) {
        // Set before noteStreamEnd, which quotes the number. The note is made on this path alone:
        // a run with --frames gets none.
        input.frames = available;
        noteStreamEnd(input, samples - wholeFrames * frameSamples);
        return;
    }
    // Checked against the whole frames of this segment, so in a recording of several segments
    // --frames must fit each one analysed.
    const int64_t frames = line.integerValue(QStringLiteral("frames"));
    if (frames < 1)
        throw ToolError::usage(QStringLiteral("--frames must be at least 1"));
    if (frames > available)
        throw ToolError::failure(QStringLiteral("--frames %1 asks for more frames than %2 holds (%3 of %4 samples)")
                                     .arg(frames)
                                     .arg(holder)
                                     .arg(available)
                                     .arg(frameSamples));
    input.frames = frames;
}

// What analyze does for every file, settled once from the command line.
struct Job {
    // A reference to run's own CommandLine, read by the workers at the same time, so it must not
    // change once they have started.
    const CommandLine &line;
    AnalyzeCommand::Format format;
    bool several = false;   // more than one file: rows name their file
    QString spectrumPath;   // empty without --spectrum
    bool annotate = false;
    bool bursts = false;
    double gap = 0.0;       // --gap seconds; 0: from the recording's pauses
    bool pulses = false;    // --pulses
    int threads = 0;        // the library's threads for one file; 0: all
};

// One file's outcome: its text for stdout (and JSON object), or its error.
struct Outcome {
    // Set by run before the workers start. The other fields are filled by the one worker that has
    // the file, and read by the printing thread once that file is marked done.
    QString name;
    QString text;
    QJsonObject json;
    // May contain empty strings, such as the note of an input that has none; run skips them when
    // printing.
    QStringList warnings;  // printed on stderr before the text
    std::optional<ToolError> error;
};

// The parts of one file, each segment's spectrum, signals and (with
// --bursts) packets; throws ToolError.
std::vector<AnalyzeReport::Part> analyzeParts(const Job &job, const QVector<AnalyzeCommand::Input> &inputs,
                                              const QString &name, ProgressBar &bar, int index)
{
    std::vector<AnalyzeReport::Part> parts;
    for (int i = 0; i < inputs.size(); ++i) {
        // Checked before each segment, so an interruption between two segments does not start the
        // next one.
        if (Interruption::raised())
            throw ToolError::cancelled(QStringLiteral("interrupted: %1 was not analysed").arg(name));
        const int count = inputs.size();
        // Maps one segment's progress to the file's: with the second of four segments half done,
        // (1 + 0.5) / 4 gives 0.375. The return value tells the computation whether Ctrl-C came.
        const auto progress = [&bar, index, i, count](double fraction) {
            bar.set(index, (i + fraction) / count);
            return Interruption::raised();
        };
        const AnalyzeCommand::Input &input = inputs.at(i);
        if (!job.bursts) {
            parts.push_back(AnalyzeReport::Part{
                input, SpectrumAnalysis::compute(input, !job.spectrumPath.isEmpty(), progress, job.threads),
                std::nullopt});
            continue;
        }
        // The spectrum takes the first half of the progress, the packets the second.
        const auto half = [&progress](double offset) {
            return [&progress, offset](double fraction) { return progress(offset + 0.5 * fraction); };
        };
        // The flag is true here even without --spectrum, unlike in the branch above; the hold
        // levels it brings are dropped below when no spectrum is written.
        SpectrumAnalysis analysis = SpectrumAnalysis::compute(input, true, half(0.0), job.threads);
        BurstAnalysis bursts = BurstAnalysis::compute(input, analysis, job.gap, job.pulses, half(0.5), job.threads);
        // Without --spectrum the hold levels are not needed after the burst search. Assigning an
        // empty vector gives their memory back, where clear() could keep it for as long as the
        // parts live.
        if (job.spectrumPath.isEmpty()) {
            analysis.maxHold = std::vector<float>();
            analysis.minHold = std::vector<float>();
        }
        parts.push_back(AnalyzeReport::Part{input, std::move(analysis), std::move(bursts)});
    }
    return parts;
}

// Writes the spectrum and the annotations the job asks for and formats the
// parts; throws ToolError.
void reportParts(const Job &job, const std::vector<AnalyzeReport::Part> &parts,
                 const std::optional<SigmfAnnotator> &annotator, Outcome &outcome)
{
    // The files are written before any text is formatted, so an error thrown by a write leaves the
    // outcome without text and the file counts as failed.
    if (!job.spectrumPath.isEmpty())
        outcome.warnings << AnalyzeReport::writeSpectrum(job.spectrumPath, parts);
    std::optional<AnalyzeReport::Annotated> annotated;
    if (annotator) {
        annotated = AnalyzeReport::annotate(*annotator, parts);
        outcome.warnings << annotated->warning;
    }
    switch (job.format) {
    case AnalyzeCommand::Format::Table:
        // The null pointer stands for a run without --annotate.
        outcome.text = AnalyzeReport::table(parts, annotated ? &*annotated : nullptr);
        break;
    case AnalyzeCommand::Format::Csv:
        outcome.text = AnalyzeReport::csv(parts, job.several);
        break;
    case AnalyzeCommand::Format::Json:
        // Several files make one document of their objects.
        outcome.json = AnalyzeReport::json(parts);
        // With several files the text stays empty, and run collects the objects into one array
        // that it prints at the end.
        if (!job.several)
            outcome.text = AnalyzeReport::jsonDocument(outcome.json);
        break;
    case AnalyzeCommand::Format::Jsonl:
        outcome.json = AnalyzeReport::json(parts);
        // The counterpart of the line that run prints for a failed file, so a reader of JSON lines
        // can tell the two apart by status.
        outcome.json.insert(QStringLiteral("status"), QStringLiteral("ok"));
        outcome.text = AnalyzeReport::jsonLine(outcome.json);
        break;
    }
}

// Analyses every segment of one file and reports the result; throws ToolError.
void analyzeFile(const Job &job, Outcome &outcome, ProgressBar &bar, int index)
{
    // Everything the options and the metadata can get wrong for this file comes up here, before
    // the expensive work starts.
    const QVector<AnalyzeCommand::Input> inputs = AnalyzeCommand::readInputs(job.line, outcome.name);
    for (const AnalyzeCommand::Input &input : inputs)
        outcome.warnings << input.streamNote;
    // The annotations are checked against every segment's metadata before anything is computed.
    std::optional<SigmfAnnotator> annotator;
    // Each emplace replaces the annotator before it: constructing one per segment does the
    // checking, and the last one is kept for reportParts.
    if (job.annotate)
        for (const AnalyzeCommand::Input &input : inputs)
            annotator.emplace(input);

    const std::vector<AnalyzeReport::Part> parts = analyzeParts(job, inputs, outcome.name, bar, index);
    bar.set(index, 1.0);
    // Nothing is written once Ctrl-C came; what is written is replaced whole.
    if (Interruption::raised())
        throw ToolError::cancelled(QStringLiteral("interrupted: %1 was not analysed").arg(outcome.name));
    reportParts(job, parts, annotator, outcome);
}

// The threads a run may keep busy: TARNSCOPE_THREADS, which caps the
// library's pool (the threads calling it included), else every core. Read as
// the library reads it (which reports a malformed value): decimal digits of a
// positive number, never more than the cores.
int threadBudget()
{
    // hardware_concurrency may return 0 when the number is unknown; at least one worker is needed,
    // and run divides by the number of workers.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const QByteArray text = qgetenv("TARNSCOPE_THREADS");
    // all_of is true for an empty text, hence the separate test for an unset or empty variable
    // below. A sign or a space makes the value malformed, and every core is then used.
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (text.isEmpty() || !digits)
        return cores;
    // Digits beyond an int are a limit above the cores, too.
    bool ok = false;
    const int limit = text.toInt(&ok);
    // With 8 cores, "4" gives 4, while "32", "0" and a number too large for an int all give 8.
    return ok && limit > 0 ? std::min(limit, cores) : cores;
}

} // namespace

// Sets the three fields together so that they agree; assigning format alone would leave datatype
// and isComplex describing the previous type.
void AnalyzeCommand::Input::setFormat(const SampleFormat &samples)
{
    format = samples;
    datatype = samples.name();
    isComplex = samples.isComplex();
}

// The request stores a pointer into the datatype argument, so the caller must keep that QByteArray
// alive and unchanged while the request is in use. Both parameters hide the members of the same
// name, and the values passed in are the ones used.
TarnStreamOpenRequest AnalyzeCommand::Input::streamRequest(int power, const QByteArray &datatype) const
{
    // The braces zero each field that is not set below.
    TarnStreamOpenRequest request{};
    request.size = sizeof request;
    request.datatype = datatype.constData();
    request.sampleRate = sampleRate;
    request.centre = centre;
    request.power = power;
    // With --iq-channels both numbers count complex channels, since readChannels has halved them.
    request.channelCount = static_cast<int32_t>(channelCount);
    request.channel = static_cast<int32_t>(channel);
    return request;
}

// For a stream this is the length without a partial last sample, valid once readStream has run.
// For a file the size is asked for anew on each call.
int64_t AnalyzeCommand::Input::recordingBytes() const
{
    return stream ? streamBytes : QFileInfo(dataPath).size();
}

// Gives the length in bytes up to endSample, header not included, when the data does not end on a
// whole sample, and 0 when it does. With a stride of 4, no header and 1003 bytes, 3 are left over,
// so an endSample of 250 gives 1000.
uint64_t AnalyzeCommand::Input::dataBytesFor(int64_t headerBytes, int64_t startSample, int64_t endSample) const
{
    // The library reads a file as samples from the header to its end.
    const int64_t stride = strideBytes();
    const int64_t offset = headerBytes + startSample * stride;
    const int64_t size = recordingBytes();
    // The first test guards the remainder against a stride of zero, the second against a start
    // beyond the end of the data; both cases give 0.
    if (stride > 0 && size >= offset && (size - offset) % stride != 0)
        return static_cast<uint64_t>(endSample * stride);
    return 0;
}

// Declares the options that describeInput, resolveInputs and settleFrames look up, so it has to be
// called on a command line before that line is parsed and handed to readInput or readInputs. The
// output options are added by run.
void AnalyzeCommand::addInputOptions(CommandLine &line)
{
    // The lowest power is the same for real and complex samples, so a single argument fills both
    // places of %1.
    line.addOption({QStringLiteral("power"),
                    QStringLiteral("Frames of N = 2^P samples (%1 to %2 real, %1 to %3 complex), or auto (the "
                                   "default): the finest resolution up to 2^20 that still averages 32 frames "
                                   "(or --frames F) of the file.")
                        .arg(TARN_MIN_POWER)
                        .arg(TARN_MAX_POWER_REAL)
                        .arg(TARN_MAX_POWER_COMPLEX),
                    QStringLiteral("P|auto")});
    line.addOption({QStringLiteral("frames"),
                    QStringLiteral("Number of frames to average; default all whole frames of the file."),
                    QStringLiteral("F")});
    line.addOption({QStringLiteral("threshold"),
                    QStringLiteral("--detector smoothed: its detection threshold in dB, default 6. --detector "
                                   "bands: report only bands at least DB above the floor; default all."),
                    QStringLiteral("DB")});
    // The detector's options are declared by the class that reads them back in describeInput.
    SignalFinder::addOptions(line);
    line.addOption({QStringLiteral("datatype"),
                    QStringLiteral("The samples' SigMF datatype (cf32_le, ci16_le, cu8, ri16_be, ...); default the "
                                   "metadata's, or for a raw file the one its extension says (.cf32 .cfile "
                                   ".complex .cs16 .complex32s .cs8 .complex16s .cu8 .f32 .s16 .s8 .u8, ...; "
                                   "not .iq, .raw or .bin)."),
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
    line.addOption({QStringLiteral("channels"),
                    QStringLiteral("Interleaved channels in the file, overriding core:num_channels; default the "
                                   "metadata's, else 1."),
                    QStringLiteral("N")});
    line.addOption({QStringLiteral("iq-channels"),
                    QStringLiteral("Read real channels I and Q (2k and 2k+1, e.g. 0,1) as one channel of I/Q "
                                   "samples; a raw file then has channels up to Q unless --channels gives more."),
                    QStringLiteral("I,Q")});
    line.addOption({QStringLiteral("capture"),
                    QStringLiteral("Analyse only the samples of capture K of the metadata, from 0, at its "
                                   "frequency."),
                    QStringLiteral("K")});
    line.addOption({QStringLiteral("meta"),
                    QStringLiteral("The recording's SigMF metadata (a .sigmf-meta file), for standard input (FILE "
                                   "-), a FIFO or any data file; default NAME.sigmf-meta beside NAME.sigmf-data."),
                    QStringLiteral("FILE")});
    line.addOption({QStringLiteral("sample-rate"), QStringLiteral("Sample rate in Hz."), QStringLiteral("HZ")});
    line.addOption({QStringLiteral("center"),
                    QStringLiteral("Radio frequency of the centre (complex) or of 0 Hz (real); default 0 "
                                   "without metadata."),
                    QStringLiteral("HZ")});
}

// Frames are settled after the segments are known, since each has its own number of samples. One
// segment that is too short throws and fails the whole file.
QVector<AnalyzeCommand::Input> AnalyzeCommand::readInputs(const CommandLine &line, const QString &file)
{
    QVector<Input> inputs = resolveInputs(line, file);
    for (Input &input : inputs)
        settleFrames(line, input);
    return inputs;
}

// For a caller that handles a single segment: a recording with several is refused, not cut down to
// its first. The command line must hold at least one positional argument.
AnalyzeCommand::Input AnalyzeCommand::readInput(const CommandLine &line)
{
    const QString file = line.positionalArguments().first();
    QVector<Input> inputs = resolveInputs(line, file);
    // The range in the message comes from the captures and not the segments, because --capture
    // counts captures.
    if (inputs.size() > 1)
        throw ToolError::failure(QStringLiteral("%1 holds %2 segments of captures at different frequencies or "
                                                "with headers between them: give --capture K (0 to %3)")
                                     .arg(file)
                                     .arg(inputs.size())
                                     .arg(inputs.first().layout.captures.size() - 1));
    settleFrames(line, inputs.first());
    return inputs.first();
}

// Returns 0 when all went well or help was printed, and 1 when a file of a batch failed. Usage
// errors, a lone file's error and an interruption leave as a thrown ToolError.
int AnalyzeCommand::run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    CommandLine line(kUsage, kDescription);
    addInputOptions(line);
    line.addOption({QStringLiteral("format"),
                    QStringLiteral("Output: an aligned table (default), CSV with a header line, JSON, or JSON "
                                   "lines (one object per file, with its \"status\", \"ok\" or \"error\")."),
                    QStringLiteral("table|csv|json|jsonl"), QStringLiteral("table")});
    line.addOption({QStringLiteral("spectrum"),
                    QStringLiteral("Also write the spectrum as CSV: frequency_hz, level_db, the smoothed level "
                                   "the detection ran on (smoothed_db) and the highest and lowest level of "
                                   "any frame (max_hold_db, min_hold_db), one line per bin in ascending "
                                   "frequency; one FILE only."),
                    QStringLiteral("OUT.csv")});
    line.addOption({QStringLiteral("annotate"),
                    QStringLiteral("Also write the signals (and with --bursts the bursts, each over its own "
                                   "samples) into the recording's .sigmf-meta as annotations "
                                   "(core:generator \"tarnscope\"), replacing those of an earlier --annotate "
                                   "and keeping everything else; creates the file when there is none.")});
    line.addOption({QStringLiteral("bursts"),
                    QStringLiteral("Also find bursts, the packets of each signal: its band's power followed over "
                                   "frames of at most 0.25 ms and cut where it falls to the floor for longer "
                                   "than the gap; printed with their start and end in seconds from the start "
                                   "of the recording, their band in Hz and their level above the floor. A "
                                   "signal that is on all the time has no bursts.")});
    line.addOption({QStringLiteral("gap"),
                    QStringLiteral("--bursts: pauses of at least this many seconds separate packets; default "
                                   "from the recording's own pauses (those inside packets and those between)."),
                    QStringLiteral("SECONDS")});
    line.addOption({QStringLiteral("pulses"),
                    QStringLiteral("--bursts: also list each packet's pulses (start and width).")});
    line.addOption({QStringLiteral("quiet"),
                    QStringLiteral("No progress bar (one is drawn on stderr when it is a terminal and the "
                                   "work takes longer than half a second).")});
    // At least one FILE is required, with no practical upper limit. A false result means there is
    // nothing to run, so the help text is printed and the status is 0.
    if (!line.parse(arguments, 1, std::numeric_limits<int>::max())) {
        out << line.helpText();
        return 0;
    }

    const QStringList files = line.positionalArguments();
    // The reference member has to be bound at once; the other values are placeholders replaced
    // below, threads last of all, when the number of workers is known.
    Job job{line, parseFormat(line.value(QStringLiteral("format"))), false, QString(), false, false, 0.0, false, 0};
    job.several = files.size() > 1;
    job.spectrumPath = line.value(QStringLiteral("spectrum"));
    job.annotate = line.isSet(QStringLiteral("annotate"));
    job.bursts = line.isSet(QStringLiteral("bursts"));
    if (line.isSet(QStringLiteral("gap"))) {
        bool ok = false;
        job.gap = line.value(QStringLiteral("gap")).toDouble(&ok);
        // Tested before the number itself, so a --gap without --bursts gets this message even when
        // its value is malformed.
        if (!job.bursts)
            throw ToolError::usage(QStringLiteral("--gap sets the pause between packets of --bursts: give --bursts"));
        if (!ok || !std::isfinite(job.gap) || job.gap <= 0.0)
            throw ToolError::usage(QStringLiteral("--gap must be a positive number of seconds"));
    }
    job.pulses = line.isSet(QStringLiteral("pulses"));
    if (job.pulses && !job.bursts)
        throw ToolError::usage(QStringLiteral("--pulses lists the pulses of --bursts: give --bursts"));
    if (job.several && !job.spectrumPath.isEmpty())
        throw ToolError::usage(QStringLiteral("--spectrum writes the spectrum of one recording: give one FILE"));
    // Without a result for every file there is no one JSON document: --format jsonl reports each.
    const bool batch = job.several || job.format == Format::Jsonl;

    // Comes after the usage checks and before the workers start, so that an interruption is
    // noticed from the first file on.
    Interruption::install();
    const int count = files.size();
    // Sized once and not resized afterwards, so the references that the workers hold stay valid.
    // Each worker writes to its own element, which needs no lock.
    std::vector<Outcome> outcomes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        outcomes[static_cast<size_t>(i)].name = files.at(i);
    ProgressBar bar(count, ProgressBar::wanted(line.isSet(QStringLiteral("quiet"))));

    // Files are taken in order by a few workers; each one's frames run on
    // the library's pool, which all of them share.
    std::mutex mutex;
    std::condition_variable finished;
    // vector<bool> packs its flags into shared words, so even writes to different elements would
    // collide; the flags are accessed under the mutex.
    std::vector<bool> done(static_cast<size_t>(count), false);
    // The number of the next file that no worker has taken yet.
    std::atomic<int> next{0};
    // Captures run's locals by reference, so they must outlive every worker; the joins at the end
    // see to that.
    const auto work = [&] {
        // The atomic increment gives each number to one worker. Each worker's last increment finds
        // no file, so with 3 files and 2 workers the counter ends at 5.
        for (int i = next++; i < count; i = next++) {
            Outcome &outcome = outcomes[static_cast<size_t>(i)];
            // An exception that left a thread's function would end the program, so errors are
            // turned into outcomes here and the file is still marked done.
            try {
                // After Ctrl-C the files not yet begun fail at once with this error, so the
                // workers run through the rest of the list quickly.
                if (Interruption::raised())
                    throw ToolError::cancelled(QStringLiteral("interrupted: %1 was not analysed").arg(outcome.name));
                analyzeFile(job, outcome, bar, i);
            } catch (const ToolError &error) {
                outcome.error = error;
            } catch (const std::bad_alloc &) {
                outcome.error = ToolError::failure(QStringLiteral("%1: out of memory").arg(outcome.name));
            } catch (const std::exception &error) {
                outcome.error =
                    ToolError::failure(QStringLiteral("%1: %2").arg(outcome.name, QString::fromUtf8(error.what())));
            }
            // A failed file counts as finished too, so that the bar can reach its end.
            bar.set(i, 1.0);
            {
                // Setting the flag under the lock also publishes the outcome: the thread that sees
                // the flag under the same mutex sees the finished text and error.
                std::lock_guard<std::mutex> lock(mutex);
                done[static_cast<size_t>(i)] = true;
            }
            finished.notify_all();
        }
    };
    // Every file's frames could use every core, but a pool shared by as many
    // callers as there are cores spends more on handing out frames than it
    // gains: files in flight share the cores between them.
    const int cores = threadBudget();
    // The list holds at least one file and the budget is at least 1, so workers is at least 1 and
    // the division below is defined.
    const int workers = std::min(count, cores);
    // With 8 cores, 3 files get 3 workers of 2 threads each, and 12 files get 8 workers of 1
    // thread each. This has to be set before the workers start, because they read job without a
    // lock.
    job.threads = count == 1 ? 0 : std::max(1, cores / workers);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back(work);

    // Results are printed in the order of the files, each as soon as it and
    // those before it are done.
    if (job.several && job.format == Format::Csv)
        out << AnalyzeReport::csvFilesHeader();
    // Filled in file order for --format json with several files; a failed file adds no entry and
    // is reported on stderr.
    QJsonArray documents;
    std::optional<ToolError> failure;  // the first error of a lone file, or the interruption
    bool anyFailed = false;
    // An interruption ends the printing, so results of later files are dropped even if they were
    // finished. Any other failure stored here belongs to a lone file, where the loop ends by
    // itself.
    for (int i = 0; i < count && !(failure && failure->isCancelled()); ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The condition covers a file that was done before the wait began, as well as wake-ups
            // meant for other files.
            finished.wait(lock, [&] { return done[static_cast<size_t>(i)]; });
        }
        const Outcome &outcome = outcomes[static_cast<size_t>(i)];
        // A cancelled file stops a batch too, whereas any other error in a batch is printed below
        // and the next file follows.
        if (outcome.error && (outcome.error->isCancelled() || !batch)) {
            failure = outcome.error;
            continue;
        }
        anyFailed = anyFailed || outcome.error.has_value();
        if (!outcome.error && job.format == Format::Json && job.several)
            documents << outcome.json;
        // The bar is drawn on stderr as well, so the printing goes through it to keep the two from
        // mixing.
        bar.interleave([&] {
            for (const QString &warning : outcome.warnings)
                if (!warning.isEmpty())
                    err << warning << '\n';
            // A failed file in JSON lines still gets its line on stdout, so the output has one
            // line per file; in the other formats its message goes to stderr.
            if (!outcome.error)
                out << outcome.text;
            else if (job.format == Format::Jsonl)
                out << AnalyzeReport::jsonFailureLine(outcome.name, outcome.error->message());
            else
                err << "tarnscope: " << outcome.error->message() << '\n';
            // Flushed per file, so that a program reading a pipe gets each result as soon as it is
            // printed and not at the end of the run.
            out.flush();
            err.flush();
        });
    }
    // The joins have to come before the throw below: destroying a thread that is still joinable
    // ends the program, and the workers use locals of this function.
    for (std::thread &thread : threads)
        thread.join();
    if (failure)
        throw *failure;
    // Reached when no interruption was stored, so the array is printed once and holds every file
    // that succeeded.
    if (job.several && job.format == Format::Json)
        out << AnalyzeReport::jsonDocument(documents);
    return anyFailed ? 1 : 0;
}
