/*
 * Watches a stream with two threads joined by a bounded queue. A reader thread takes bytes from
 * the source and queues them; the thread that called the command takes them out, pushes them into
 * the library's stream handle, and prints ended packets and changes of the signals as JSON lines.
 * Time is counted in samples taken plus samples skipped, not by the clock, so a file gives the
 * times of its samples however fast it is read. The reader must be joined before the queue and
 * flags it refers to go away, and the summary comes after that.
 */
#include "tools/WatchCommand.h"

#include "tarnscope.h"
#include "tools/AnalyzeCommand.h"
#include "tools/BurstAnalysis.h"
#include "tools/CommandLine.h"
#include "tools/Interruption.h"
#include "tools/SampleQueue.h"
#include "tools/SignalFinder.h"
#include "tools/SignalRow.h"
#include "tools/SpectrumAxis.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUsage = QStringLiteral(
    "tarnscope watch SOURCE [--interval S] [--seconds S] [--gap S] [--pulses] [--follow] [--buffer S] [--power P] "
    "[--detector bands|smoothed] "
    "[--threshold DB] [--datatype T] [--complex|--real] [--channel K] [--meta FILE] [--sample-rate HZ] [--center HZ]");

const QString kDescription = QStringLiteral(
    "Monitors a stream as it comes: SOURCE is - (standard input), a FIFO, a character device or a file. "
    "It keeps a running spectrum (the mean of the frames of the last --seconds, and the hold of every "
    "frame), finds the signals in it and prints JSON lines: {\"event\": \"signals\", \"time_s\": T, "
    "\"signals\": [...]} every --interval seconds of the stream and whenever the set of signals changes, "
    "{\"event\": \"burst\", ...} for every packet of a signal as soon as it has ended (its fields as analyze "
    "--bursts gives them, times in seconds of the stream), "
    "{\"event\": \"skipped\", ...} when it could not keep up with a live source and skipped samples, and at "
    "the end of the stream or at Ctrl-C a last {\"event\": \"summary\", ...}. A file is read to its end, "
    "or with --follow as it grows until Ctrl-C.");

// The most bytes one read takes, and how often an idle source is looked at.
constexpr int kReadBytes = 1 << 20;
constexpr int kIdleMilliseconds = 100;
// How often, in seconds of the stream, the signals are looked for between reports.
constexpr double kCheckSeconds = 0.1;
constexpr int kDefaultPowerForStreams = 12;
// Seconds of the stream after which a skip no longer moves a packet's time.
constexpr double kSkipHorizonSeconds = 60.0;

double positiveOption(const CommandLine &line, const QString &name, double fallback)
{
    // The fallback is returned unchecked, so --gap can default to 0 although a 0 given by the user
    // is refused.
    if (!line.isSet(name))
        return fallback;
    const double value = line.doubleValue(name);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused as well.
    if (!(value > 0.0) || !std::isfinite(value))
        throw ToolError::usage(QStringLiteral("--%1 must be positive").arg(name));
    return value;
}

// Whether two sets of signals differ: another count, or a signal of one that
// overlaps none of the other's.
bool differ(const std::vector<SignalRow> &a, const std::vector<SignalRow> &b)
{
    if (a.size() != b.size())
        return true;
    // Both directions are needed even when the counts agree. With a = 100–110 and 105–115, and b =
    // 100–115 and 200–210, each signal of a overlaps one of b, but 200–210 overlaps none of a.
    // Bands that only touch at an edge count as overlapping, so a small shift of a signal is no
    // change.
    const auto covered = [](const std::vector<SignalRow> &from, const std::vector<SignalRow> &in) {
        return std::all_of(from.begin(), from.end(), [&in](const SignalRow &row) {
            return std::any_of(in.begin(), in.end(),
                               [&row](const SignalRow &other) { return other.lower <= row.upper && row.lower <= other.upper; });
        });
    };
    return !covered(a, b) || !covered(b, a);
}

QJsonArray signalList(const std::vector<SignalRow> &rows)
{
    QJsonArray list;
    for (const SignalRow &row : rows)
        list << row.toJson();
    return list;
}

// The stream handle, closed with its owner.
struct StreamCloser {
    void operator()(TarnStream *stream) const { TarnStreamClose(stream); }
};

// The analysing side, used from one thread only. It keeps references to the input and the output,
// which must outlive it. Positions are held in bytes and divided by the stride when samples are
// wanted.
class Watch
{
public:
    Watch(const CommandLine &line, const AnalyzeCommand::Input &input, int power, QTextStream &out)
        : m_input(input), m_axis(input.isComplex, input.sampleRate, input.centre, power), m_out(out)
    {
        m_stride = input.strideBytes();
        m_interval = positiveOption(line, QStringLiteral("interval"), 1.0);
        const QByteArray datatype = input.datatype.toLatin1();
        TarnStream *stream = nullptr;
        TarnStreamOpenRequest request = input.streamRequest(power, datatype);
        request.seconds = positiveOption(line, QStringLiteral("seconds"), 1.0);
        // The library writes the handle into the local pointer; m_stream takes it over only once
        // the open has succeeded.
        request.stream = &stream;
        request.flags = TARN_STREAM_EVENTS;
        // 0 stands for an option not given, which leaves the pause length to be drawn from the
        // stream itself.
        request.gapSeconds = positiveOption(line, QStringLiteral("gap"), 0.0);
        m_pulses = line.isSet(QStringLiteral("pulses"));
        const TarnStatus status = TarnStreamOpen(&request);
        // A refused open counts as a usage error, so the command exits with 2 instead of 1.
        if (status.code != TARN_OK)
            throw ToolError::usage(QString::fromUtf8(status.message));
        m_stream.reset(stream);
    }

    int64_t stride() const { return m_stride; }

    // Takes a piece, and the bytes skipped before it.
    void take(const QByteArray &piece, int64_t skipped)
    {
        if (skipped > 0) {
            m_skipped += skipped;
            // The skip lies before this piece, so it is noted before the push, while m_taken is
            // still the handle's count at the gap. The total is cumulative: after skips of 200 and
            // 500 samples the second entry holds 700.
            const uint64_t at = static_cast<uint64_t>(m_taken / m_stride);
            m_skips.push_back({at, static_cast<uint64_t>(m_skipped / m_stride)});
            // Packets end within the handle's history: older skips are one base.
            const double horizon = kSkipHorizonSeconds * m_input.sampleRate;
            // The front entry goes only when the one after it is also older than the horizon. As
            // totals are cumulative, that next entry then serves as the base for all later
            // samples, and one entry stays in any case. At 1000000 samples per second the horizon
            // is 60000000 samples.
            while (m_skips.size() > 1 && static_cast<double>(m_skips[1].at) + horizon < static_cast<double>(at))
                m_skips.erase(m_skips.begin());
            line({{QStringLiteral("event"), QStringLiteral("skipped")},
                  {QStringLiteral("time_s"), time()},
                  {QStringLiteral("samples"), static_cast<qint64>(skipped / m_stride)},
                  {QStringLiteral("skipped_samples"), static_cast<qint64>(m_skipped / m_stride)}});
        }
        // A skip may come without samples; it has been reported by now, and there is nothing to
        // push.
        if (piece.isEmpty())
            return;
        const TarnStatus status = TarnStreamPush(m_stream.get(), piece.constData(), static_cast<uint64_t>(piece.size()));
        if (status.code != TARN_OK)
            throw ToolError::failure(QStringLiteral("cannot take the samples of %1: %2")
                                         .arg(m_input.dataPath, QString::fromUtf8(status.message)));
        m_taken += piece.size();
        // Packets are looked for after each push, not only when a check of the signals is due, so
        // that a burst line does not wait for one.
        bursts();
        if (time() < m_nextCheck)
            return;
        // An interval shorter than the usual check time shortens the check too: --interval 0.05
        // checks after 0.05 seconds, --interval 1 after 0.1. Checks happen only between pieces, so
        // a large piece can make them rarer.
        m_nextCheck = time() + std::min(kCheckSeconds, m_interval);
        const std::vector<SignalRow> rows = signals();
        // The comparison is with the signals last printed, not those last checked, so a slow drift
        // adds up until it is reported. The first check reports in any case, even an empty list,
        // because m_nextReport starts at 0.
        if (time() >= m_nextReport || differ(rows, m_reported))
            report(rows);
    }

    // The last line: what was seen, and the signals at the end.
    void finish(bool interrupted)
    {
        // Packets not yet printed come out first, so that the summary is the last line and its
        // burst count includes them.
        bursts();
        // One reading supplies both the counts and the signals, so that they describe the same
        // moment.
        const Spectrum spectrum = read();
        QJsonObject summary{{QStringLiteral("event"), QStringLiteral("summary")},
                            {QStringLiteral("time_s"), time()},
                            {QStringLiteral("samples"), static_cast<qint64>(spectrum.samples)},
                            {QStringLiteral("frames"), static_cast<qint64>(spectrum.frames)},
                            {QStringLiteral("skipped_samples"), static_cast<qint64>(m_skipped / m_stride)},
                            {QStringLiteral("interrupted"), interrupted},
                            {QStringLiteral("bursts"), static_cast<qint64>(m_bursts)},
                            {QStringLiteral("lost_bursts"), static_cast<qint64>(m_lost)},
                            {QStringLiteral("signals"), signalList(detect(spectrum))}};
        line(summary);
    }

private:
    // A copy of the handle's running spectrum, independent of the library's buffers. averaged is
    // the number of frames behind the mean and can be 0, in which case detect() finds nothing.
    struct Spectrum {
        std::vector<float> levels;
        int64_t averaged = 0;
        int64_t frames = 0;
        uint64_t samples = 0;
    };

    // Seconds of the stream seen: the samples taken and those skipped.
    double time() const { return static_cast<double>((m_taken + m_skipped) / m_stride) / m_input.sampleRate; }

    Spectrum read() const
    {
        TarnStreamSpectrumResult result{};
        result.size = sizeof result;
        const TarnStatus status = TarnStreamSpectrum(m_stream.get(), &result);
        Spectrum spectrum;
        if (status.code == TARN_OK && result.levels != nullptr) {
            spectrum.levels.assign(result.levels, result.levels + result.count);
            spectrum.averaged = result.framesAveraged;
            spectrum.frames = result.frames;
            spectrum.samples = result.samples;
        }
        // The buffers are released before the status is looked at, since the throw below would
        // otherwise leak them. The holds are not used here but are handed out with the levels and
        // must be freed as well.
        for (float *values : {result.levels, result.maxHold, result.minHold})
            freeBuffer(values);
        if (status.code != TARN_OK)
            throw ToolError::failure(QStringLiteral("cannot read the spectrum of %1: %2")
                                         .arg(m_input.dataPath, QString::fromUtf8(status.message)));
        return spectrum;
    }

    // The signals of the running mean, in ascending frequency.
    std::vector<SignalRow> detect(const Spectrum &spectrum) const
    {
        std::vector<SignalRow> rows;
        if (spectrum.averaged == 0)
            return rows;
        // The detector takes a 32-bit count, so a larger one is held at the maximum instead of
        // wrapping.
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(spectrum.averaged, INT32_MAX));
        const SignalFinder::Found found = SignalFinder::find(m_input.detector, spectrum.levels, m_axis.binWidth(),
                                                             m_input.threshold, m_input.thresholdGiven, frames);
        // The occupancies are either absent altogether or match the records index by index.
        for (size_t i = 0; i < found.records.size(); ++i)
            rows.push_back(SignalRow::fromRecord(found.records[i], m_axis,
                                                 found.occupancy.empty() ? nullptr : &found.occupancy[i]));
        // Rows of a real recording can come in another order, as its frequencies fall with
        // position; sorting by centre makes the lists alike for both kinds.
        std::stable_sort(rows.begin(), rows.end(), [](const SignalRow &a, const SignalRow &b) { return a.centre < b.centre; });
        return rows;
    }

    std::vector<SignalRow> signals() const { return detect(read()); }

    // A sample of the stream handle's in the stream's own time: the samples
    // skipped before it added.
    uint64_t streamSample(int64_t sample) const
    {
        uint64_t skipped = 0;
        // Entries are in ascending order with cumulative totals, so the last one that applies
        // holds the whole sum. With skips {1000, 200} and {5000, 700}, sample 999 stays 999,
        // sample 1000 becomes 1200 and sample 6000 becomes 6700.
        for (const Skip &skip : m_skips)
            if (skip.at <= static_cast<uint64_t>(sample))
                skipped = skip.total;
        return static_cast<uint64_t>(sample) + skipped;
    }

    // One line per packet ended since the last look.
    void bursts()
    {
        TarnStreamEventsResult result{};
        result.size = sizeof result;
        const TarnStatus status = TarnStreamEvents(m_stream.get(), &result);
        std::vector<BurstAnalysis::Burst> found;
        const double rate = m_input.sampleRate;
        // The records are turned into bursts of our own first and printed further down, after the
        // library's buffers are freed and the status is checked.
        for (int32_t k = 0; k < result.count; ++k) {
            const TarnPacketRecord &record = result.packets[k];
            BurstAnalysis::Burst burst = BurstAnalysis::Burst::ofRecord(record, m_axis);
            // The record counts samples as the handle received them; from here on the burst is
            // placed in the stream's own time. A start at sample 6000 with 700 skipped before it
            // becomes 6700, or 0.0067 seconds at 1000000 samples per second.
            burst.sampleStart = static_cast<int64_t>(streamSample(record.startSample));
            burst.sampleCount = record.endSample - record.startSample;
            burst.start = static_cast<double>(burst.sampleStart) / rate;
            burst.end = static_cast<double>(burst.sampleStart + burst.sampleCount) / rate;
            if (m_pulses)
                for (int32_t p = 0; p < record.pulseCount; ++p) {
                    // The pulses of all packets share one array, in which each packet owns
                    // pulseCount entries from firstPulse on.
                    const TarnPulseRecord &pulse = result.pulses[record.firstPulse + p];
                    burst.pulses.push_back({static_cast<double>(streamSample(pulse.startSample)) / rate,
                                            static_cast<double>(pulse.sampleCount) / rate});
                }
            found.push_back(burst);
        }
        // Freed before the status can throw, as in read().
        freeBuffer(result.packets);
        freeBuffer(result.pulses);
        if (status.code != TARN_OK)
            throw ToolError::failure(QStringLiteral("cannot read the bursts of %1: %2")
                                         .arg(m_input.dataPath, QString::fromUtf8(status.message)));
        for (const BurstAnalysis::Burst &burst : found) {
            QJsonObject object{{QStringLiteral("event"), QStringLiteral("burst")}};
            const QJsonObject fields = burst.toJson();
            // The burst's fields are merged beside the event name, giving one flat object rather
            // than a nested one.
            for (auto field = fields.begin(); field != fields.end(); ++field)
                object.insert(field.key(), field.value());
            line(object);
        }
        m_bursts += found.size();
        m_lost += result.lost;
    }

    void report(const std::vector<SignalRow> &rows)
    {
        line({{QStringLiteral("event"), QStringLiteral("signals")},
              {QStringLiteral("time_s"), time()},
              {QStringLiteral("signals"), signalList(rows)}});
        m_reported = rows;
        // The next report moves on in whole intervals until it lies ahead of now, which keeps
        // reports on multiples of the interval and prints no backlog after a jump. With an
        // interval of 1 and a next report due at 1, a report at 3.4 sets it to 4. A report of a
        // change at 3.7 then leaves it at 4.
        while (m_nextReport <= time())
            m_nextReport += m_interval;
    }

    void line(const QJsonObject &object)
    {
        // Compact JSON holds no line break, so each object is one line. The flush lets a program
        // reading through a pipe see the event at once.
        m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
        m_out.flush();
    }

    const AnalyzeCommand::Input &m_input;
    SpectrumAxis m_axis;
    QTextStream &m_out;
    std::unique_ptr<TarnStream, StreamCloser> m_stream;
    int64_t m_stride = 1;
    double m_interval = 1.0;
    int64_t m_taken = 0, m_skipped = 0;  // bytes
    double m_nextCheck = 0.0, m_nextReport = 0.0;
    std::vector<SignalRow> m_reported;
    // Where samples were skipped: the handle's sample count then, and the samples skipped up to then.
    struct Skip {
        uint64_t at;
        uint64_t total;
    };
    std::vector<Skip> m_skips;
    bool m_pulses = false;
    uint64_t m_bursts = 0, m_lost = 0;
};

// Reads fd into queue until it ends (a file at its end, unless following it),
// Ctrl-C or stop; a regular file waits for room in the queue, a live source does not.
void readSource(int fd, bool regular, bool follow, SampleQueue &queue, const std::atomic<bool> &stop, int &error)
{
    QByteArray buffer(kReadBytes, Qt::Uninitialized);
    // Both flags are looked at between waits, and the poll below waits at most kIdleMilliseconds,
    // so a silent source does not hold up the end.
    while (!stop && !Interruption::raised()) {
        struct pollfd ready = {fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kIdleMilliseconds);
        // An interrupted poll is no error: it falls through to the next test and back to the
        // loop's condition, where a Ctrl-C is noticed.
        if (polled < 0 && errno != EINTR) {
            error = errno;
            break;
        }
        if (polled <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        // With a descriptor in non-blocking mode, data reported as ready may still be gone by the
        // time of the read; the loop then just waits again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) {
            // poll reports a regular file as ready even at its end, so without the sleep following
            // one would spin. A FIFO or device that ends is finished even with --follow.
            if (regular && follow) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMilliseconds));
                continue;
            }
            break;
        }
        // The queue gets a copy of just the bytes read, since the buffer is used again for the
        // next read.
        queue.put(QByteArray(buffer.constData(), static_cast<int>(got)), regular);
    }
    // Reached on each way out of the loop, errors included: the consumer's loop over the queue
    // runs until it learns of the end. error is set before this.
    queue.end();
}

} // namespace

int WatchCommand::run(const QStringList &arguments, QTextStream &out, QTextStream &)
{
    CommandLine line(kUsage, kDescription);
    AnalyzeCommand::addInputOptions(line);
    line.addOption({QStringLiteral("interval"),
                    QStringLiteral("Seconds of the stream between reports of the signals; default 1. A change "
                                   "of the signals is reported at once."),
                    QStringLiteral("S")});
    line.addOption({QStringLiteral("seconds"),
                    QStringLiteral("The running mean covers the frames of the last S seconds; default 1."),
                    QStringLiteral("S")});
    line.addOption({QStringLiteral("gap"),
                    QStringLiteral("Pauses of at least S seconds separate the packets of a signal; default from "
                                   "the stream's own pauses."),
                    QStringLiteral("S")});
    line.addOption({QStringLiteral("pulses"), QStringLiteral("Also list each burst's pulses (start and width).")});
    line.addOption({QStringLiteral("follow"),
                    QStringLiteral("A file is read as it grows, until Ctrl-C, not only to its end.")});
    line.addOption({QStringLiteral("buffer"),
                    QStringLiteral("Seconds of samples a live source may be ahead of the analysis before samples "
                                   "are skipped (and reported); default 2."),
                    QStringLiteral("S")});
    // parse() returning false leads to the help text and a successful exit, before any source is
    // opened.
    if (!line.parse(arguments, 1, 1)) {
        out << line.helpText();
        return 0;
    }
    const QString file = line.positionalArguments().first();
    AnalyzeCommand::Input input = AnalyzeCommand::describeInput(line, file);
    // The first capture's frequency, unless --center gives the centre.
    if (input.meta && !line.isSet(QStringLiteral("center")))
        input.centre = input.meta->frequency.value_or(0.0);
    // A stream has no length to choose a power by.
    const int power = input.autoPower ? kDefaultPowerForStreams : input.power;
    // Made before the source is opened, so that a bad option is reported at once and not after
    // waiting for a FIFO's writer.
    Watch watch(line, input, power, out);
    const double buffer = positiveOption(line, QStringLiteral("buffer"), 2.0);
    // Seconds become bytes: 2 seconds at 1000000 samples per second with a stride of 4 bytes make
    // 8000000.
    const double bufferBytes = buffer * input.sampleRate * static_cast<double>(watch.stride());

    const int fd = file == QLatin1String("-") ? STDIN_FILENO
                                              : ::open(QFile::encodeName(input.dataPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ToolError::failure(QStringLiteral("cannot open %1: %2").arg(input.dataPath, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat status;
    // A source whose kind cannot be told is treated as live, so the reader does not wait for room
    // in the queue.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);

    Interruption::install();
    // The cap keeps the conversion from double within the range of int64_t for very large --buffer
    // values.
    SampleQueue queue(static_cast<int64_t>(std::min(bufferBytes, 1e15)));
    std::atomic<bool> stop{false};
    int error = 0;
    // The thread works on this function's own queue, stop and error, hence the reference wrappers.
    // finishReading must run before they go out of scope, and destroying a thread that is still
    // joinable would end the program.
    std::thread reader(readSource, fd, regular, line.isSet(QStringLiteral("follow")), std::ref(queue), std::cref(stop),
                       std::ref(error));
    const auto finishReading = [&] {
        stop = true;
        // A reader waiting for room gets it.
        while (true) {
            QByteArray piece;
            int64_t skipped = 0;
            if (!queue.take(piece, skipped))
                break;
        }
        reader.join();
        // Standard input was not opened here and is left open.
        if (fd != STDIN_FILENO)
            ::close(fd);
    };
    try {
        QByteArray piece;
        int64_t skipped = 0;
        while (queue.take(piece, skipped))
            watch.take(piece, skipped);
    } catch (...) {
        // A failure while analysing leaves the reader running; it is stopped and joined before the
        // exception unwinds its queue.
        finishReading();
        throw;
    }
    finishReading();
    // The join has happened, so the plain int can be read without a lock. A read error ends the
    // command without a summary, though the lines already printed stand.
    if (error != 0)
        throw ToolError::failure(QStringLiteral("cannot read %1: %2").arg(input.dataPath, QString::fromLocal8Bit(std::strerror(error))));
    // Ctrl-C is an ordinary end here: the summary marks it as interrupted and the exit status is
    // still 0.
    watch.finish(Interruption::raised());
    return 0;
}
