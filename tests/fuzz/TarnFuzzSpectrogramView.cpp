// The spectrogram view exports in arbitrary sequences: create, feed a matrix
// (counts, durations and spans of any value, NaN and infinite levels) or a
// recording in memory (any datatype, power, hop and frame count), resize,
// link to spectrum views, render (at any scale), destroy, on live, dead and
// never-created handles. Nothing may crash, hang or leak, and:
//  - a call on a handle that is not a live spectrogram view is refused with
//    TARN_ERROR_INVALID_ARGUMENT and changes nothing;
//  - a matrix feed succeeds exactly when its counts, duration and span are
//    positive and finite; a recording feed (at a positive, finite rate) as
//    TarnCalcSpectrogram takes the recording in one row;
//  - a render succeeds for a live view exactly for scales in [1, 4] (or 0)
//    and gives the view's size times the scale, rounded;
//  - destroying unregisters at once; at the end nothing is left.
//
// Input: a sequence of operations.

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/TarnSpectrogramRegistry.h"
#include "tarnscope.h"
#include "tests/fuzz/TarnFuzzInput.h"
#include "view/TarnSpectrogramControl.h"

namespace {

// Plays a bounded sequence of calls against the view exports and compares each status with a small
// model of which handles exist. The model is the three global handle lists: Operation draws a
// handle with AnyHandle, makes its call, derives the expected status from Live and the arguments,
// and updates the lists on create and destroy. The entry point then destroys what is left, empties
// the lists and runs the event queue before comparing the registry count with the one at the
// start. A QApplication must exist before the first operation.
constexpr int kMaxOperations = 24;

// live holds spectrogram views not yet destroyed, spectra holds views from CreateView. The
// pointers in dead are kept only as values to pass to the exports; nothing here may dereference
// them.
std::vector<TarnView *> live, dead, spectra;
std::vector<std::uint8_t> samples; // the memory recordings read, kept across feeds

// Discards Qt's output except for fatal messages, which abort so that the fuzzer records the input
// as a crash.
void DropMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

// Draws among destroyed handles, views of the other kind, made-up addresses and live views. An
// empty list falls through to the live ones, and with none of those the result is null, so callers
// must be ready for any kind.
TarnView *AnyHandle(TarnFuzzInput &input)
{
    switch (input.Int(0, 3)) {
    case 0:
        if (!dead.empty())
            return dead[static_cast<std::size_t>(input.Int(0, static_cast<int>(dead.size()) - 1))];
        break;
    case 1:
        if (!spectra.empty())
            return spectra[static_cast<std::size_t>(input.Int(0, static_cast<int>(spectra.size()) - 1))];
        break;
    case 2: return reinterpret_cast<TarnView *>(static_cast<std::uintptr_t>(input.Int(0, 4096)));
    default: break;
    }
    if (!live.empty())
        return live[static_cast<std::size_t>(input.Int(0, static_cast<int>(live.size()) - 1))];
    return nullptr;
}

// Compares addresses without dereferencing them. Expectations must come from here and not from the
// list a handle was drawn from, because a new view may be given an address that is still in dead.
bool Live(const TarnView *view)
{
    for (const TarnView *v : live)
        if (v == view)
            return true;
    return false;
}

// NaN and zero fail the first comparison, infinity the second.
bool PositiveFinite(double v)
{
    return v > 0.0 && std::isfinite(v);
}

// No entry has to be a valid name: the expected status of a recording feed is taken from
// TarnCalcSpectrogram, which gets the same string.
const char *const kDatatypes[] = {"ci16_le", "cf32_le", "cu8", "ri8", "rf64_be", "ci32_be", "xx", "ru16_le"};

void Operation(TarnFuzzInput &input)
{
    // Shared by create, resize, link and destroy; zeroing leaves the fields a case does not set at
    // null or 0.
    TarnSpectrogramViewRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    switch (input.Int(0, 7)) {
    case 0: {
        if (live.size() >= 4)
            return;
        request.width = input.Int(-5, 700);
        request.height = input.Int(-5, 500);
        const TarnStatus status = TarnCreateSpectrogramView(&request);
        // Creation must succeed for the negative sizes drawn above as well.
        TARN_FUZZ_CHECK(status.code == TARN_OK && request.view != nullptr, "create: %s", status.message);
        live.push_back(request.view);
        return;
    }
    case 1: {
        TarnSpectrogramFeed feed;
        std::memset(&feed, 0, sizeof feed);
        feed.size = sizeof feed;
        feed.view = AnyHandle(input);
        feed.rows = input.Int(-2, 40);
        feed.count = input.Int(-2, 40);
        feed.duration = input.Number(10.0);
        feed.span = input.Number(1e6);
        feed.flags = input.Bool() ? TARN_SPECTROGRAM_MAXIMUM : 0;
        feed.startFrequency = static_cast<std::uint64_t>(input.Int(0, 1 << 30));
        // Each factor is clamped before multiplying: -2 rows of -1 levels would otherwise give 2
        // cells instead of none.
        std::vector<float> levels(static_cast<std::size_t>(std::max(0, feed.rows) * std::max(0, feed.count)));
        for (float &level : levels)
            level = input.Bool() ? input.RawFloat() : static_cast<float>(-input.Int(0, 120));
        feed.levels = levels.empty() ? nullptr : levels.data();
        const TarnStatus status = TarnFeedSpectrogramView(&feed);
        // Without cells the levels pointer is null, and as recording is null too the feed carries
        // no data. That is expected to succeed on a live view whatever the counts, duration and
        // span: 0 rows of 5 levels give TARN_OK.
        const bool valid = feed.levels == nullptr ||
                           (feed.rows > 0 && feed.count > 0 && PositiveFinite(feed.duration) && PositiveFinite(feed.span));
        const std::int32_t expected = !Live(feed.view) || !valid ? TARN_ERROR_INVALID_ARGUMENT : TARN_OK;
        TARN_FUZZ_CHECK(status.code == expected, "matrix feed: %d, expected %d: %s", status.code, expected,
                        status.message);
        return;
    }
    case 2: {
        samples.assign(static_cast<std::size_t>(input.Int(0, 6000)), 0);
        for (std::uint8_t &b : samples)
            b = input.Byte();
        TarnSpectrogramRowsRequest recording;
        std::memset(&recording, 0, sizeof recording);
        recording.size = sizeof recording;
        // Keeps the pointer non-null for an empty recording, whose sampleBytes is 0.
        recording.samples = samples.empty() ? static_cast<const void *>(&recording) : samples.data();
        recording.sampleBytes = samples.size();
        recording.datatype = input.Pick(kDatatypes);
        recording.power = input.Int(1, 9);
        recording.hop = input.Int(-1, 600);
        recording.frameCount = input.Int(-2, 30);
        recording.rowCount = 1;
        TarnSpectrogramFeed feed;
        std::memset(&feed, 0, sizeof feed);
        feed.size = sizeof feed;
        feed.view = AnyHandle(input);
        feed.recording = &recording;
        feed.sampleRate = input.Number(1e6);
        // What the computation itself says of the recording.
        TarnSpectrogramRowsResult result;
        std::memset(&result, 0, sizeof result);
        result.size = sizeof result;
        // Only the status matters, so the levels are released at once. Taking the expectation from
        // the computation spares this test a second copy of the size rules.
        const TarnStatus computed = TarnCalcSpectrogram(&recording, &result);
        freeBuffer(result.levels);
        const TarnStatus status = TarnFeedSpectrogramView(&feed);
        // The handle is judged first, then the rate, then the recording: a live view fed at a rate
        // of 0 must report an invalid argument even where the computation reports short input.
        if (!Live(feed.view))
            TARN_FUZZ_CHECK(status.code == TARN_ERROR_INVALID_ARGUMENT, "feed of a dead handle: %s", status.message);
        else if (!PositiveFinite(feed.sampleRate))
            TARN_FUZZ_CHECK(status.code == TARN_ERROR_INVALID_ARGUMENT, "recording feed at %g Hz: %s",
                            feed.sampleRate, status.message);
        else
            TARN_FUZZ_CHECK(status.code == computed.code, "recording feed %d, computation %d: %s", status.code,
                            computed.code, status.message);
        return;
    }
    case 3: {
        request.view = AnyHandle(input);
        request.width = input.Int(-5, 700);
        request.height = input.Int(-5, 500);
        const TarnStatus status = TarnResizeSpectrogramView(&request);
        TARN_FUZZ_CHECK(status.code == (Live(request.view) ? TARN_OK : TARN_ERROR_INVALID_ARGUMENT), "resize: %s",
                        status.message);
        return;
    }
    case 4: {
        // Created ahead of the draws below, so the new view can be picked as either handle of this
        // same link.
        if (spectra.size() < 2 && input.Bool())
            spectra.push_back(CreateView(0, 300, 200));
        request.view = AnyHandle(input);
        request.spectrumView = input.Bool() ? AnyHandle(input) : nullptr;
        const TarnStatus status = TarnLinkSpectrogramView(&request);
        // A null spectrum view is a valid argument; a live spectrogram view in its place is not.
        bool spectrum = request.spectrumView == nullptr;
        for (const TarnView *s : spectra)
            spectrum = spectrum || s == request.spectrumView;
        TARN_FUZZ_CHECK(status.code == (Live(request.view) && spectrum ? TARN_OK : TARN_ERROR_INVALID_ARGUMENT),
                        "link: %s", status.message);
        return;
    }
    case 5: {
        if (!spectra.empty() && input.Bool()) {
            // Destroyed without unlinking first, so a spectrogram view linked to it has to outlive
            // its partner in later operations.
            DestoryView(spectra.back());
            spectra.pop_back();
            return;
        }
        // Marks with any numbers, absurd ones among them: drawn or skipped.
        std::vector<TarnSpectrogramMark> boxes(static_cast<std::size_t>(input.Int(0, 6)));
        for (TarnSpectrogramMark &box : boxes) {
            box.sampleStart = input.Number(1e7);
            box.sampleCount = input.Number(1e7);
            box.lowerEdge = input.Number(1e9);
            box.upperEdge = input.Number(1e9);
            box.label = input.Bool() ? "mark" : nullptr;
        }
        std::vector<TarnSignalRecord> signals(static_cast<std::size_t>(input.Int(0, 4)));
        for (TarnSignalRecord &signal : signals)
            signal = {input.Number(1e6), input.Number(1e6), input.Number(50.0)};
        TarnSpectrogramMarks marks;
        std::memset(&marks, 0, sizeof marks);
        marks.size = sizeof marks;
        marks.view = AnyHandle(input);
        marks.sampleRate = input.Number(1e6);
        // One array serves both lists: of 5 boxes the first 2 are annotations and the other 3
        // bursts.
        const std::size_t half = boxes.size() / 2;
        marks.annotations = boxes.data();
        marks.annotationCount = static_cast<std::int32_t>(half);
        marks.bursts = boxes.data() + half;
        marks.burstCount = static_cast<std::int32_t>(boxes.size() - half);
        marks.signals = signals.data();
        // May be negative or smaller than the array. Like the numbers and the start time, it must
        // not affect the status, which depends on the handle alone.
        marks.signalCount = input.Int(-1, static_cast<int>(signals.size()));
        marks.startTime = input.Bool() ? "2024-06-11T09:30:00.250Z" : (input.Bool() ? "not a time" : nullptr);
        const TarnStatus status = TarnMarkSpectrogramView(&marks);
        TARN_FUZZ_CHECK(status.code == (Live(marks.view) ? TARN_OK : TARN_ERROR_INVALID_ARGUMENT), "mark: %s",
                        status.message);
        return;
    }
    case 6: {
        TarnRenderRequest render;
        std::memset(&render, 0, sizeof render);
        render.size = sizeof render;
        render.view = AnyHandle(input);
        render.scale = input.Bool() ? input.Number(2.0) : static_cast<double>(input.Int(0, 5));
        // Room for 1400 x 1000 pixels of 4 bytes, the largest drawn view (700 x 500) at scale 2.
        // At scale 4 that view needs 2800 x 2000, so a valid scale may still fail, and the size
        // check below runs only after TARN_OK.
        std::vector<std::uint8_t> rgba(4 * 1400 * 1000);
        render.rgba = rgba.data();
        render.rgbaSize = rgba.size();
        // TarnRenderView takes both kinds of view, so a spectrum view must not be counted as a
        // dead handle.
        const bool spectrum = !Live(render.view) && !spectra.empty() &&
                              std::find(spectra.begin(), spectra.end(), render.view) != spectra.end();
        const TarnStatus status = TarnRenderView(&render);
        if (!Live(render.view) && !spectrum) {
            TARN_FUZZ_CHECK(status.code == TARN_ERROR_INVALID_ARGUMENT, "render of a dead handle: %s", status.message);
        } else if (!(render.scale == 0.0 || (render.scale >= 1.0 && render.scale <= 4.0))) {
            // NaN arrives here as well, since each comparison with it is false and the condition
            // is negated.
            TARN_FUZZ_CHECK(status.code == TARN_ERROR_INVALID_ARGUMENT, "render at %g: %s", render.scale,
                            status.message);
        } else if (status.code == TARN_OK && Live(render.view)) {
            const QWidget *host = TarnSpectrogramRegistry::Find(render.view)->parentWidget();
            const double scale = render.scale == 0.0 ? 1.0 : render.scale;
            // lround takes halves away from zero: a width of 301 at scale 1.5 is 451.5 and must
            // come back as 452.
            TARN_FUZZ_CHECK(render.width == static_cast<int>(std::lround(host->width() * scale)) &&
                                render.height == static_cast<int>(std::lround(host->height() * scale)),
                            "render %dx%d of a %dx%d view at %g", render.width, render.height, host->width(),
                            host->height(), scale);
        }
        return;
    }
    default: {
        request.view = AnyHandle(input);
        const bool wasLive = Live(request.view);
        const TarnStatus status = TarnDestroySpectrogramView(&request);
        TARN_FUZZ_CHECK(status.code == (wasLive ? TARN_OK : TARN_ERROR_INVALID_ARGUMENT), "destroy: %s",
                        status.message);
        // Checked before any events run and for handles of every kind, so unregistering cannot be
        // left to deferred deletion.
        TARN_FUZZ_CHECK(TarnSpectrogramRegistry::Find(request.view) == nullptr, "destroy must unregister");
        if (wasLive) {
            live.erase(std::find(live.begin(), live.end(), request.view));
            dead.push_back(request.view);
        }
        return;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A platform chosen in the environment wins. The variable has to be set before the
    // QApplication is constructed, which is when Qt reads it.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(DropMessages);
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "tarn_fuzz_spectrogram_view";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends, as in a host
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    const int before = TarnSpectrogramRegistry::Count();
    for (int op = 0; op < kMaxOperations && !input.Empty(); ++op)
        Operation(input);
    for (TarnView *view : live) {
        TarnSpectrogramViewRequest request;
        std::memset(&request, 0, sizeof request);
        request.size = sizeof request;
        request.view = view;
        TARN_FUZZ_CHECK(TarnDestroySpectrogramView(&request).code == TARN_OK, "destroying a live view failed");
    }
    for (TarnView *view : spectra)
        DestoryView(view);
    // The lists are global and outlive this call; handles left in them would leak into the next
    // input and make its result depend on this one.
    live.clear();
    dead.clear();
    spectra.clear();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Measured against the count at the start, so an input answers only for the views it created.
    TARN_FUZZ_CHECK(TarnSpectrogramRegistry::Count() == before, "%d spectrogram views left",
                    TarnSpectrogramRegistry::Count() - before);
    return 0;
}
