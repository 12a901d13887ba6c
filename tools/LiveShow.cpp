/*
 * Reads samples on one thread and redraws a window from them on another. readInto waits on the
 * descriptor and pushes what it reads into the library's stream, while a GLib timer calls onTick
 * in the window's loop, where Live::tick takes the newest spectrum as a row and redraws the mean
 * of recent rows and the waterfall. The two threads share the stream handle and two atomics, stop
 * and error. A failure while drawing is kept in Ticker, ends the loop and is thrown by run only
 * once the timer and the reader are gone.
 */
#include "tools/LiveShow.h"

#include "tarnscope.h"
#include "tools/Interruption.h"
#include "tools/ShowWindow.h"
#include "tools/SignalFinder.h"
#include "tools/SignalRow.h"
#include "tools/SpectrumAxis.h"
#include "tools/ToolError.h"
#include "tools/ViewOptions.h"
#include "tools/ViewSpectrum.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Taken when the input leaves the power automatic: transforms of 2^12 = 4096 samples.
constexpr int kDefaultPowerForStreams = 12;
constexpr unsigned kTickMilliseconds = 40;  // 25 pictures a second
constexpr double kRowSeconds = 0.04;        // of the stream in a waterfall row
constexpr double kMeanSeconds = 1.0;        // of rows in the spectrum shown
// At 0.04 s a row this is about 10 s of the stream.
constexpr std::size_t kRows = 250;          // rows the waterfall shows
constexpr int kReadBytes = 1 << 18;
// The longest single wait for samples, and so about the longest the reader takes to notice stop on
// a silent stream.
constexpr int kIdleMilliseconds = 100;

struct StreamCloser {
    void operator()(TarnStream *stream) const { TarnStreamClose(stream); }
};

// Lives on the thread of the window's loop, which alone changes the rows, m_frames and m_shown, so
// these need no lock. It keeps references to the input and the window, and both must outlive it.
class Live
{
public:
    Live(const AnalyzeCommand::Input &input, int power, ShowWindow &window)
        : m_input(input), m_axis(input.isComplex, input.sampleRate, input.centre, power), m_window(window)
    {
        // The request is built from these bytes, so a variable holds them until TarnStreamOpen has
        // returned.
        const QByteArray datatype = input.datatype.toLatin1();
        TarnStream *stream = nullptr;
        TarnStreamOpenRequest request = input.streamRequest(power, datatype);
        request.seconds = kRowSeconds;
        request.stream = &stream;
        const TarnStatus status = TarnStreamOpen(&request);
        if (status.code != TARN_OK)
            throw ToolError::usage(QString::fromUtf8(status.message));
        m_stream.reset(stream);
        // The view's band: from its lowest frequency, upwards.
        m_start = input.isComplex ? input.centre - 0.5 * input.sampleRate : input.centre;
        // 1.0 / 0.04 gives 25 rows; the lower bound of 1 keeps the mean from covering no row at
        // all if the constants change.
        m_meanRows = static_cast<std::size_t>(std::max(1.0, std::round(kMeanSeconds / kRowSeconds)));
    }

    TarnStream *stream() const { return m_stream.get(); }

    // One picture: a new row of the stream's last frames, when there are any.
    void tick()
    {
        TarnStreamSpectrumResult result{};
        result.size = sizeof result;
        const TarnStatus status = TarnStreamSpectrum(m_stream.get(), &result);
        std::vector<float> row, hold;
        // frames is a running total, so a value no higher than m_frames means nothing new since
        // the last row. The arrays are copied because they are released just below, on every path.
        if (status.code == TARN_OK && result.frames > m_frames) {
            row.assign(result.levels, result.levels + result.count);
            hold.assign(result.maxHold, result.maxHold + result.count);
        }
        const int64_t frames = result.frames;
        const int64_t averaged = result.framesAveraged;
        for (float *values : {result.levels, result.maxHold, result.minHold})
            freeBuffer(values);
        // Also the way out after a failed status: the old picture stays and m_frames is not moved,
        // so the next row's duration covers the gap.
        if (row.empty())
            return;
        // The time the new frames span: 3 frames of 4096 samples at 48000 samples a second make
        // 0.256 s.
        const double seconds = static_cast<double>(frames - m_frames) * m_axis.transformSize() / m_input.sampleRate;
        m_frames = frames;
        m_rows.push_back({row, averaged, seconds});
        while (m_rows.size() > kRows)
            m_rows.pop_front();
        show(hold);
    }

private:
    struct Row {
        std::vector<float> levels;  // the library's position order
        // Frames averaged into levels, the row's weight in the mean; 0 marks a row without data.
        int64_t averaged;
        double seconds;
    };

    // Position order to the view's ascending frequencies.
    std::vector<float> ascending(std::vector<float> levels) const
    {
        if (m_axis.isDescending())
            std::reverse(levels.begin(), levels.end());
        return levels;
    }

    // Needs at least one row in m_rows. Signals are found in the library's position order, and
    // only then are levels, hold and centres turned to the view's ascending order.
    void show(const std::vector<float> &hold)
    {
        // The spectrum: the mean of the last second's rows that hold frames.
        const std::size_t count = m_rows.back().levels.size();
        std::vector<double> sum(count, 0.0);
        int64_t frames = 0;
        std::size_t used = 0;
        // Goes from the newest row backwards. A row without frames adds nothing but still counts
        // in used, so gaps do not make the mean reach further back than m_meanRows rows.
        for (auto row = m_rows.rbegin(); row != m_rows.rend() && used < m_meanRows; ++row, ++used) {
            if (row->averaged == 0)
                continue;
            // Weighted by frames, so that a row of few frames does not count as much as a full
            // one: level 2 over 3 frames and level 6 over 1 frame give (6 + 6) / 4 = 3, not 4.
            for (std::size_t p = 0; p < count; ++p)
                sum[p] += static_cast<double>(row->levels[p]) * static_cast<double>(row->averaged);
            frames += row->averaged;
        }
        // These levels stay as they are when no row within reach holds frames; dividing by zero
        // frames would give NaN.
        std::vector<float> levels(count, TARN_ZERO_BIN_LEVEL);
        if (frames > 0)
            for (std::size_t p = 0; p < count; ++p)
                levels[p] = static_cast<float>(sum[p] / static_cast<double>(frames));

        std::vector<TarnSignalRecord> records;
        // Emptied before the checks below, so a picture without detection does not keep the
        // signals of the one before.
        m_shown.clear();
        // Levels that are not finite (a sample that was not) have no signals found.
        const bool finite = std::all_of(levels.begin(), levels.end(), [](float level) { return std::isfinite(level); }) &&
                            std::all_of(hold.begin(), hold.end(), [](float level) { return std::isfinite(level); });
        if (frames > 0 && finite) {
            // The frame count is the sum behind the mean, capped to fit 32 bits, while hold comes
            // straight from the stream's latest result.
            const SignalFinder::Found found =
                SignalFinder::find(m_input.detector, levels, m_axis.binWidth(), m_input.threshold,
                                   m_input.thresholdGiven, static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX)), hold);
            records = found.records;
            // Has to run before the centres are mirrored below: fromRecord gets the axis together
            // with the record as the detector placed it. The order of the records is kept, so
            // entry i of m_shown belongs to record i.
            for (std::size_t i = 0; i < records.size(); ++i)
                m_shown.push_back(SignalRow::fromRecord(records[i], m_axis,
                                                        found.occupancy.empty() ? nullptr : &found.occupancy[i]));
        }
        // Mirrors the centres to match the reversed levels. With 5 bins 10 Hz apart the last lies
        // at 40 Hz, so a centre at 10 Hz moves to 30 Hz.
        if (m_axis.isDescending()) {
            const double last = (m_axis.count() - 1) * m_axis.binWidth();
            for (TarnSignalRecord &record : records)
                record.centre = last - record.centre;
        }
        const std::vector<float> shown = ascending(levels);
        const std::vector<float> shownHold = ascending(hold);
        // The first picture hands the view its band and start along with the data; later ones
        // replace only levels, signals and hold.
        if (!m_started) {
            ViewSpectrum spectrum;
            spectrum.levels = shown;
            spectrum.isComplex = m_axis.isComplex();
            spectrum.bandwidth = static_cast<int32_t>(std::round(m_input.sampleRate));
            // The field is unsigned, and converting a negative double to it is undefined, so a
            // band from -1 MHz passes 0 here; start carries the signed value.
            spectrum.startFrequency = m_start > 0.0 ? static_cast<uint64_t>(std::round(m_start)) : 0;
            spectrum.start = m_start;
            spectrum.records = records;
            spectrum.hold = shownHold;
            spectrum.showIn(m_window.view());
        } else {
            TarnLiveSpectrumRequest request{};
            request.size = sizeof request;
            request.view = m_window.view();
            request.levels = shown.data();
            request.count = static_cast<int32_t>(shown.size());
            request.records = records.data();
            request.recordCount = static_cast<int32_t>(records.size());
            request.hold = shownHold.data();
            check(TarnUpdateLiveSpectrum(&request), QStringLiteral("show the spectrum"));
        }
        feedWaterfall(records);
        if (!m_started)
            m_window.alignPlots(m_start);
        // Set last, because feedWaterfall also reads it to extend its view on the first picture
        // only.
        m_started = true;
    }

    // The rows, the earliest first, and the signals over them.
    void feedWaterfall(const std::vector<TarnSignalRecord> &records)
    {
        TarnView *view = m_window.spectrogramView();
        if (view == nullptr)
            return;
        const std::size_t count = m_rows.back().levels.size();
        std::vector<float> matrix;
        matrix.reserve(m_rows.size() * count);
        double duration = 0.0;
        for (const Row &row : m_rows) {
            const std::vector<float> levels = ascending(row.levels);
            // NaN keeps the row's place and time in the waterfall without passing for a measured
            // level.
            if (row.averaged == 0)
                matrix.insert(matrix.end(), count, NAN);
            else
                matrix.insert(matrix.end(), levels.begin(), levels.end());
            duration += row.seconds;
        }
        TarnSpectrogramFeed feed{};
        feed.size = sizeof feed;
        feed.view = view;
        feed.levels = matrix.data();
        feed.rows = static_cast<int32_t>(m_rows.size());
        feed.count = static_cast<int32_t>(count);
        feed.duration = duration;
        // Complex samples cover a band as wide as the sample rate, real ones half of it.
        feed.span = m_axis.isComplex() ? m_input.sampleRate : m_input.sampleRate / 2.0;
        feed.startFrequency = m_start > 0.0 ? static_cast<uint64_t>(std::round(m_start)) : 0;
        check(TarnFeedSpectrogramView(&feed), QStringLiteral("show the waterfall"));
        if (!m_started)
            ViewSpectrum::extend(view, m_start);
        TarnSpectrogramMarks marks{};
        marks.size = sizeof marks;
        marks.view = view;
        marks.sampleRate = m_input.sampleRate;
        // show has already mirrored these centres, so they line up with the ascending rows fed
        // above.
        marks.signals = records.data();
        marks.signalCount = static_cast<int32_t>(records.size());
        check(TarnMarkSpectrogramView(&marks), QStringLiteral("mark the waterfall"));
    }

    void check(const TarnStatus &status, const QString &what) const
    {
        if (status.code != TARN_OK)
            throw ToolError::failure(QStringLiteral("cannot %1 of %2: %3")
                                         .arg(what, m_input.dataPath, QString::fromUtf8(status.message)));
    }

public:
    std::vector<SignalRow> m_shown;  // the signals shown, in the view's order

private:
    const AnalyzeCommand::Input &m_input;
    SpectrumAxis m_axis;
    ShowWindow &m_window;
    std::unique_ptr<TarnStream, StreamCloser> m_stream;
    double m_start = 0.0;
    std::size_t m_meanRows = 1;
    int64_t m_frames = 0;
    std::deque<Row> m_rows;
    bool m_started = false;
};

// Pushes fd into stream until it ends, fails or stop is set.
void readInto(int fd, TarnStream *stream, const std::atomic<bool> &stop, std::atomic<int> &error)
{
    std::vector<char> buffer(kReadBytes);
    while (!stop) {
        struct pollfd ready = {fd, POLLIN, 0};
        // The wait is bounded so that stop is looked at again even when nothing arrives; a plain
        // read could block for good and leave run stuck in its join.
        const int polled = ::poll(&ready, 1, kIdleMilliseconds);
        if (polled < 0 && errno != EINTR) {
            error = errno;
            return;
        }
        if (polled <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal or a descriptor in non-blocking mode can end a read without data; neither is a
        // failure, so the loop waits again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            error = errno;
            return;
        }
        // The end of the stream leaves error at 0, so run has nothing to report when the window
        // closes.
        if (got == 0)
            return;
        if (TarnStreamPush(stream, buffer.data(), static_cast<uint64_t>(got)).code != TARN_OK)
            return;
    }
}

// A failure ends the window's loop (as SIGTERM does) and is thrown after it.
struct Ticker {
    Live *live;
    std::unique_ptr<ToolError> failure;
};

// Exceptions must not pass through GLib's C code, so they are stored for run to throw. Returning
// G_SOURCE_REMOVE destroys the timer, which is why run must not remove it again after a failure.
gboolean onTick(gpointer data)
{
    Ticker *ticker = static_cast<Ticker *>(data);
    try {
        ticker->live->tick();
        return G_SOURCE_CONTINUE;
    } catch (const ToolError &error) {
        ticker->failure.reset(new ToolError(error));
    } catch (const std::exception &error) {
        ticker->failure.reset(new ToolError(ToolError::failure(QString::fromLocal8Bit(error.what()))));
    }
    ::raise(SIGTERM);
    return G_SOURCE_REMOVE;
}

} // namespace

int LiveShow::run(const QString &source, const AnalyzeCommand::Input &input, const ViewOptions &options,
                  QTextStream &out)
{
    ShowWindow::requireDisplay();
    const int power = input.autoPower ? kDefaultPowerForStreams : input.power;
    // Opening a FIFO for reading waits here until a writer opens it, before there is a window.
    const int fd = source == QLatin1String("-") ? STDIN_FILENO
                                                : ::open(QFile::encodeName(input.dataPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ToolError::failure(
            QStringLiteral("cannot open %1: %2").arg(input.dataPath, QString::fromLocal8Bit(std::strerror(errno))));
    const QString name = source == QLatin1String("-") ? QStringLiteral("standard input") : QFileInfo(input.dataPath).fileName();
    ShowWindow window(QStringLiteral("tarnscope \u2014 %1").arg(name).toStdString(), options.width, options.height, true);
    // Destroyed before the window it refers to, being declared after it. The reader uses its
    // stream, so the thread has to be joined before this goes out of scope.
    Live live(input, power, window);
    std::atomic<bool> stop{false};
    std::atomic<int> error{0};
    std::thread reader(readInto, fd, live.stream(), std::cref(stop), std::ref(error));
    Ticker ticker{&live, nullptr};
    const guint tick = g_timeout_add(kTickMilliseconds, onTick, &ticker);
    window.printSelections(live.m_shown, out);
    // The order matters: stop lets the reader leave its loop, the join waits for its last push,
    // and only then can the descriptor be closed without being pulled from under a read. Standard
    // input was not opened here and stays open.
    const auto finish = [&] {
        if (!ticker.failure)
            g_source_remove(tick);
        stop = true;
        reader.join();
        if (fd != STDIN_FILENO)
            ::close(fd);
    };
    try {
        window.run();
    } catch (...) {
        // Destroying a thread that was not joined would terminate the program, so the exception
        // may leave only after this.
        finish();
        throw;
    }
    finish();
    if (ticker.failure)
        throw *ticker.failure;
    // Final after the join. A read error does not close the window; it is reported once the loop
    // has ended.
    if (error != 0)
        throw ToolError::failure(
            QStringLiteral("cannot read %1: %2").arg(input.dataPath, QString::fromLocal8Bit(std::strerror(error))));
    return 0;
}
