// The view family of the C interface, called as a host calls it, on the
// off-screen platform: registry, argument pass-through, lifetime and threads.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <glib.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api/TarnViewDisposal.h"
#include "api/TarnViewRegistry.h"
#include "api/platform/TarnHostWidget.h"
#include "tarnscope.h"
#include "view/TarnAxisData.h"
#include "view/TarnBottomAxis.h"
#include "view/TarnRightAxis.h"
#include "view/TarnSignalResults.h"
#include "view/TarnSpectrumControl.h"
#include "view/TarnSpectrumView.h"

namespace {

// Held by value, so a test can take a range before an action and compare it with the axis
// afterwards, although the axis itself is changed in place.
struct Range {
    double low, high;
};

Range Shown(const TarnAxisData *axis) { return {axis->ShowMin(), axis->ShowMax()}; }
Range Full(const TarnAxisData *axis) { return {axis->RangeMin(), axis->RangeMax()}; }

// Compares exactly, with no tolerance. Both checks are non-fatal, so a wrong lower bound does not
// hide a wrong upper one.
void ExpectRange(const Range &actual, double low, double high, const char *what)
{
    EXPECT_EQ(actual.low, low) << what << ": lower bound";
    EXPECT_EQ(actual.high, high) << what << ": upper bound";
}

// Selections seen by the callbacks, per callback.
std::vector<int> callsA, callsB;
// The callback type carries no context pointer, only the index, so what it saw has to go through
// globals. The fixture clears them before each test.
void OnSelectA(int32_t index) { callsA.push_back(index); }
void OnSelectB(int32_t index) { callsB.push_back(index); }

// A start frequency of 1 GHz and one signal at [10 kHz, 20 kHz] from it.
constexpr uint64_t startFrequency = 1000000000;
// The record gives centre and width: 15000 - 10000 / 2 = 10000 and 15000 + 10000 / 2 = 20000, both
// counted from the start frequency.
const TarnSignalRecord oneSignal[] = {{15000.0, 10000.0, 20.0}};
// With all levels equal, the expected level ranges follow from a single number. Its 1024 values
// are also the count that hold traces and live updates have to match.
const std::vector<float> flatSpectrum(1024, -80.0f);

// Iterates GLib's default context the way a host without Qt does, until
// done() holds or a few seconds pass. Qt's own loop never runs.
template <typename Done>
bool IterateGlibUntil(Done done)
{
    // GLib's monotonic clock counts microseconds, so this is three seconds ahead and does not move
    // when the system time is changed.
    const gint64 end = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > end)
            return false;
        // FALSE keeps the iteration from blocking, since a blocking one could wait past the
        // deadline. It returns false when nothing was dispatched, and the short sleep then keeps
        // the loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

// Gives each test a fresh top-level view of 400 x 300 with no data and no callback. Tests reach
// the widgets behind the handle through the registry, so they can act through the C interface and
// check the result on the Qt side.
class ViewExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        callsA.clear();
        callsB.clear();
        // Taken before the view is created, so tests can compare relative counts: one more while
        // the view lives, and the same number again once it is destroyed.
        registeredBefore = TarnViewRegistry::Count();
        view = CreateView(0, 400, 300);
        ASSERT_NE(view, nullptr) << "CreateView on the application's thread gives a handle";
    }

    // Runs also after tests that destroyed the view themselves or set it to null. This relies on
    // DestoryView ignoring such handles, which DestroyedHandleIsIgnoredByEveryFunction checks.
    void TearDown() override { DestoryView(view); }

    // Looked up anew on each call, so it turns null as soon as the view is unregistered. Host()
    // dereferences the result and therefore needs a live view.
    TarnSpectrumControl *Control() const { return TarnViewRegistry::Find(view); }
    QWidget *Host() const { return Control()->parentWidget(); }

    // Shows the flat spectrum with one signal, complex band of 2 MHz from 1 GHz.
    void ShowOneSignal(TarnView *target)
    {
        ShowFFT(target, flatSpectrum.data(), int32_t(flatSpectrum.size()), true, 2000000, startFrequency,
                oneSignal, 1);
    }

    TarnView *view = nullptr;
    int registeredBefore = 0;
};

TEST_F(ViewExports, NewViewIsShownAndRegisteredWithTheInitialBand)
{
    TarnSpectrumControl *control = Control();
    ASSERT_NE(control, nullptr) << "the handle is the registered control's address";
    EXPECT_EQ(TarnViewRegistry::Count(), registeredBefore + 1);
    EXPECT_EQ(reinterpret_cast<void *>(control), reinterpret_cast<void *>(view));

    auto *host = qobject_cast<TarnHostWidget *>(Host());
    ASSERT_NE(host, nullptr) << "the control's parent is the embedding widget";
    EXPECT_FALSE(host->IsEmbedded()) << "parent 0 gives a top-level window of its own";
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(control->isVisible()) << "the control becomes visible with its host";
    EXPECT_EQ(host->size(), QSize(400, 300));
    EXPECT_EQ(control->geometry(), QRect(0, 0, 400, 300));

    // The initial band is 100 MHz of real sampling, which shows half the rate. That is where the
    // 50 MHz end of both frequency ranges below comes from.
    EXPECT_EQ(control->Bandwidth(), 100000000);
    EXPECT_FALSE(control->IsComplex());
    ExpectRange(Full(control->AxisDataX()), 0, 50000000, "frequency full range");
    ExpectRange(Shown(control->AxisDataX()), 0, 50000000, "frequency shown range");
    ExpectRange(Full(control->AxisDataY()), -128, 148, "level full range");
    ExpectRange(Shown(control->AxisDataY()), -50, 50, "level shown range");
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 0) << "no data";
    EXPECT_EQ(control->SelectIndexCallback(), nullptr) << "no callback";
}

// The span is the expected width of the frequency axis. Real samples give half the rate and
// complex samples all of it, so 2 MHz shows as 1 MHz or 2 MHz.
struct BandCase {
    bool isComplex;
    int bandwidth;
    double span;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in failure
// messages, in place of a dump of its bytes. It must stay in the same namespace as BandCase.
void PrintTo(const BandCase &band, std::ostream *out)
{
    *out << (band.isComplex ? "complex " : "real ") << band.bandwidth << " Hz";
}

// Takes WithParamInterface and not TestWithParam, because ViewExports already derives from
// ::testing::Test and a second such base would make the fixture ambiguous.
class ShowFFTBand : public ViewExports, public ::testing::WithParamInterface<BandCase>
{
};

TEST_P(ShowFFTBand, SetsStartFrequencyBandAndData)
{
    const BandCase band = GetParam();
    ShowFFT(view, flatSpectrum.data(), int32_t(flatSpectrum.size()), band.isComplex, band.bandwidth, startFrequency,
            oneSignal, 1);
    TarnSpectrumControl *control = Control();
    ExpectRange(Full(control->AxisDataX()), 0, band.span, "frequency full range");
    ExpectRange(Shown(control->AxisDataX()), 0, band.span, "frequency shown range");
    EXPECT_EQ(control->BottomAxis()->StartFrequency(), startFrequency);
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 1024);
    EXPECT_EQ(control->SignalResults()->RecordCount(), 1);
    // The full range reaches 35 below and 50 above the flat level: -80 - 35 = -115 and -80 + 50 =
    // -30. The live update test meets the same margins at -40.
    ExpectRange(Full(control->AxisDataY()), -115, -30, "level full range of a flat -80 dB spectrum");
}

INSTANTIATE_TEST_SUITE_P(Sampling, ShowFFTBand,
                         ::testing::Values(BandCase{false, 2000000, 1000000}, BandCase{true, 2000000, 2000000}),
                         [](const ::testing::TestParamInfo<BandCase> &info) {
                             // Test names must be unique and free of spaces and punctuation. Only
                             // isComplex enters the name here, so another case with the same
                             // sampling would need the bandwidth in it too.
                             return std::string(info.param.isComplex ? "Complex" : "Real");
                         });

TEST_F(ViewExports, ShowFFTWithNoValuesEmptiesPlotAndSignalsWithoutReadingRecords)
{
    ShowOneSignal(view);
    // Three records announced, one there: with count 0 they must not be read.
    const TarnSignalRecord *justOne = oneSignal;
    ShowFFT(view, nullptr, 0, true, 2000000, startFrequency, justOne, 3);
    TarnSpectrumControl *control = Control();
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 0);
    EXPECT_EQ(control->SignalResults()->RecordCount(), 0);
    EXPECT_TRUE(control->SignalResults()->RectAreas().isEmpty());
    // With no values there is nothing to derive levels from, so the range computed for the -80 dB
    // spectrum remains.
    ExpectRange(Full(control->AxisDataY()), -115, -30, "level ranges of the last spectrum stay");
}

TEST_F(ViewExports, ClearEmptiesTheViewButKeepsLevelsAndCallback)
{
    ShowOneSignal(view);
    RegisterSelectIndexChanged(view, OnSelectA);
    // A copy taken before Clear. Reading the axis only afterwards would compare it with itself.
    const Range levelsShown = Shown(Control()->AxisDataY());

    Clear(view);
    TarnSpectrumControl *control = Control();
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 0);
    EXPECT_TRUE(control->SignalResults()->RectAreas().isEmpty());
    ExpectRange(Full(control->AxisDataX()), 0, 0, "frequency range after Clear");
    EXPECT_EQ(control->BottomAxis()->StartFrequency(), 0u);
    ExpectRange(Shown(control->AxisDataY()), levelsShown.low, levelsShown.high, "level shown range");

    // Before Clear this frequency would have selected signal 0. The recorded -1 shows two things
    // at once: the callback still runs, since otherwise the list would be empty, and no signal is
    // left to hit.
    SelectFrequence(view, startFrequency + 15000.0);
    EXPECT_EQ(callsA, std::vector<int>{-1}) << "the callback stays registered; no signal is left";

    ShowOneSignal(view);
    EXPECT_EQ(control->SpectrumView()->SpectrumCount(), 1024) << "a ShowFFT after Clear shows normally";
}

TEST_F(ViewExports, SelectFrequenceCountsFromTheStartFrequencyAndCallsBack)
{
    ShowOneSignal(view);
    RegisterSelectIndexChanged(view, OnSelectA);
    // The start frequency is subtracted first. 1000015000 gives 15000, inside [10000, 20000], so
    // index 0. 1000030000 gives 30000, beside the signal, and a bare 15000 lands far below zero,
    // so both give -1.
    SelectFrequence(view, 1000015000.0);
    SelectFrequence(view, 1000030000.0);
    SelectFrequence(view, 15000.0);
    EXPECT_EQ(callsA, (std::vector<int>{0, -1, -1})) << "inside, beside, and without the start frequency";
    EXPECT_EQ(Control()->SignalResults()->CurrentIndex(), -1);

    // The last selection left the index at -1. When the same call as the first one now moves it to
    // 0 while the list stays at three entries, the selection ran without a callback.
    RegisterSelectIndexChanged(view, nullptr);
    SelectFrequence(view, 1000015000.0);
    EXPECT_EQ(callsA.size(), 3u) << "no call once the callback is removed";
    EXPECT_EQ(Control()->SignalResults()->CurrentIndex(), 0) << "the selection still happens";
}

TEST_F(ViewExports, SetShowRangeXIsClampedToTheBand)
{
    ShowOneSignal(view);
    // Each bound is limited on its own: -1000 becomes 0 and 1e12 becomes 2000000, the end of the
    // complex band.
    SetShowRangeX(view, -1000, 1e12);
    ExpectRange(Shown(Control()->AxisDataX()), 0, 2000000, "a window wider than the band");
    SetShowRangeX(view, 500000, 700000);
    ExpectRange(Shown(Control()->AxisDataX()), 500000, 700000, "a window inside the band");
}

TEST_F(ViewExports, ResizeViewLaysTheViewOut)
{
    // Goes through another size first, because the view already has 400 x 300. Asking for that
    // size directly would pass even if ResizeView did nothing.
    ResizeView(view, 800, 600);
    ResizeView(view, 400, 300);
    TarnSpectrumControl *control = Control();
    EXPECT_EQ(Host()->size(), QSize(400, 300));
    EXPECT_EQ(Host()->pos(), QPoint(0, 0));
    EXPECT_EQ(control->geometry(), QRect(0, 0, 400, 300));
    // The plot spans x 6 to 352 and y 0 to 273. The right axis starts at x 352 and the bottom axis
    // at y 273. Each axis is one pixel longer than the plot side it follows, so the two overlap in
    // the corner pixel at (352, 273).
    EXPECT_EQ(control->BottomAxis()->geometry(), QRect(6, 273, 347, 19));
    EXPECT_EQ(control->RightAxis()->geometry(), QRect(352, 0, 41, 274));
    EXPECT_EQ(control->SpectrumView()->geometry(), QRect(6, 0, 346, 273));
}

TEST_F(ViewExports, TwoViewsAreIndependent)
{
    // Only the first view gets data, a zoom and a selection. The second must keep the ranges of a
    // new view, which shows that no state is shared between handles.
    TarnView *other = CreateView(0, 400, 300);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, view);
    RegisterSelectIndexChanged(view, OnSelectA);
    RegisterSelectIndexChanged(other, OnSelectB);

    ShowOneSignal(view);
    SetShowRangeX(view, 1000, 2000);
    SelectFrequence(view, 1000015000.0);
    TarnSpectrumControl *otherControl = TarnViewRegistry::Find(other);
    ExpectRange(Shown(otherControl->AxisDataX()), 0, 50000000, "the other view's frequency range");
    ExpectRange(Shown(otherControl->AxisDataY()), -50, 50, "the other view's level range");
    EXPECT_EQ(otherControl->SpectrumView()->SpectrumCount(), 0);
    EXPECT_EQ(callsA, std::vector<int>{0});
    EXPECT_TRUE(callsB.empty());

    // The second view has no signals, so the frequency that gave 0 in the first gives -1 here, and
    // it reaches only the second view's callback.
    SelectFrequence(other, 1000015000.0);
    EXPECT_EQ(callsB, std::vector<int>{-1});
    EXPECT_EQ(callsA.size(), 1u);
    // TearDown destroys only the fixture's own view, so a further top-level view has to be
    // destroyed by the test that created it.
    DestoryView(other);
}

TEST_F(ViewExports, DestroyedHandleIsIgnoredByEveryFunction)
{
    RegisterSelectIndexChanged(view, OnSelectA);
    // A QPointer becomes null when its widget is deleted, so the deletion can be observed without
    // touching freed memory. It has to be taken before DestoryView, as Host() needs a live view.
    QPointer<QWidget> host = Host();
    DestoryView(view);
    EXPECT_TRUE(host.isNull()) << "outside a selection the view is deleted at once";
    EXPECT_EQ(TarnViewRegistry::Count(), registeredBefore);
    EXPECT_EQ(TarnViewRegistry::Find(view), nullptr);

    // None of these may touch the deleted control (AddressSanitizer watches).
    DestoryView(view);
    ResizeView(view, 10, 10);
    ShowOneSignal(view);
    Clear(view);
    SetShowRangeX(view, 0, 1);
    RegisterSelectIndexChanged(view, OnSelectB);
    SelectFrequence(view, 1000015000.0);
    EXPECT_TRUE(callsA.empty());
    EXPECT_TRUE(callsB.empty());

    // Neither may a value that never was a handle.
    int notAView = 0;
    // The address of a local int is readable memory that was never registered. A function that
    // used the handle without looking it up could write through it, which the check for 0 below
    // would notice.
    auto *bogus = reinterpret_cast<TarnView *>(&notAView);
    DestoryView(bogus);
    ShowFFT(bogus, nullptr, 0, false, 0, 0, nullptr, 0);
    RegisterSelectIndexChanged(bogus, OnSelectA);
    SelectFrequence(bogus, 0);
    DestoryView(nullptr);
    EXPECT_EQ(notAView, 0);
    EXPECT_EQ(TarnViewRegistry::Count(), registeredBefore);
    // TearDown then passes null and not an address that a later allocation may have been given.
    view = nullptr;
}

// ---- a callback that destroys its own view ----

TarnView *doomedView;
// The host is tracked by a QPointer because the callback asks whether it still exists right after
// destroying the view, when a plain pointer could not tell.
QPointer<QWidget> doomedHost;
// Filled inside the callback and checked once the call has returned. The state in between, with
// the view unregistered and hidden but not yet deleted, exists only while the selection is still
// running.
struct StateInCallback {
    bool unregistered = false;
    bool hostAlive = false;
    bool hostHidden = false;
} inCallback;

// The host is dereferenced only if it is still alive, hence the && in hostHidden. The final
// SelectFrequence uses the dead handle: were it still accepted, this callback would be entered
// again, and callsA would hold more than the single entry the tests expect.
void DestroyOwnView(int32_t index)
{
    callsA.push_back(index);
    DestoryView(doomedView);
    inCallback.unregistered = TarnViewRegistry::Find(doomedView) == nullptr;
    inCallback.hostAlive = !doomedHost.isNull();
    inCallback.hostHidden = inCallback.hostAlive && doomedHost->isHidden();
    // The dead handle must be ignored from here on, also inside the callback.
    SelectFrequence(doomedView, 1000015000.0);
}

// Prepares a view with one signal and a callback that destroys the view named by doomedView. By
// default that is the selecting view itself; a test can point the two globals at another one
// before it selects.
class DestroyInCallback : public ViewExports
{
protected:
    void SetUp() override
    {
        ViewExports::SetUp();
        ShowOneSignal(view);
        doomedView = view;
        doomedHost = Host();
        // The record is global and would otherwise carry the values of the preceding test, letting
        // a callback that never ran pass unnoticed.
        inCallback = StateInCallback();
        RegisterSelectIndexChanged(view, DestroyOwnView);
    }

    void ExpectUnregisteredAndHiddenDuringTheCallback()
    {
        EXPECT_EQ(callsA, std::vector<int>{0}) << "exactly one call, for signal 0";
        EXPECT_TRUE(inCallback.unregistered) << "the handle is dead at once";
        EXPECT_TRUE(inCallback.hostAlive) << "the view must outlive its own selection";
        EXPECT_TRUE(inCallback.hostHidden) << "and disappears at once";
    }
};

// The callback runs from within the control's own selection code. Deleting the control there would
// make the call return into a destroyed object, so the deletion has to wait until the selection
// has unwound, and no pending entry may remain afterwards.
TEST_F(DestroyInCallback, FromSelectFrequenceDeletesWhenTheSelectionReturns)
{
    SelectFrequence(view, 1000015000.0);
    ExpectUnregisteredAndHiddenDuringTheCallback();
    EXPECT_TRUE(doomedHost.isNull()) << "deleted by the end of SelectFrequence";
    EXPECT_EQ(TarnViewDisposal::PendingCount(), 0);
}

TEST_F(DestroyInCallback, FromAClickDeletesWhileTheHostOnlyIteratesGlib)
{
    // Fetched before the click, since the handle is unregistered during it and Control() then
    // gives null. Pixel 2 stands for about 2 / 346 * 2 MHz = 11.6 kHz, inside the signal.
    TarnSpectrumView *plot = Control()->SpectrumView();
    // The plot is 346 pixels wide and shows [0, 2 MHz]: x = 2 falls into [10 kHz, 20 kHz].
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, QPoint(2, 100));
    ExpectUnregisteredAndHiddenDuringTheCallback();
    // The selection started from a mouse event and not from SelectFrequence, so the test lets the
    // host's loop run until the deletion has happened. Only GLib's context is iterated, as exec()
    // is never entered here.
    EXPECT_TRUE(IterateGlibUntil([] { return doomedHost.isNull(); }))
        << "a GLib loop alone carries the deletion out";
    EXPECT_EQ(TarnViewDisposal::PendingCount(), 0);
}

TEST_F(DestroyInCallback, OfAnotherViewWaitsForTheSelectionToo)
{
    TarnView *other = CreateView(0, 200, 100);
    QPointer<QWidget> otherHost = TarnViewRegistry::Find(other)->parentWidget();
    // SetUp pointed both globals at the fixture's view. Redirecting them makes the callback, still
    // registered on that view, destroy the other one.
    doomedView = other;
    doomedHost = otherHost;
    SelectFrequence(view, 1000015000.0);
    EXPECT_TRUE(inCallback.unregistered && inCallback.hostHidden);
    EXPECT_TRUE(otherHost.isNull()) << "deleted by the end of SelectFrequence";
    EXPECT_NE(Control(), nullptr) << "the selecting view lives on";
}

// ---- the host's application ----

// A Qt host whose last window closes ends its loop although a view lives on.
TEST_F(ViewExports, AViewNeverKeepsTheHostsLoopRunning)
{
    // Without this setting, closing the window would not end exec(), and the test would say
    // nothing about the view.
    ASSERT_TRUE(qApp->quitOnLastWindowClosed());
    QWidget mainWindow;
    mainWindow.show();
    // A timer of 0 ms fires once the loop runs. Closing the window before exec() would come too
    // early to end it.
    QTimer::singleShot(0, &mainWindow, &QWidget::close);
    bool guardFired = false;
    // Should the view keep the loop alive, this ends it after three seconds with exit code 1, so
    // the test fails and does not hang.
    QTimer::singleShot(3000, qApp, [&] {
        guardFired = true;
        qApp->exit(1);
    });
    EXPECT_EQ(qApp->exec(), 0);
    EXPECT_FALSE(guardFired) << "closing the host's window ended exec()";
    EXPECT_NE(Control(), nullptr) << "the view lives on until the host destroys it";
}

// A window of a Qt host's own widget: the view is a native child of that
// widget, and goes with it.
TEST_F(ViewExports, InAQtHostsWidgetTheViewIsItsChildAndGoesWithIt)
{
    // Allocated on the heap because the test deletes it while the view inside is still alive.
    auto *hostWindow = new QWidget;
    hostWindow->resize(500, 400);
    hostWindow->show();
    // winId() creates the native window if there is none yet. The library gets only this number
    // and has to find the Qt widget behind it, which the parent check below confirms.
    TarnView *inside = CreateView(static_cast<TarnHostWindow>(hostWindow->winId()), 300, 200);
    ASSERT_NE(inside, nullptr);
    QWidget *host = TarnViewRegistry::Find(inside)->parentWidget();
    EXPECT_EQ(host->parentWidget(), hostWindow);
    EXPECT_FALSE(host->isWindow());
    EXPECT_TRUE(host->testAttribute(Qt::WA_NativeWindow)) << "a child window of the host's window";
    EXPECT_EQ(host->geometry(), QRect(0, 0, 300, 200));
    EXPECT_TRUE(host->isVisible());

    // Qt deletes the children along with the widget, so the view goes without any DestoryView. The
    // registry must drop the handle at that moment, or the two calls at the end would reach a
    // deleted control.
    delete hostWindow;
    EXPECT_EQ(TarnViewRegistry::Find(inside), nullptr) << "the handle died with the host's widget";
    DestoryView(inside);
    ShowOneSignal(inside);
}

// The host deletes the widget that parents the view from the view's own
// callback: the view must outlive its selection all the same.
QWidget *parentToDelete = nullptr;
// Unlike DestroyOwnView, this never calls DestoryView: the destruction arrives through Qt's
// ownership of child widgets. The pointer is cleared so that a second call would delete null,
// which does nothing.
void DeleteTheParent(int32_t index)
{
    callsA.push_back(index);
    delete parentToDelete;
    parentToDelete = nullptr;
}

TEST_F(ViewExports, AQtHostMayDeleteTheViewsParentFromItsCallback)
{
    parentToDelete = new QWidget;
    parentToDelete->show();
    TarnView *inside = CreateView(static_cast<TarnHostWindow>(parentToDelete->winId()), 300, 200);
    ASSERT_NE(inside, nullptr);
    ShowOneSignal(inside);
    RegisterSelectIndexChanged(inside, DeleteTheParent);
    // Watches the control and not its host, because the control is the object whose selection is
    // running while the parent is deleted.
    QPointer<TarnSpectrumControl> control = TarnViewRegistry::Find(inside);

    SelectFrequence(inside, 1000015000.0);
    EXPECT_EQ(callsA, std::vector<int>{0});
    EXPECT_EQ(TarnViewRegistry::Find(inside), nullptr) << "the handle died with the parent";
    EXPECT_TRUE(control.isNull()) << "deleted by the end of SelectFrequence";
    EXPECT_EQ(TarnViewDisposal::PendingCount(), 0);
}

// ---- hold trace ----

TarnHoldTraceRequest HoldRequest(TarnView *target, const std::vector<float> &values)
{
    // Zeroing everything first means fields a test does not set arrive as 0. The request only
    // points at the vector's data, so the vector must outlive each use of the request.
    TarnHoldTraceRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.view = target;
    request.values = values.data();
    request.count = int32_t(values.size());
    return request;
}

TEST_F(ViewExports, HoldTraceIsGivenToTheShownSpectrumAndDroppedByTheNext)
{
    ShowOneSignal(view);
    const std::vector<float> hold(flatSpectrum.size(), -60.0f);
    TarnHoldTraceRequest request = HoldRequest(view, hold);
    const TarnStatus status = TarnShowHoldTrace(&request);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    TarnSpectrumView *plot = Control()->SpectrumView();
    EXPECT_EQ(plot->HoldCount(), 1024);
    EXPECT_FALSE(plot->HoldLayer().isNull());

    // The same request is used again after each drop, so a count of 0 comes from ShowFFT or Clear
    // and not from a request gone bad.
    ShowOneSignal(view);
    EXPECT_EQ(plot->HoldCount(), 0) << "ShowFFT drops the hold trace of the spectrum before";
    ASSERT_EQ(TarnShowHoldTrace(&request).code, TARN_OK);
    Clear(view);
    EXPECT_EQ(plot->HoldCount(), 0) << "Clear drops it";

    ShowOneSignal(view);
    ASSERT_EQ(TarnShowHoldTrace(&request).code, TARN_OK);
    // Only the pointer changes and count stays 1024, so it is the null values that remove the
    // trace.
    request.values = nullptr;
    ASSERT_EQ(TarnShowHoldTrace(&request).code, TARN_OK);
    EXPECT_EQ(plot->HoldCount(), 0) << "NULL values remove it";
}

// A live spectrum keeps the frequency window shown and a level range the
// user changed; one left alone follows the levels; the signals and the hold
// trace are replaced; a spectrum of another count changes nothing.
TEST_F(ViewExports, LiveSpectrumKeepsWhatTheUserShows)
{
    ShowOneSignal(view);
    TarnSpectrumControl *control = Control();
    SetShowRangeX(view, 500000, 700000);
    // By the margins of ShowFFT, -40 gives a full range of -40 - 35 = -75 to -40 + 50 = 10, and a
    // shown range of -40 - 25 = -65 to -40 + 35 = -5.
    const std::vector<float> louder(flatSpectrum.size(), -40.0f), hold(flatSpectrum.size(), -30.0f);
    const TarnSignalRecord two[] = {{15000.0, 10000.0, 20.0}, {90000.0, 10000.0, 10.0}};
    TarnLiveSpectrumRequest request{};
    request.size = sizeof request;
    request.view = view;
    request.levels = louder.data();
    request.count = int32_t(louder.size());
    request.records = two;
    request.recordCount = 2;
    request.hold = hold.data();
    ASSERT_EQ(TarnUpdateLiveSpectrum(&request).code, TARN_OK);
    ExpectRange(Shown(control->AxisDataX()), 500000, 700000, "the frequency window stays");
    ExpectRange(Full(control->AxisDataY()), -75, 10, "the level range follows the louder spectrum");
    ExpectRange(Shown(control->AxisDataY()), -65, -5, "shown as ShowFFT shows it");
    EXPECT_EQ(control->SignalResults()->RecordCount(), 2);
    EXPECT_EQ(control->SpectrumView()->HoldCount(), 1024);

    control->AxisDataY()->SetShowRange(-60.0, -20.0);  // the user zooms the levels
    // Going back to -80 dB would move an automatic range far from [-60, -20], so finding those
    // bounds afterwards shows that the user's zoom was respected.
    request.levels = flatSpectrum.data();
    request.hold = nullptr;
    // The records pointer still leads to two entries. The count alone decides, so 0 removes the
    // signals.
    request.recordCount = 0;
    ASSERT_EQ(TarnUpdateLiveSpectrum(&request).code, TARN_OK);
    ExpectRange(Shown(control->AxisDataY()), -60, -20, "a zoomed level range stays");
    EXPECT_EQ(control->SignalResults()->RecordCount(), 0);
    EXPECT_EQ(control->SpectrumView()->HoldCount(), 0) << "NULL hold: none";

    // One value short is enough for a refusal, since the frequency axis and the hold trace are
    // tied to the count of the shown spectrum.
    const std::vector<float> shorter(flatSpectrum.size() - 1, -40.0f);
    request.levels = shorter.data();
    request.count = int32_t(shorter.size());
    const TarnStatus status = TarnUpdateLiveSpectrum(&request);
    EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_NE(std::string(status.message).find("1023 values, the shown one 1024"), std::string::npos) << status.message;
    ExpectRange(Shown(control->AxisDataY()), -60, -20, "a refused update changes nothing");
    request.size = sizeof request - 1;
    EXPECT_EQ(TarnUpdateLiveSpectrum(&request).code, TARN_ERROR_INVALID_ARGUMENT);
}

TEST_F(ViewExports, BadHoldTraceRequestsChangeNothing)
{
    ShowOneSignal(view);
    const std::vector<float> hold(flatSpectrum.size(), -60.0f);
    const std::vector<float> shorter(flatSpectrum.size() - 1, -60.0f);
    // Created and destroyed at once, which gives an address that really was a handle, a harder
    // case than an arbitrary pointer.
    TarnView *dead = CreateView(0, 50, 50);
    DestoryView(dead);
    // The message is matched as a part of the text, so the wording around it may change, but the
    // stated reason must remain.
    struct Case {
        const char *what;
        TarnHoldTraceRequest request;
        const char *message;
    };
    TarnHoldTraceRequest small = HoldRequest(view, hold);
    small.size = sizeof small - 1;
    TarnHoldTraceRequest negative = HoldRequest(view, hold);
    negative.count = -1;
    const Case cases[] = {
        {"short size", small, "sizeof(TarnHoldTraceRequest)"},
        {"dead handle", HoldRequest(dead, hold), "not a live view"},
        {"other count", HoldRequest(view, shorter), "1023 values, the shown spectrum 1024"},
        {"negative count", negative, "negative count"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TarnStatus status = TarnShowHoldTrace(&c.request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(std::string(status.message).find(c.message), std::string::npos) << status.message;
        // No trace has been shown in this test, so a request that was taken in spite of its error
        // would raise the count from 0.
        EXPECT_EQ(Control()->SpectrumView()->HoldCount(), 0);
    }
    EXPECT_EQ(TarnShowHoldTrace(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);

    TarnStatus elsewhere{};
    // This request is valid in every field, which leaves the calling thread as the only reason for
    // the refusal. The join comes before the status is read, so the two threads do not race for
    // it.
    const TarnHoldTraceRequest request = HoldRequest(view, hold);
    std::thread caller([&] { elsewhere = TarnShowHoldTrace(&request); });
    caller.join();
    EXPECT_EQ(elsewhere.code, TARN_ERROR_UNSUPPORTED);
    EXPECT_EQ(Control()->SpectrumView()->HoldCount(), 0);
}

// ---- view state ----

TEST_F(ViewExports, ViewStateGivesTheShownSpectrumAndRangesBackToSetShowRangeX)
{
    TarnViewStateRequest state{};
    state.size = sizeof state;
    state.view = view;
    ASSERT_EQ(TarnGetViewState(&state).code, TARN_OK);
    EXPECT_EQ(state.count, 0) << "nothing shown yet";

    ShowOneSignal(view);
    SetShowRangeX(view, 250000.0, 750000.0);
    // Set on the axis directly, as a user's zoom would do it, because the calls used here offer
    // only a setter for the frequency range.
    Control()->AxisDataY()->SetShowRange(-100.0, -40.0);
    const TarnStatus status = TarnGetViewState(&state);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    EXPECT_EQ(state.count, 1024);
    EXPECT_EQ(state.frequencyLow, 250000.0);
    EXPECT_EQ(state.frequencyHigh, 750000.0);
    EXPECT_EQ(state.levelLow, -100.0);
    EXPECT_EQ(state.levelHigh, -40.0);
    // A new spectrum of the band shows it whole; the range read before restores the zoom.
    const std::vector<float> finer(2048, -83.0f);
    ShowFFT(view, finer.data(), 2048, true, 2000000, startFrequency, nullptr, 0);
    SetShowRangeX(view, state.frequencyLow, state.frequencyHigh);
    ExpectRange(Shown(Control()->AxisDataX()), 250000.0, 750000.0, "restored frequencies");
    ASSERT_EQ(TarnGetViewState(&state).code, TARN_OK);
    EXPECT_EQ(state.count, 2048);

    TarnView *dead = CreateView(0, 50, 50);
    DestoryView(dead);
    // Both start as copies of a request that has just succeeded and differ from it in one field,
    // so each refusal has a single cause.
    TarnViewStateRequest small = state;
    small.size = sizeof small - 1;
    TarnViewStateRequest gone = state;
    gone.view = dead;
    EXPECT_EQ(TarnGetViewState(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TarnGetViewState(&small).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TarnGetViewState(&gone).code, TARN_ERROR_INVALID_ARGUMENT);
    TarnStatus elsewhere{};
    std::thread caller([&] { elsewhere = TarnGetViewState(&state); });
    caller.join();
    EXPECT_EQ(elsewhere.code, TARN_ERROR_UNSUPPORTED);
}

// ---- threads ----

TEST_F(ViewExports, CallsFromAnotherThreadDoNothing)
{
    ShowOneSignal(view);
    RegisterSelectIndexChanged(view, OnSelectA);
    // Starts as a non-null value that is never dereferenced. Finding null afterwards proves that
    // CreateView returned it and that the variable was not simply left alone.
    TarnView *created = reinterpret_cast<TarnView *>(1);
    // Each call would leave a trace that is checked after the join: an empty spectrum, a reset or
    // zoomed frequency range, another size, a replaced callback, a recorded selection or a missing
    // view.
    std::thread caller([&] {
        created = CreateView(0, 100, 100);
        ShowFFT(view, nullptr, 0, false, 0, 0, nullptr, 0);
        Clear(view);
        ResizeView(view, 10, 10);
        SetShowRangeX(view, 1, 2);
        RegisterSelectIndexChanged(view, OnSelectB);
        SelectFrequence(view, 1000015000.0);
        DestoryView(view);
    });
    caller.join();
    EXPECT_EQ(created, nullptr) << "CreateView returns null off the views' thread";
    ASSERT_NE(Control(), nullptr) << "DestoryView did nothing";
    EXPECT_EQ(Control()->SpectrumView()->SpectrumCount(), 1024);
    ExpectRange(Shown(Control()->AxisDataX()), 0, 2000000, "frequency range");
    EXPECT_EQ(Host()->size(), QSize(400, 300));
    EXPECT_EQ(Control()->SelectIndexCallback(), &OnSelectA);
    EXPECT_TRUE(callsA.empty() && callsB.empty());
}

// ---- rendering: the view's pixels without a display ----

class RenderView : public ViewExports
{
protected:
    // Selects the signal, so the picture compared in the tests is that of a view with data and a
    // selection, not of an empty plot. No callback is registered, so callsA stays empty.
    void SetUp() override
    {
        ViewExports::SetUp();
        ASSERT_TRUE(folder.isValid());
        ShowOneSignal(view);
        SelectFrequence(view, 1000015000.0);
    }

    // What the widgets themselves paint: the reference for every rendering.
    QImage Grabbed() const
    {
        // Layout and similar requests may still be queued after a resize. Delivering them first
        // makes the grab show the finished state. RGBA8888 fixes the byte order, so the pixels can
        // be compared with the library's buffer byte by byte.
        QCoreApplication::sendPostedEvents();
        return Host()->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    }

    TarnRenderRequest Request() const
    {
        // Scale stays 0 here, and the picture then has the view's own size, as the 321 x 203 test
        // shows. With no path and no buffer set, a test must add at least one destination.
        TarnRenderRequest request;
        std::memset(&request, 0, sizeof request);
        request.size = sizeof request;
        request.view = view;
        return request;
    }

    // Returns a string by value, while the request keeps only a char pointer. Callers therefore
    // hold the result in a local variable until the render call is over.
    std::string Path(const char *name) const { return QFile::encodeName(folder.filePath(name)).toStdString(); }

    QTemporaryDir folder;
};

TEST_F(RenderView, RgbaBufferHoldsTheWidgetsPixels)
{
    ResizeView(view, 321, 203); // odd sizes: rows are packed, no padding
    const QImage expected = Grabbed();
    ASSERT_EQ(expected.size(), QSize(321, 203));
    // 321 * 203 * 4 = 260652 bytes. The 16 extra ones keep their fill value unless the library
    // writes too far; rgbaSize includes them, so this also covers a buffer larger than needed.
    const std::size_t bytes = std::size_t(321) * 203 * 4;
    std::vector<uint8_t> buffer(bytes + 16, 0xa5);
    TarnRenderRequest request = Request();
    request.rgba = buffer.data();
    request.rgbaSize = buffer.size();
    const TarnStatus status = TarnRenderView(&request);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    EXPECT_STREQ(status.message, "");
    EXPECT_EQ(request.width, 321);
    EXPECT_EQ(request.height, 203);
    // Compares row by row through constScanLine, so the image's own row stride does not matter,
    // and counts differing rows to give one message and not hundreds.
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        differing += std::memcmp(buffer.data() + std::size_t(y) * 321 * 4, expected.constScanLine(y), 321 * 4) != 0;
    EXPECT_EQ(differing, 0) << "rows that differ from the widget's own grab";
    EXPECT_EQ(buffer[bytes], 0xa5) << "nothing is written beyond the image";
    EXPECT_EQ(buffer[3], 0xff) << "the view is opaque";
}

TEST_F(RenderView, PngFileHoldsTheWidgetsPixels)
{
    const std::string png = Path("view.png");
    // A file with other content is already there, so the test covers replacing it and not just
    // creating it.
    QFile old(QString::fromStdString(png));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    std::vector<uint8_t> buffer(std::size_t(400) * 300 * 4);
    TarnRenderRequest request = Request();
    request.pngPath = png.c_str();
    request.rgba = buffer.data(); // both at once
    request.rgbaSize = buffer.size();
    const TarnStatus status = TarnRenderView(&request);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    const QImage written(QString::fromStdString(png), "png");
    ASSERT_FALSE(written.isNull()) << "the file is replaced by a readable PNG";
    const QImage expected = Grabbed();
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGBA8888), expected);
    // The whole image can be compared at once: a row is 400 * 4 = 1600 bytes, which QImage stores
    // without padding.
    EXPECT_EQ(std::memcmp(buffer.data(), expected.constBits(), buffer.size()), 0);
}

TEST_F(RenderView, BadRequestsAreRefusedWithoutWriting)
{
    const std::string png = Path("never.png");
    // One byte less than the 480000 the picture needs, filled with a pattern to reveal a write
    // before the refusal.
    std::vector<uint8_t> small(std::size_t(400) * 300 * 4 - 1, 0x5a);
    int notAView = 0;
    auto *bogus = reinterpret_cast<TarnView *>(&notAView);
    // The last case is the only one to reach the view, so it reports the width of 400 a caller
    // needs to size the buffer. It also names a file, which must not appear: a bad buffer refuses
    // the whole request.
    struct BadCase {
        const char *what;
        uint32_t size;
        int handle;       // 0: the view, 1: a bogus pointer, 2: NULL
        bool png;
        bool smallBuffer;
        int32_t width;    // reported: 0 where the view is not reached
    };
    const uint32_t full = sizeof(TarnRenderRequest);
    const BadCase cases[] = {
        {"size 0", 0, 0, true, false, 0},
        {"size short of the last field", full - 1, 0, true, false, 0},
        {"not a handle", full, 1, true, false, 0},
        {"NULL handle", full, 2, true, false, 0},
        {"no destination", full, 0, false, false, 0},
        {"buffer a byte short", full, 0, true, true, 400},
    };
    for (const BadCase &c : cases) {
        TarnRenderRequest request = Request();
        request.size = c.size;
        request.view = c.handle == 0 ? view : c.handle == 1 ? bogus : nullptr;
        request.pngPath = c.png ? png.c_str() : nullptr;
        if (c.smallBuffer) {
            request.rgba = small.data();
            request.rgbaSize = small.size();
        }
        const TarnStatus status = TarnRenderView(&request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT) << c.what;
        EXPECT_STRNE(status.message, "") << c.what;
        EXPECT_EQ(request.width, c.width) << c.what;
    }
    EXPECT_EQ(TarnRenderView(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(png))) << "no request wrote the file";
    EXPECT_EQ(small.front(), 0x5a);
    EXPECT_EQ(small.back(), 0x5a);
    EXPECT_EQ(notAView, 0);
}

TEST_F(RenderView, ViewOfNoPixelsIsRefused)
{
    ResizeView(view, 0, 0);
    const std::string png = Path("empty.png");
    uint8_t untouched = 0x5a;
    TarnRenderRequest request = Request();
    request.pngPath = png.c_str();
    request.rgba = &untouched;
    request.rgbaSize = 1;
    // Starts from -1, so the zeros checked below must have been written by the call itself.
    request.width = request.height = -1;
    const TarnStatus status = TarnRenderView(&request);
    EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_STRNE(status.message, "");
    EXPECT_EQ(request.width, 0);
    EXPECT_EQ(request.height, 0);
    EXPECT_EQ(untouched, 0x5a);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(png)));
}

// Refused before the picture is drawn: drawn, a picture over 2 GiB took the
// painter beyond what it addresses. Both are just beyond 16384 x 16384.
TEST_F(RenderView, PicturesBeyondTheLimitAreRefusedBeforeDrawing)
{
    const std::string png = Path("huge.png");
    uint8_t untouched = 0x5a;
    // 4097 * 4 = 16388, and 16388 * 16384 = 268500992 pixels, 65536 over the limit. The second
    // case swaps the sides, so a check of width or height alone would not pass both.
    const struct {
        int width, height;
        const char *picture;
    } cases[] = {
        {4097, 4096, "a picture of 16388 x 16384 pixels (the view's 4097 x 4096 at scale 4)"},
        {4096, 4097, "a picture of 16384 x 16388 pixels (the view's 4096 x 4097 at scale 4)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        ResizeView(view, c.width, c.height);
        TarnRenderRequest request = Request();
        request.scale = 4.0;
        request.pngPath = png.c_str();
        request.rgba = &untouched; // drawn, the picture would overrun it
        // The largest possible size claims room for any picture, so the refusal cannot come from
        // the buffer check and must come from the pixel limit.
        request.rgbaSize = UINT64_MAX;
        const TarnStatus status = TarnRenderView(&request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(std::string(status.message),
                  std::string(c.picture) + " is more than TARN_MAX_RENDER_PIXELS (268435456)");
        EXPECT_EQ(request.width, 0);
        EXPECT_EQ(request.height, 0);
    }
    EXPECT_EQ(untouched, 0x5a);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(png)));
}

TEST_F(RenderView, UnwritableFileIsAnIoErrorNamingIt)
{
    // The folder is not created anywhere, so the file cannot be opened.
    const std::string png = Path("missing-folder/view.png");
    TarnRenderRequest request = Request();
    request.pngPath = png.c_str();
    const TarnStatus status = TarnRenderView(&request);
    EXPECT_EQ(status.code, TARN_ERROR_IO);
    // rfind with position 0 tests only whether the message starts this way. The reason that
    // follows the path is left open, as its wording may vary with the system.
    EXPECT_EQ(std::string(status.message).rfind("cannot write " + png + ": ", 0), 0u) << status.message;
}

TEST_F(RenderView, OtherThreadsAreRefused)
{
    const std::string png = Path("thread.png");
    TarnStatus status{};
    std::thread caller([&] {
        // A complete request with a destination, so nothing but the thread can be the cause of the
        // refusal.
        TarnRenderRequest request = Request();
        request.pngPath = png.c_str();
        status = TarnRenderView(&request);
    });
    caller.join();
    EXPECT_EQ(status.code, TARN_ERROR_UNSUPPORTED);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(png)));
}

} // namespace

namespace {

// ---- TarnSetViewOptions: the extension mode, and the requests it refuses ----

TarnViewOptionsRequest OptionsRequest(TarnView *view, uint32_t flags, double start = 0.0)
{
    // The braces zero all other fields, including plotRightInset, which the call fills in for the
    // caller.
    TarnViewOptionsRequest request{};
    request.size = sizeof request;
    request.flags = flags;
    request.view = view;
    request.startFrequency = start;
    return request;
}

TEST_F(ViewExports, ViewOptionsTurnTheExtensionOnAndOff)
{
    ShowOneSignal(view);
    // A start below zero cannot be given through ShowFFT, whose start frequency is unsigned. Once
    // the options are off, the axis origin falls back to that start frequency, 1 GHz here.
    TarnViewOptionsRequest on = OptionsRequest(view, TARN_VIEW_EXTENDED | TARN_VIEW_SIGNED_START, -24000.0);
    ASSERT_EQ(TarnSetViewOptions(&on).code, TARN_OK);
    EXPECT_TRUE(Control()->IsExtended());
    EXPECT_EQ(Control()->BottomAxis()->Origin(), -24000.0);
    // In the 400 pixel layout the plot ends at 6 + 346 = 352, which leaves 400 - 352 = 48 to its
    // right.
    EXPECT_EQ(on.plotRightInset, 48);
    TarnViewOptionsRequest off = OptionsRequest(view, 0);
    ASSERT_EQ(TarnSetViewOptions(&off).code, TARN_OK);
    EXPECT_FALSE(Control()->IsExtended());
    EXPECT_EQ(Control()->BottomAxis()->Origin(), static_cast<double>(Control()->BottomAxis()->StartFrequency()));

    TarnView *dead = CreateView(0, 50, 50);
    DestoryView(dead);
    TarnViewOptionsRequest small = OptionsRequest(view, TARN_VIEW_EXTENDED);
    small.size = sizeof small - 1;
    // The unknown bit and the NaN come together with valid flags, so the bad part must be noticed
    // even when the rest of the request would be accepted.
    struct Case {
        const char *what;
        TarnViewOptionsRequest request;
        const char *message;
    };
    const Case cases[] = {
        {"short size", small, "sizeof(TarnViewOptionsRequest)"},
        {"dead handle", OptionsRequest(dead, TARN_VIEW_EXTENDED), "not a live view"},
        {"unknown flag", OptionsRequest(view, TARN_VIEW_EXTENDED | 0x80u), "no TARN_VIEW_... flag"},
        {"signed alone", OptionsRequest(view, TARN_VIEW_SIGNED_START, 1.0), "needs TARN_VIEW_EXTENDED"},
        {"NaN start", OptionsRequest(view, TARN_VIEW_EXTENDED | TARN_VIEW_SIGNED_START, std::nan("")),
         "not finite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const, while the call takes a pointer it can write results through, so
        // each one is copied first.
        TarnViewOptionsRequest request = c.request;
        const TarnStatus status = TarnSetViewOptions(&request);
        EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
        EXPECT_NE(std::string(status.message).find(c.message), std::string::npos) << status.message;
        // The extension was switched off above, and four of the five requests ask for it. One that
        // was applied before being refused would show here.
        EXPECT_FALSE(Control()->IsExtended());
    }
    EXPECT_EQ(TarnSetViewOptions(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

} // namespace
