// The tile cache behind the spectrogram plot: tiles computed in the
// background arrive on the GUI thread, coarse ones stand in for finer ones,
// memory stays under its cap, stale and failed answers are dropped, and a
// view destroyed with tiles in flight runs nothing afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>

#include "tests/view/TarnSpectrogramTestSupport.h"
#include "view/TarnAxisData.h"
#include "view/TarnSpectrogramMatrixSource.h"
#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnSpectrogramView.h"

using TarnSpectrogramTest::Matrix;
using TarnSpectrogramTest::Settle;

namespace {

// A matrix whose computations wait for Open() (or their cancellation), and
// which counts them. Shared by the view's pool threads and the test.
class GatedSource : public TarnSpectrogramSource
{
public:
    GatedSource(std::shared_ptr<TarnSpectrogramSource> inner, bool failing = false) : inner(std::move(inner)), failing(failing) {}

    double Duration() const override { return inner->Duration(); }
    qint64 RowCount() const override { return inner->RowCount(); }
    qint64 BinCount() const override { return inner->BinCount(); }
    double Span() const override { return inner->Span(); }
    bool Compute(const TarnSpectrogramRequest &r, float *levels, const std::atomic<bool> &cancelled) const override
    {
        ++started;
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!open && !cancelled.load())
                wake.wait_for(lock, std::chrono::milliseconds(1));
        }
        if (cancelled.load())
            ++sawCancel;
        const bool ok = !failing && inner->Compute(r, levels, cancelled);
        ++finished;
        return ok;
    }

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        wake.notify_all();
    }

    mutable std::atomic<int> started{0};
    mutable std::atomic<int> finished{0};
    mutable std::atomic<int> sawCancel{0};

private:
    std::shared_ptr<TarnSpectrogramSource> inner;
    bool failing;
    mutable std::mutex mutex;
    mutable std::condition_variable wake;
    bool open = false;
};

std::shared_ptr<TarnSpectrogramSource> Ramp(int rows, int bins)
{
    std::vector<float> v(static_cast<size_t>(rows) * static_cast<size_t>(bins));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < bins; ++c)
            v[static_cast<size_t>(r) * bins + c] = static_cast<float>(-100 + (r + c) % 64);
    return Matrix(v, rows, bins, 10.0, 1e6);
}

// A plot without the control: its own two models over the source's ranges.
struct Plot
{
    explicit Plot(std::shared_ptr<const TarnSpectrogramSource> source, int w = 256, int h = 256)
    {
        view = std::make_unique<TarnSpectrogramView>(nullptr);
        frequency.SetRange(0.0, source->Span());
        time.SetRange(0.0, source->Duration() * 1e6);
        view->SetFrequencyAxisData(&frequency);
        view->SetTimeAxisData(&time);
        view->resize(w, h);
        view->SetLevelRange(-100, -36);
        view->SetSource(std::move(source));
    }
    // Shows the middle 1 / zoom of both ranges.
    void Zoom(double zoom)
    {
        const double fm = frequency.RangeMax() / 2, tm = time.RangeMax() / 2;
        frequency.SetShowRange(fm - fm / zoom, fm + fm / zoom);
        time.SetShowRange(tm - tm / zoom, tm + tm / zoom);
    }
    TarnSpectrogramTileCache *cache() const { return view->Cache(); }

    TarnAxisData frequency{nullptr};
    TarnAxisData time{nullptr};
    std::unique_ptr<TarnSpectrogramView> view;
};

void Drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(SpectrogramCache, CoarseTilesStandInUntilTheFinerOnesArrive)
{
    auto gated = std::make_shared<GatedSource>(Ramp(4096, 4096));
    Plot plot(gated);
    QSignalSpy arrivals(plot.cache(), SIGNAL(sig_TileArrived()));
    plot.view->RebuildFrame();
    EXPECT_EQ(plot.cache()->PendingCount(), 1) << "a 256-pixel plot of everything needs the overview alone";
    EXPECT_EQ(plot.view->FrameLayer().pixel(128, 128) & 0xffffffu, 0u) << "nothing to show yet";
    gated->Open();
    Settle(*plot.view);
    EXPECT_EQ(arrivals.count(), 1);
    const QRgb overview = plot.view->FrameLayer().pixel(128, 128);
    EXPECT_NE(overview & 0xffffffu, 0u);

    // Zoomed in 4 times: 2 x 2 tiles of level 2 (or 3 where the middle falls on an edge).
    plot.Zoom(4);
    plot.view->RebuildFrame();
    const int asked = plot.cache()->PendingCount();
    EXPECT_GE(asked, 4);
    EXPECT_NE(plot.view->FrameLayer().pixel(10, 10) & 0xffffffu, 0u) << "the overview's part stands in";
    plot.cache()->WaitForDone();
    Drain();
    EXPECT_EQ(plot.cache()->PendingCount(), 0);
    EXPECT_EQ(arrivals.count(), 1 + asked);
    EXPECT_EQ(plot.cache()->TileCount(), 1 + asked);
}

TEST(SpectrogramCache, StaysUnderItsMemoryCapAndReportsIt)
{
    Plot plot(Ramp(4096, 4096));
    const qint64 tileBytes = qint64(256) * 256 * 8;
    EXPECT_EQ(plot.cache()->CapBytes(), TarnSpectrogramTileCache::kDefaultCapBytes);
    plot.cache()->SetCapBytes(6 * tileBytes);
    for (const double zoom : {1.0, 2.0, 4.0, 8.0, 3.0, 16.0}) {
        plot.Zoom(zoom);
        Settle(*plot.view);
        EXPECT_LE(plot.cache()->MemoryBytes(), plot.cache()->CapBytes()) << "zoom " << zoom;
        EXPECT_EQ(plot.cache()->MemoryBytes(), plot.cache()->TileCount() * tileBytes);
        EXPECT_NE(plot.view->FrameLayer().pixel(128, 128) & 0xffffffu, 0u) << "something is shown at zoom " << zoom;
    }
    // Lowering the cap evicts at once; even a cap below one tile keeps one.
    plot.cache()->SetCapBytes(2 * tileBytes);
    EXPECT_LE(plot.cache()->TileCount(), 2);
    plot.cache()->SetCapBytes(0);
    plot.Zoom(1);
    Settle(*plot.view);
    EXPECT_LE(plot.cache()->TileCount(), 1);
}

TEST(SpectrogramCache, DropsAnswersOfAnOldSourceAndFailedComputations)
{
    auto old = std::make_shared<GatedSource>(Ramp(512, 512));
    Plot plot(old);
    plot.view->RebuildFrame();
    ASSERT_EQ(plot.cache()->PendingCount(), 1);
    // Running and blocked in the source, not just queued.
    for (int i = 0; i < 2000 && old->started.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(old->started.load(), 1);
    auto failing = std::make_shared<GatedSource>(Ramp(512, 512), true);
    plot.view->SetSource(failing);
    EXPECT_EQ(plot.cache()->PendingCount(), 0) << "the old source's tile is cancelled";
    old->Open();
    failing->Open();
    Settle(*plot.view);
    EXPECT_EQ(old->sawCancel.load(), 1);
    EXPECT_EQ(plot.cache()->TileCount(), 0) << "neither the stale nor the failed tile is kept";
    EXPECT_EQ(plot.cache()->PendingCount(), 0);
    EXPECT_EQ(failing->started.load(), 1) << "a failed tile is not asked for again";
}

// 2^40 rows of 2^30 bins over 10^6 s and 1 GHz, computed from a formula: a
// level of -100 dB in even milliseconds, -50 dB in odd ones.
class HugeSource : public TarnSpectrogramSource
{
public:
    double Duration() const override { return 1e6; }
    qint64 RowCount() const override { return qint64(1) << 40; }
    qint64 BinCount() const override { return qint64(1) << 30; }
    double Span() const override { return 1e9; }
    bool Compute(const TarnSpectrogramRequest &r, float *levels, const std::atomic<bool> &) const override
    {
        for (int row = 0; row < r.rows; ++row) {
            const double t = r.startTime + (row + 0.5) * (r.endTime - r.startTime) / r.rows;
            for (int c = 0; c < r.columns; ++c)
                levels[static_cast<size_t>(row) * r.columns + c] = Level(t);
        }
        return true;
    }
    static float Level(double seconds) { return std::fmod(std::floor(seconds * 1000.0), 2.0) == 0.0 ? -100.0f : -50.0f; }
};

TEST(SpectrogramCache, DeepZoomsIntoAHugeSourceDrawTheirCells)
{
    Plot plot(std::make_shared<HugeSource>());
    plot.view->SetLevelRange(-100, -50);
    // 4 ms around 123456.7890 s and 1 kHz around 500 MHz: tiles of level 30 and more.
    plot.time.SetShowRange(123456.7870e6, 123456.7910e6);
    plot.frequency.SetShowRange(5e8 - 500, 5e8 + 500);
    Settle(*plot.view);
    const QImage &frame = plot.view->FrameLayer();
    for (const int y : {10, 70, 130, 190, 250}) {
        const TarnSpectrogramView::Readout r = plot.view->ReadoutAt(QPointF(128, y));
        ASSERT_TRUE(r.inside);
        EXPECT_EQ(r.level, HugeSource::Level(r.seconds)) << "y = " << y << ", t = " << r.seconds;
        const QRgb expected = r.level < -75 ? qRgb(0x44, 0x01, 0x54) : qRgb(0xfd, 0xe7, 0x25);
        EXPECT_EQ(frame.pixel(128, y) & 0xffffffu, expected & 0xffffffu) << "y = " << y;
    }
}

TEST(SpectrogramCache, ADestroyedViewRunsNothingAfterwards)
{
    // Many tiles in flight: a zoomed view of a large source, none finished.
    auto gated = std::make_shared<GatedSource>(Ramp(8192, 8192));
    {
        Plot plot(gated, 1024, 1024);
        plot.Zoom(8);
        plot.view->RebuildFrame();
        EXPECT_GT(plot.cache()->PendingCount(), 4);
        // Let some computations start and block in the source.
        for (int i = 0; i < 200 && gated->started.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(gated->started.load(), 0);
    }
    // The destructor cancelled and waited: every started computation ended,
    // and the queued ones never start.
    const int started = gated->started.load();
    EXPECT_EQ(gated->finished.load(), started);
    EXPECT_EQ(gated->sawCancel.load(), started);
    gated->Open();
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gated->started.load(), started);

    // Answers already posted but not yet delivered die with the view.
    auto source = Ramp(512, 512);
    {
        Plot plot(source);
        plot.view->RebuildFrame();
        plot.cache()->WaitForDone();
        EXPECT_EQ(plot.cache()->PendingCount(), 1) << "computed, its answer still queued";
    }
    Drain();
    EXPECT_EQ(source.use_count(), 1) << "no task keeps the source";
}

} // namespace
