// The view interface: arbitrary sequences of the twelve exported functions
// (the computation ones as a host chains them: CalcFFT, SignalDetecting on
// its result, ShowFFT, freeBuffer) on live, destroyed and never-created
// handles, with NaN, infinite, negative and
// huge numbers (counts and arrays kept within the caller's limits), zero and
// tiny sizes, interleaved with mouse presses, drags, releases, double clicks,
// wheel turns and pointer entries on the plot and both axes, and with event
// delivery and painting. Nothing may crash, hang or leak, and the models keep
// their documented state:
//  - the callback runs exactly for SelectFrequence and presses on the plot
//    (not right presses), with the index of the first signal containing the
//    frequency, or -1, which is also the model's selection;
//  - ShowFFT leaves one rect area per record (none for an empty spectrum),
//    also for the records SignalDetecting found in a CalcFFT result,
//    no selection, the frequency range [0, span] and the plot's own copy;
//  - SetShowRangeX keeps the shown frequency range within [0, span];
//  - an axis interaction keeps a shown range inside its full range;
//  - CreateView and ResizeView give the size asked for (0 for negative
//    sizes), Clear the range [0, 0] from 0 Hz, and every view keeps the
//    callback registered for it;
//  - every function ignores handles that are not live, and a view destroyed
//    from its own callback is gone at once and deleted once events run.
//
// Input: a sequence of operations.

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/TarnViewDisposal.h"
#include "api/TarnViewRegistry.h"
#include "tarnscope.h"
#include "tests/fuzz/TarnFuzzInput.h"
#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnRightAxis.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

namespace {

constexpr int kMaxViews = 4;
constexpr int kMaxOperations = 64;
constexpr int kMaxSpectrum = 20000;
constexpr int kMaxRecords = 8;

// What the host knows about one view it created.
struct View
{
    TarnView *handle = nullptr;
    std::vector<TarnSignalRecord> records; // as last shown; none after Clear or an empty spectrum
    std::uint64_t start = 0;
    int span = 50000000;
    int callback = 0; // 0 none, 1 recording, 2 destroys its view
};

std::vector<View> views;
std::vector<TarnView *> deadHandles;
int neverCreated;

// Calls of the selection callbacks during the current operation.
std::vector<int> calls;
// The view whose operation is running, for the destroying callback.
TarnView *current = nullptr;
bool destroyedInCallback = false;

void Recording(int32_t index)
{
    calls.push_back(index);
}

void Destroying(int32_t index)
{
    calls.push_back(index);
    DestoryView(current);
    destroyedInCallback = TarnViewRegistry::Find(current) == nullptr;
}

SelectIndexChangedCallback Callback(int kind)
{
    return kind == 1 ? Recording : kind == 2 ? Destroying : nullptr;
}

void DropMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

void DeliverEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A handle of any kind: live, destroyed, never created, or null.
TarnView *AnyHandle(TarnFuzzInput &input)
{
    const std::uint8_t kind = input.Byte();
    if (kind < 170 && !views.empty())
        return views[kind % views.size()].handle;
    if (kind < 210 && !deadHandles.empty())
        return deadHandles[kind % deadHandles.size()];
    switch (kind % 4) {
    case 0: return nullptr;
    case 1: return reinterpret_cast<TarnView *>(&neverCreated);
    case 2: return reinterpret_cast<TarnView *>(static_cast<std::uintptr_t>(0x10));
    default: return reinterpret_cast<TarnView *>(~static_cast<std::uintptr_t>(0));
    }
}

View *Live(TarnView *handle)
{
    for (View &view : views)
        if (view.handle == handle)
            return &view;
    return nullptr;
}

void Forget(TarnView *handle)
{
    views.erase(std::remove_if(views.begin(), views.end(), [&](const View &v) { return v.handle == handle; }),
                views.end());
    deadHandles.push_back(handle);
}

TarnSpectrumControl *Control(const View &view)
{
    TarnSpectrumControl *control = TarnViewRegistry::Find(view.handle);
    TARN_FUZZ_CHECK(control != nullptr, "a live view must be registered");
    return control;
}

int Size(TarnFuzzInput &input)
{
    const int sizes[] = {-5, 0, 1, 2, 3, 5, 8, 48, 54, 55, 56, 60, 100, 302, 640, 1200};
    return input.Byte() < 128 ? input.Pick(sizes) : input.Int(-2, 1200);
}

int Bandwidth(TarnFuzzInput &input)
{
    const int table[] = {0, 1, 2, 5, -5, 2000000, 100000000, std::numeric_limits<int>::max(),
                         std::numeric_limits<int>::min(), 10000};
    return input.Byte() < 200 ? input.Pick(table) : static_cast<int>(input.U32());
}

std::uint64_t StartFrequency(TarnFuzzInput &input)
{
    const std::uint64_t table[] = {0, 100000000, 433920000, std::numeric_limits<std::uint64_t>::max(),
                                   1ull << 53, (1ull << 53) + 1};
    return input.Byte() < 200 ? input.Pick(table) : input.U64();
}

float Level(TarnFuzzInput &input)
{
    const std::uint8_t kind = input.Byte();
    if (kind < 230)
        return -140.0f + 0.5f * input.Byte();
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(), 1e30f, -1e30f, 3e9f};
    return kind < 250 ? input.Pick(specials) : input.RawFloat();
}

// The index the selection must report: the first interval [c - b/2, that + b] containing f.
int ExpectedIndex(const std::vector<TarnSignalRecord> &records, double f)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        const double low = records[i].centre - records[i].bandwidth * 0.5;
        if (low <= f && f <= low + records[i].bandwidth)
            return static_cast<int>(i);
    }
    return -1;
}

void CheckSelection(const View &view, TarnSpectrumControl *control, double relative, const char *what)
{
    const int expected = ExpectedIndex(view.records, relative);
    if (view.callback != 0) {
        TARN_FUZZ_CHECK(calls.size() == 1, "%s: the callback ran %zu times, expected once", what, calls.size());
        TARN_FUZZ_CHECK(calls[0] == expected, "%s at %.17g: callback got %d, expected %d", what, relative,
                        calls[0], expected);
    } else {
        TARN_FUZZ_CHECK(calls.empty(), "%s without a callback: it ran %zu times", what, calls.size());
    }
    if (view.callback != 2) {
        const int index = control->SignalResults()->CurrentIndex();
        TARN_FUZZ_CHECK(index == expected, "%s: selection %d, expected %d", what, index, expected);
        TARN_FUZZ_CHECK(index == -1 || (index >= 0 && index < control->SignalResults()->RectAreas().size()),
                        "%s: selection %d names no rect area", what, index);
    }
}

bool Inside(const TarnAxisData *axis)
{
    const double lo = axis->ShowMin(), hi = axis->ShowMax(), rmin = axis->RangeMin(), rmax = axis->RangeMax();
    if (!(std::isfinite(lo) && std::isfinite(hi) && std::isfinite(rmin) && std::isfinite(rmax)))
        return false;
    // Pans end at a bound through a subtraction that may miss it by an ulp.
    const double slack = 1e-9 * (std::fabs(rmin) + std::fabs(rmax) + 1.0);
    return lo <= hi && rmin <= lo + slack && hi <= rmax + slack;
}

// TARN_FUZZ_TRACE=1 lists the operations of an input, for reading a reproducer.
const bool trace = qEnvironmentVariableIsSet("TARN_FUZZ_TRACE");

void ShowSpectrum(TarnFuzzInput &input, TarnView *handle)
{
    View *view = Live(handle);
    const int counts[] = {0, 1, 2, 3, 4, 100, 512, 1000, 1001, 2048, 4096, kMaxSpectrum};
    const int count = input.Byte() < 200 ? input.Pick(counts) : input.Int(0, kMaxSpectrum);
    std::unique_ptr<float[]> data(count > 0 ? new float[count] : nullptr);
    const std::uint8_t shape = input.Byte();
    for (int i = 0; i < count; ++i)
        data[i] = shape < 64 ? Level(input) : (i % 97 == 0 ? Level(input) : -100.0f + 0.01f * (i % 13));
    const int recordCount = input.Int(0, kMaxRecords);
    const bool isComplex = input.Bool();
    const int bandwidth = Bandwidth(input);
    const std::uint64_t start = StartFrequency(input);
    const int span = isComplex ? bandwidth : bandwidth / 2;
    std::vector<TarnSignalRecord> records(static_cast<std::size_t>(recordCount));
    for (TarnSignalRecord &r : records) {
        r.centre = input.Byte() < 200 ? input.Int(0, 1000) * (span / 1000.0) : input.Number(span);
        r.bandwidth = input.Byte() < 200 ? input.Int(0, 200) * (span / 1000.0) : input.Number(span);
        r.level = input.Number(40.0);
    }
    // The host passes no records array when it has none.
    if (trace) {
        std::fprintf(stderr, "  %d values, bandwidth %d (%s), start %llu, %d records:", count, bandwidth,
                     isComplex ? "complex" : "real", static_cast<unsigned long long>(start), recordCount);
        for (const TarnSignalRecord &r : records)
            std::fprintf(stderr, " (%.17g, %.17g)", r.centre, r.bandwidth);
        std::fprintf(stderr, "\n");
    }
    ShowFFT(handle, data.get(), count, isComplex, bandwidth, start, recordCount > 0 ? records.data() : nullptr,
            recordCount);
    TARN_FUZZ_CHECK(calls.empty(), "ShowFFT must not call the callback");
    if (view == nullptr)
        return;
    view->records = count > 0 ? records : std::vector<TarnSignalRecord>();
    view->start = start;
    view->span = span;
    TarnSpectrumControl *control = Control(*view);
    TARN_FUZZ_CHECK(control->SignalResults()->RectAreas().size() == static_cast<int>(view->records.size()),
                    "ShowFFT with %d values and %d records: %d rect areas", count, recordCount,
                    control->SignalResults()->RectAreas().size());
    TARN_FUZZ_CHECK(control->SignalResults()->CurrentIndex() == -1, "ShowFFT must clear the selection");
    TARN_FUZZ_CHECK(control->SpectrumView()->SpectrumCount() == count, "ShowFFT with %d values: the plot has %d",
                    count, control->SpectrumView()->SpectrumCount());
    // The plot keeps a copy: changing the host's array changes nothing there.
    if (count > 0) {
        const float first = control->SpectrumView()->Spectrum()[0];
        data[0] = 12345.0f;
        TARN_FUZZ_CHECK(std::memcmp(&first, &control->SpectrumView()->Spectrum()[0], sizeof first) == 0,
                        "the plot must keep its own copy of the spectrum");
    }
    const TarnAxisData *x = control->AxisDataX();
    TARN_FUZZ_CHECK(x->RangeMin() == 0.0 && x->RangeMax() == span && x->ShowMin() == 0.0 && x->ShowMax() == span,
                    "ShowFFT with span %d: frequency ranges [%g, %g] / [%g, %g]", span, x->RangeMin(),
                    x->RangeMax(), x->ShowMin(), x->ShowMax());
}

const std::string &SampleFile()
{
    static const std::string path = [] {
        const char *dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tarn-fuzz-view-" +
               std::to_string(getpid()) + ".raw";
    }();
    return path;
}

// What a host does with a recording: CalcFFT, SignalDetecting on the result
// (smoothed in place), ShowFFT of both, freeBuffer; Init and freeBuffer(NULL)
// on the way, which do nothing.
void HostPipeline(TarnFuzzInput &input, TarnView *handle)
{
    const bool isComplex = input.Bool();
    const int power = input.Int(2, 12);
    const int frames = input.Int(0, 3);
    const int n = 1 << power;
    // Samples: a chirp of any start, sweep and amplitude over seeded noise,
    // repeated in every frame, so that bands exist to be found.
    const int amplitude = input.U16() / 2;
    const double cycles = input.U16() / 65536.0 * 0.5;
    const double sweep = input.U16() / 65536.0 * 0.25;
    const int noiseScale = input.Byte() % 64;
    std::uint32_t state = input.U32() | 1;
    const int samples = (isComplex ? 2 : 1) * n * std::max(frames, 1);
    std::vector<std::int16_t> file(static_cast<std::size_t>(samples));
    for (int k = 0; k < samples; ++k) {
        const int t = (isComplex ? k / 2 : k) % n;
        const double phase = 6.283185307179586 * (cycles + 0.5 * sweep * t / n) * t +
                             (isComplex && k % 2 != 0 ? -1.5707963267948966 : 0.0);
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int noise = static_cast<std::int8_t>(state >> 24) * noiseScale;
        file[static_cast<std::size_t>(k)] =
            static_cast<std::int16_t>(std::clamp(amplitude * std::cos(phase) + noise, -32768.0, 32767.0));
    }
    std::FILE *out = std::fopen(SampleFile().c_str(), "wb");
    TARN_FUZZ_CHECK(out != nullptr, "cannot write %s", SampleFile().c_str());
    std::fwrite(file.data(), sizeof(std::int16_t), file.size(), out);
    std::fclose(out);

    Init();
    float *spectrum = CalcFFT(SampleFile().c_str(), isComplex, power, frames);
    TARN_FUZZ_CHECK(spectrum != nullptr, "CalcFFT(power %d, frames %d) gave null", power, frames);
    const int count = isComplex ? n : n / 2;
    const int bound = count > 100 ? (count - 100) / 202 : 0;
    const int bandwidth = input.Bool() ? 2000000 : input.Int(0, 100000000);
    const double binWidth = static_cast<double>(isComplex ? bandwidth : bandwidth / 2) / count;
    const double thresholds[] = {6.0, 3.0, 0.5, 10.0};
    std::vector<TarnSignalRecord> records(static_cast<std::size_t>(bound) + 1);
    std::int32_t recordCount = -1;
    SignalDetecting(spectrum, count, binWidth, input.Pick(thresholds), records.data(), &recordCount);
    TARN_FUZZ_CHECK(recordCount >= 0 && recordCount <= bound, "%d values: %d records, at most %d expected", count,
                    recordCount, bound);
    if (trace)
        std::fprintf(stderr, "  power %d %s, %d frames: %d records\n", power, isComplex ? "complex" : "real", frames,
                     recordCount);
    const std::uint64_t start = input.Bool() ? 433920000 : input.U32();
    ShowFFT(handle, spectrum, count, isComplex, bandwidth, start, recordCount > 0 ? records.data() : nullptr,
            recordCount);
    freeBuffer(spectrum);
    freeBuffer(nullptr);
    TARN_FUZZ_CHECK(calls.empty(), "ShowFFT must not call the callback");
    View *view = Live(handle);
    if (view == nullptr)
        return;
    view->records.assign(records.begin(), records.begin() + recordCount);
    view->start = start;
    view->span = isComplex ? bandwidth : bandwidth / 2;
    TarnSpectrumControl *control = Control(*view);
    TARN_FUZZ_CHECK(control->SignalResults()->RectAreas().size() == recordCount,
                    "ShowFFT of %d detected records: %d rect areas", recordCount,
                    control->SignalResults()->RectAreas().size());
    TARN_FUZZ_CHECK(control->SpectrumView()->SpectrumCount() == count, "ShowFFT of %d values: the plot has %d",
                    count, control->SpectrumView()->SpectrumCount());
}

void MouseEvent(TarnFuzzInput &input)
{
    if (views.empty())
        return;
    View &view = views[input.Byte() % views.size()];
    TarnSpectrumControl *control = Control(view);
    const std::uint8_t target = input.Byte() % 3;
    QWidget *widget = target == 0 ? static_cast<QWidget *>(control->SpectrumView())
                      : target == 1 ? static_cast<QWidget *>(control->BottomAxis())
                                    : static_cast<QWidget *>(control->RightAxis());
    TarnAxisData *axis = target == 2 ? control->AxisDataY() : control->AxisDataX();
    const bool wasInside = Inside(axis);
    const double showMin = control->AxisDataX()->ShowMin(), showMax = control->AxisDataX()->ShowMax();
    const int plotWidth = control->SpectrumView()->width();

    const std::uint8_t kind = input.Byte() % 6;
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton};
    const Qt::MouseButton button = input.Pick(buttons);
    QPointF position;
    if (kind == 4) {
        // Qt gives a wheel turn to the widget under the pointer: it lies inside.
        if (widget->width() <= 0 || widget->height() <= 0)
            return;
        position = QPointF(input.Int(0, widget->width() - 1) + input.Byte() / 256.0,
                           input.Int(0, widget->height() - 1) + input.Byte() / 256.0);
    } else if (input.Byte() < 220) {
        // Presses, drags and releases: a drag goes on outside the widget.
        position = QPointF(input.Int(-20, widget->width() + 20) + input.Byte() / 256.0,
                           input.Int(-20, widget->height() + 20));
    } else {
        const int far[] = {-1000000, 1000000, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2};
        position = QPointF(input.Pick(far), input.Pick(far));
    }
    current = view.handle;
    if (trace)
        std::fprintf(stderr, "  %s on the %s (%d x %d) at (%.17g, %.17g), button %d; shown [%.17g, %.17g]\n",
                     kind == 0   ? "press"
                     : kind == 1 ? "double click"
                     : kind == 2 ? "move"
                     : kind == 3 ? "release"
                     : kind == 4 ? "wheel"
                                 : "enter",
                     target == 0 ? "plot" : target == 1 ? "frequency axis" : "level axis", widget->width(),
                     widget->height(), position.x(), position.y(), static_cast<int>(button), axis->ShowMin(),
                     axis->ShowMax());
    bool selects = false;
    switch (kind) {
    case 0:
    case 1: { // press or double click
        const QEvent::Type type = kind == 0 ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick;
        QMouseEvent event(type, position, position, position, button, button, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
        selects = target == 0 && button != Qt::RightButton;
        break;
    }
    case 2: { // a drag step with the button held
        QMouseEvent event(QEvent::MouseMove, position, position, position, Qt::NoButton, button, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
        break;
    }
    case 3: {
        QMouseEvent event(QEvent::MouseButtonRelease, position, position, position, button, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
        break;
    }
    case 4: {
        const int deltas[] = {120, -120, 0, 1, -1, 960, std::numeric_limits<int>::min(),
                              std::numeric_limits<int>::max()};
        const QPoint angle(input.Byte() < 32 ? input.Pick(deltas) : 0, input.Pick(deltas));
        QWheelEvent event(position, position, QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(widget, &event);
        break;
    }
    default: {
        QEvent event(QEvent::Enter);
        QApplication::sendEvent(widget, &event);
        break;
    }
    }
    if (selects) {
        // The press selects at the frequency of its whole-pixel x, which Qt
        // rounds to the nearest pixel (-0.56 is -1, 3.5 is 4).
        const double f = (showMax - showMin) / (plotWidth - 1) * qRound(position.x()) + showMin;
        if (destroyedInCallback) {
            Forget(view.handle);
            return;
        }
        CheckSelection(view, control, f, "a press on the plot");
    } else {
        TARN_FUZZ_CHECK(calls.empty(), "only presses on the plot select; the callback ran %zu times",
                        calls.size());
    }
    if (wasInside)
        TARN_FUZZ_CHECK(Inside(axis), "after a mouse event on %s the shown range [%.17g, %.17g] left [%.17g, %.17g]",
                        target == 0 ? "the plot" : target == 1 ? "the frequency axis" : "the level axis",
                        axis->ShowMin(), axis->ShowMax(), axis->RangeMin(), axis->RangeMax());
}

void Operation(TarnFuzzInput &input)
{
    calls.clear();
    destroyedInCallback = false;
    // Bytes from 240 on run the computation pipeline, the others the table below.
    const std::uint8_t code = input.Byte();
    const int op = code >= 240 ? 12 : code % 12;
    if (trace) {
        static const char *const names[] = {"CreateView", "DestoryView", "ResizeView", "ShowFFT",
                                            "Clear", "SelectFrequence", "SelectFrequence", "SetShowRangeX",
                                            "RegisterSelectIndexChanged", "mouse", "mouse", "events",
                                            "CalcFFT/SignalDetecting/ShowFFT"};
        std::fprintf(stderr, "%s (%zu views)\n", names[op], views.size());
    }
    switch (op) {
    case 0: {
        if (views.size() >= kMaxViews)
            break;
        const int width = Size(input), height = Size(input);
        TarnView *handle = CreateView(0, width, height);
        TARN_FUZZ_CHECK(handle != nullptr, "CreateView(%d, %d) on the views' thread must give a view", width,
                        height);
        TARN_FUZZ_CHECK(Live(handle) == nullptr, "CreateView returned the handle of a live view");
        deadHandles.erase(std::remove(deadHandles.begin(), deadHandles.end(), handle), deadHandles.end());
        View view;
        view.handle = handle;
        views.push_back(view);
        const TarnAxisData *x = Control(view)->AxisDataX();
        TARN_FUZZ_CHECK(x->RangeMin() == 0.0 && x->RangeMax() == 50000000.0, "a new view covers [0, 50 MHz]");
        TARN_FUZZ_CHECK(Control(view)->size() == QSize(std::max(width, 0), std::max(height, 0)) &&
                            Control(view)->SelectIndexCallback() == nullptr &&
                            Control(view)->SpectrumView()->SpectrumCount() == 0,
                        "CreateView(%d, %d): a view of %d x %d, with a callback or data", width, height,
                        Control(view)->width(), Control(view)->height());
        break;
    }
    case 1: {
        TarnView *handle = AnyHandle(input);
        DestoryView(handle);
        TARN_FUZZ_CHECK(TarnViewRegistry::Find(handle) == nullptr, "a destroyed handle must be unregistered");
        if (Live(handle) != nullptr)
            Forget(handle);
        break;
    }
    case 2: {
        TarnView *handle = AnyHandle(input);
        const int width = Size(input), height = Size(input);
        ResizeView(handle, width, height);
        if (View *view = Live(handle)) {
            const QSize expected(std::max(width, 0), std::max(height, 0));
            TARN_FUZZ_CHECK(Control(*view)->size() == expected &&
                                Control(*view)->parentWidget()->size() == expected,
                            "ResizeView(%d, %d) gave a view of %d x %d", width, height, Control(*view)->width(),
                            Control(*view)->height());
        }
        break;
    }
    case 3:
        ShowSpectrum(input, AnyHandle(input));
        break;
    case 4: {
        TarnView *handle = AnyHandle(input);
        Clear(handle);
        if (View *view = Live(handle)) {
            view->records.clear();
            view->start = 0;
            view->span = 0;
            TARN_FUZZ_CHECK(Control(*view)->SignalResults()->RectAreas().isEmpty() &&
                                Control(*view)->SpectrumView()->SpectrumCount() == 0,
                            "Clear must empty plot and signals");
            const TarnAxisData *x = Control(*view)->AxisDataX();
            TARN_FUZZ_CHECK(x->RangeMin() == 0.0 && x->RangeMax() == 0.0 &&
                                Control(*view)->BottomAxis()->StartFrequency() == 0,
                            "Clear must leave the frequency range [0, 0] from 0 Hz");
        }
        break;
    }
    case 5:
    case 6: {
        TarnView *handle = AnyHandle(input);
        View *view = Live(handle);
        double frequency = input.Number(1e8);
        // Often right inside a shown signal, counted from its start frequency.
        if (view != nullptr && !view->records.empty() && input.Byte() < 128) {
            const TarnSignalRecord &r = view->records[input.Byte() % view->records.size()];
            frequency = static_cast<double>(view->start) + r.centre;
        }
        current = handle;
        SelectFrequence(handle, frequency);
        if (view == nullptr) {
            TARN_FUZZ_CHECK(calls.empty(), "SelectFrequence on a handle that is not live called a callback");
            break;
        }
        if (destroyedInCallback) {
            Forget(handle);
            break;
        }
        CheckSelection(*view, Control(*view), frequency - static_cast<double>(view->start), "SelectFrequence");
        break;
    }
    case 7: {
        TarnView *handle = AnyHandle(input);
        const double low = input.Number(1e7), high = input.Number(1e8);
        SetShowRangeX(handle, low, high);
        if (View *view = Live(handle)) {
            const TarnAxisData *x = Control(*view)->AxisDataX();
            TARN_FUZZ_CHECK(x->ShowMin() >= 0.0 && x->ShowMax() <= view->span,
                            "SetShowRangeX(%.17g, %.17g) with span %d gave [%.17g, %.17g]", low, high, view->span,
                            x->ShowMin(), x->ShowMax());
        }
        break;
    }
    case 8: {
        TarnView *handle = AnyHandle(input);
        const int kind = input.Int(0, 2);
        RegisterSelectIndexChanged(handle, Callback(kind));
        if (View *view = Live(handle))
            view->callback = kind;
        for (const View &view : views)
            TARN_FUZZ_CHECK(Control(view)->SelectIndexCallback() == Callback(view.callback),
                            "a view holds another callback than the one registered for it");
        break;
    }
    case 9:
    case 10:
        MouseEvent(input);
        break;
    case 12:
        HostPipeline(input, AnyHandle(input));
        break;
    default:
        // Deliver repaints and deferred deletions; sometimes render a view whole.
        DeliverEvents();
        if (!views.empty() && input.Bool())
            (void)Control(views[input.Byte() % views.size()])->grab();
        break;
    }
    if (!destroyedInCallback)
        TARN_FUZZ_CHECK(calls.empty() || calls.size() == 1, "one operation ran the callback %zu times",
                        calls.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(DropMessages);
    static int argc = 1;
    static char name[] = "tarn_fuzz_view";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends, as in a host
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TarnFuzzInput input(data, size);
    const int topLevels = QApplication::topLevelWidgets().size();
    for (int op = 0; op < kMaxOperations && !input.Empty(); ++op)
        Operation(input);

    // The host destroys what it created; once events have run nothing is left.
    calls.clear();
    while (!views.empty()) {
        const TarnView *handle = views.back().handle;
        DestoryView(views.back().handle);
        TARN_FUZZ_CHECK(TarnViewRegistry::Find(handle) == nullptr, "DestoryView must unregister the view");
        views.pop_back();
    }
    TARN_FUZZ_CHECK(calls.empty(), "DestoryView must not call the callback");
    deadHandles.clear();
    DeliverEvents();
    TARN_FUZZ_CHECK(TarnViewRegistry::Count() == 0, "%d views still registered", TarnViewRegistry::Count());
    TARN_FUZZ_CHECK(TarnViewDisposal::PendingCount() == 0, "%d views wait for deletion",
                    TarnViewDisposal::PendingCount());
    TARN_FUZZ_CHECK(QApplication::topLevelWidgets().size() == topLevels, "%d top-level widgets left, expected %d",
                    QApplication::topLevelWidgets().size(), topLevels);
    return 0;
}
