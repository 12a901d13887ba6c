// The spectrogram views of the C interface on the off-screen platform: rows
// computed from a recording where its tone is, a matrix, linking with a
// spectrum view, rendering at a scale, dead handles, the thread rule and a
// view destroyed while its rows are being computed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/TarnSpectrogramRegistry.h"
#include "dsp/input/TarnSampleFormat.h"
#include "tarnscope.h"
#include "tests/api/TarnSpectrumTesting.h"
#include "view/TarnAxisData.h"
#include "view/TarnSpectrogramControl.h"
#include "view/TarnSpectrogramTileCache.h"
#include "view/TarnSpectrogramView.h"

namespace {

// At 1 MHz one sample lasts one microsecond, so sample counts and axis times in microseconds are
// the same number. Complex samples at this rate cover -500 kHz to +500 kHz, and the plot's columns
// are addressed by their offset from the lower end.
constexpr double kRate = 1.0e6;

// Zeroing first leaves the fields a test does not set, such as spectrumView, null or 0, and size
// tells the library which struct it was given. The helper serves for create, resize, link and
// destroy requests alike.
TarnSpectrogramViewRequest ViewRequest(TarnView *view, int width = 400, int height = 300)
{
    TarnSpectrogramViewRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.view = view;
    request.width = width;
    request.height = height;
    return request;
}

// The request goes in with a null view and the call writes the new handle back into it. The check
// is an EXPECT because a gtest ASSERT returns without a value and cannot stand in a function that
// returns one. Each view made here has to go through Destroy before the test ends, or TearDown
// reports it.
TarnView *Create(int width = 400, int height = 300)
{
    TarnSpectrogramViewRequest request = ViewRequest(nullptr, width, height);
    const TarnStatus status = TarnCreateSpectrogramView(&request);
    EXPECT_EQ(status.code, TARN_OK) << status.message;
    return request.view;
}

// The status is returned unchecked because tests expect success for a live view and a refusal for
// a dead one. The default size in the request need not match the view's: views of 500 x 400 are
// destroyed through it as well.
TarnStatus Destroy(TarnView *view)
{
    const TarnSpectrogramViewRequest request = ViewRequest(view);
    return TarnDestroySpectrogramView(&request);
}

// Looks behind the C handle at the widget, which the tests read for axis, plot and cache state.
// The pointer is borrowed and dangles once the view is destroyed.
TarnSpectrogramControl *Control(TarnView *view)
{
    return TarnSpectrogramRegistry::Find(view);
}

// A cf32_le recording of 2 s: noise, and a tone at +250 kHz in the second second only.
std::vector<std::uint8_t> ToneLater()
{
    const std::size_t samples = static_cast<std::size_t>(2 * kRate);
    // Real and imaginary parts alternate, so sample i sits at 2i and 2i + 1, and 2,000,000 samples
    // need 4,000,000 values.
    std::vector<double> values(2 * samples);
    // A fixed seed gives the same noise on each run, so the level thresholds meet the same data.
    // The generator relies on unsigned 32-bit arithmetic wrapping around.
    std::uint32_t x = 9;
    for (std::size_t i = 0; i < samples; ++i) {
        x = x * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1, so the
        // noise stays within 0.0005 of zero, a thousandth of the tone's amplitude of 0.5.
        const double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1e-3;
        const double on = i >= samples / 2 ? 0.5 : 0.0;
        // A quarter of a turn per sample at this rate. With the cosine in the real part and the
        // sine in the imaginary part the phase turns forwards, which puts the tone at +250 kHz and
        // not at its mirror image.
        const double phase = 2.0 * M_PI * 250e3 * static_cast<double>(i) / kRate;
        values[2 * i] = on * std::cos(phase) + noise;
        values[2 * i + 1] = on * std::sin(phase) - noise;
    }
    return TarnSpectrumTesting::Encode(values, TarnSampleFormat::Parse("cf32_le"));
}

// The request borrows the characters of path, so the string must outlive it and stay unchanged; a
// temporary would leave fileName dangling. A power of 10 means frames of 1024 samples, and with
// hop left at 0 and a frameCount of -1 the file is cut into as many whole frames as it holds.
TarnSpectrogramRowsRequest Recording(const std::string &path)
{
    TarnSpectrogramRowsRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.fileName = path.c_str();
    request.datatype = "cf32_le";
    request.power = 10;
    request.frameCount = -1;
    return request;
}

// A scale of 0 renders at the view's own size. The width and height are copied out even when the
// call fails, so a test can check what a refusal leaves there.
TarnStatus Render(TarnView *view, std::vector<std::uint8_t> &rgba, int &width, int &height, double scale = 0.0)
{
    TarnRenderRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.view = view;
    // Room for 1600 x 1200 pixels of four bytes, 7,680,000 in total; the largest picture drawn
    // here, 1000 x 800, takes 3,200,000. Assigning zeros also clears the picture of an earlier
    // call.
    rgba.assign(std::size_t(4) * 1600 * 1200, 0);
    request.rgba = rgba.data();
    request.rgbaSize = rgba.size();
    request.scale = scale;
    const TarnStatus status = TarnRenderView(&request);
    width = request.width;
    height = request.height;
    return status;
}

// Each test runs in a fresh fixture with its own temporary directory. Views are counted against
// the number alive at the start, so one left by an earlier test is not blamed on this one. A test
// that stops at a failed ASSERT before its Destroy reports the leaked view too.
class SpectrogramViewExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        before = TarnSpectrogramRegistry::Count();
    }
    void TearDown() override { EXPECT_EQ(TarnSpectrogramRegistry::Count(), before) << "a view was left alive"; }
    std::string Write(const std::vector<std::uint8_t> &bytes)
    {
        // The counter keeps several recordings of one test from overwriting each other.
        const std::string path = dir.path().toStdString() + "/rec" + std::to_string(next++);
        EXPECT_TRUE(TarnSpectrumTesting::WriteBytes(path, bytes));
        return path;
    }
    // A feed of the recording's rows at kRate into view.
    static TarnSpectrogramFeed FeedOf(TarnView *view, const TarnSpectrogramRowsRequest &recording)
    {
        TarnSpectrogramFeed feed;
        std::memset(&feed, 0, sizeof feed);
        feed.size = sizeof feed;
        feed.view = view;
        // Only the address is stored, so the recording must still exist when the feed is passed
        // on; the tests keep it in a local beside the feed.
        feed.recording = &recording;
        feed.sampleRate = kRate;
        return feed;
    }
    QTemporaryDir dir;
    int before = 0, next = 0;
};

TEST_F(SpectrogramViewExports, RowsOfARecordingShowItsToneWhenItSounds)
{
    const std::string path = Write(ToneLater());
    TarnView *view = Create(500, 400);
    ASSERT_NE(view, nullptr);
    const TarnSpectrogramRowsRequest recording = Recording(path);
    TarnSpectrogramFeed feed = FeedOf(view, recording);
    feed.startFrequency = 100000000;
    TarnStatus status = TarnFeedSpectrogramView(&feed);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    TarnSpectrogramControl *control = Control(view);
    ASSERT_NE(control, nullptr);
    // 2,000,000 samples hold 1953 whole frames of 1024, which is 1,999,872 samples or
    // microseconds. The last 128 samples do not fill a frame and add no time.
    EXPECT_EQ(control->TimeAxisData()->RangeMax(), 1953.0 * 1024.0) << "the duration in microseconds: 1953 frames of 1024";

    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    status = Render(view, rgba, width, height);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 400);
    TarnSpectrogramView *plot = control->View();
    // 500 kHz + 250 kHz = 750 kHz from the left edge. The start frequency of 100 MHz does not
    // enter, because XOf takes offsets.
    const double tone = kRate / 2 + 250e3; // columns count from -rate/2
    // Goes from frequency and time to plot coordinates and back to a level, so it tests the
    // mapping along with the data. It comes after Render, which waits for the rows the readout
    // needs.
    const auto level = [&](double frequency, double seconds) {
        return plot->ReadoutAt(QPointF(plot->XOf(frequency), plot->YOf(seconds))).level;
    };
    EXPECT_GT(level(tone, 1.5), -20.0f) << "the tone sounds in the second second";
    EXPECT_LT(level(tone, 0.5), -60.0f) << "and not in the first";
    EXPECT_LT(level(tone - 200e3, 1.5), -60.0f) << "nor away from its frequency";

    // Twice the pixels at scale 2; scales out of range are refused.
    status = Render(view, rgba, width, height, 2.0);
    ASSERT_EQ(status.code, TARN_OK) << status.message;
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 800);
    EXPECT_EQ(Render(view, rgba, width, height, 0.5).code, TARN_ERROR_INVALID_ARGUMENT);
    // NaN compares false with both ends of a range, so it needs a refusal of its own and is not
    // covered by the 0.5 case.
    EXPECT_EQ(Render(view, rgba, width, height, NAN).code, TARN_ERROR_INVALID_ARGUMENT);

    // A refused feed leaves the view as it was.
    TarnSpectrogramRowsRequest bad = recording;
    // Frames of 2^30 samples, far longer than the 2,000,000 in the file. The copy keeps the good
    // file name, so the power alone is wrong.
    bad.power = 30;
    feed.recording = &bad;
    status = TarnFeedSpectrogramView(&feed);
    EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT) << status.message;
    EXPECT_EQ(control->TimeAxisData()->RangeMax(), 1953.0 * 1024.0);
    EXPECT_EQ(Destroy(view).code, TARN_OK);
}

// A picture beyond TARN_MAX_RENDER_PIXELS is refused before the rows it
// would wait for are asked for.
TEST_F(SpectrogramViewExports, PictureBeyondTheLimitIsRefusedBeforeItsRowsAreComputed)
{
    const std::string path = Write(ToneLater());
    // At scale 4 this becomes 16388 x 16384 = 268,500,992 pixels. A view of 4096 x 4096 would land
    // on the limit of 268,435,456 exactly, so this is the next width above it.
    TarnView *view = Create(4097, 4096);
    ASSERT_NE(view, nullptr);
    const TarnSpectrogramRowsRequest recording = Recording(path);
    TarnSpectrogramFeed feed = FeedOf(view, recording);
    ASSERT_EQ(TarnFeedSpectrogramView(&feed).code, TARN_OK);
    std::vector<std::uint8_t> rgba;
    // Starting from -1 shows that the zeros expected below were written by the call.
    int width = -1, height = -1;
    const TarnStatus status = Render(view, rgba, width, height, 4.0);
    EXPECT_EQ(status.code, TARN_ERROR_INVALID_ARGUMENT);
    // The buffer is far too small for this picture as well, so the code alone would not tell which
    // check refused it; the text does.
    EXPECT_EQ(std::string(status.message), "a picture of 16388 x 16384 pixels (the view's 4097 x 4096 at scale 4) "
                                           "is more than TARN_MAX_RENDER_PIXELS (268435456)");
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    const TarnSpectrogramTileCache *cache = Control(view)->View()->Cache();
    // Tiles held and tiles still being computed are added up, so a request counts whether or not
    // it has finished. Feeding the view alone asks for no rows.
    EXPECT_EQ(cache->TileCount() + cache->PendingCount(), 0) << "no rows were asked for";
    EXPECT_EQ(Destroy(view).code, TARN_OK);
}

// A recording silent (all zeros) in its middle second: the silence has no
// data and draws as the background, and the automatic level range is the
// noise's, not lifted by it.
TEST_F(SpectrogramViewExports, SilenceDrawsAsNoData)
{
    const std::size_t samples = static_cast<std::size_t>(3 * kRate);
    // Samples 1,000,000 to 1,999,999 keep these exact zeros, since the loop below writes only the
    // outer thirds.
    std::vector<double> values(2 * samples, 0.0);
    std::uint32_t x = 5;
    for (std::size_t i = 0; i < samples; ++i) {
        x = x * 1664525u + 1013904223u;
        if (i < samples / 3 || i >= 2 * samples / 3) {
            values[2 * i] = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1e-3;
            values[2 * i + 1] = (static_cast<double>(x & 0xffff) / 65536.0 - 0.5) * 1e-3;
        }
    }
    const std::string path = Write(TarnSpectrumTesting::Encode(values, TarnSampleFormat::Parse("cf32_le")));
    TarnView *view = Create(500, 400);
    ASSERT_NE(view, nullptr);
    const TarnSpectrogramRowsRequest recording = Recording(path);
    TarnSpectrogramFeed feed = FeedOf(view, recording);
    ASSERT_EQ(TarnFeedSpectrogramView(&feed).code, TARN_OK);
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_EQ(Render(view, rgba, width, height).code, TARN_OK);
    TarnSpectrogramView *plot = Control(view)->View();
    // The plot is a child of the rendered widget, so its position is added to reach picture
    // coordinates. That holds at scale 1, where one widget unit is one pixel. Rows are packed
    // without padding, and the three colour bytes are returned without alpha.
    const auto pixel = [&](double hz, double seconds) {
        const int px = plot->x() + static_cast<int>(plot->XOf(hz));
        const int py = plot->y() + static_cast<int>(plot->YOf(seconds));
        const std::size_t at = 4 * (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + px);
        return std::vector<std::uint8_t>(rgba.begin() + static_cast<std::ptrdiff_t>(at),
                                         rgba.begin() + static_cast<std::ptrdiff_t>(at + 3));
    };
    const std::vector<std::uint8_t> background = {0, 0, 0};
    for (const double hz : {0.2 * kRate, 0.5 * kRate, 0.8 * kRate}) {
        EXPECT_EQ(pixel(hz, 1.5), background) << hz << " Hz in the silence";
        EXPECT_NE(pixel(hz, 0.5), background) << hz << " Hz in the noise";
        // No data reads as NaN, which a comparison with a number could not detect.
        EXPECT_TRUE(std::isnan(plot->ReadoutAt(QPointF(plot->XOf(hz), plot->YOf(1.5))).level));
    }
    EXPECT_LT(plot->LevelHigh(), -40.0) << "the range of the noise, about -75 dB";
    EXPECT_EQ(Destroy(view).code, TARN_OK);
}

TEST_F(SpectrogramViewExports, MatrixLinkResizeAndDeadHandles)
{
    TarnView *view = Create();
    // The rows lie one after the other: the first is -100 throughout, the second -10.
    const std::vector<float> levels = {-100.0f, -100.0f, -10.0f, -10.0f}; // 2 rows of 2
    TarnSpectrogramFeed feed;
    std::memset(&feed, 0, sizeof feed);
    feed.size = sizeof feed;
    feed.view = view;
    feed.levels = levels.data();
    feed.rows = 2;
    feed.count = 2;
    feed.duration = 4.0;
    feed.span = 1000.0;
    ASSERT_EQ(TarnFeedSpectrogramView(&feed).code, TARN_OK);
    TarnSpectrogramControl *control = Control(view);
    EXPECT_EQ(control->FrequencyAxisData()->RangeMax(), 1000.0);
    feed.span = -1.0;
    EXPECT_EQ(TarnFeedSpectrogramView(&feed).code, TARN_ERROR_INVALID_ARGUMENT);

    TarnSpectrogramViewRequest resize = ViewRequest(view, 320, 240);
    ASSERT_EQ(TarnResizeSpectrogramView(&resize).code, TARN_OK);
    EXPECT_EQ(control->size(), QSize(320, 240));

    // Linked to a spectrum view: its range is the spectrogram's.
    TarnView *spectrum = CreateView(0, 400, 200);
    ASSERT_NE(spectrum, nullptr);
    const std::vector<float> trace(1024, -80.0f);
    ShowFFT(spectrum, trace.data(), 1024, true, 2000000, 0, nullptr, 0);
    TarnSpectrogramViewRequest link = ViewRequest(view);
    link.spectrumView = spectrum;
    ASSERT_EQ(TarnLinkSpectrogramView(&link).code, TARN_OK);
    SetShowRangeX(spectrum, 300000.0, 700000.0);
    // The axis is asked for again after linking, because the control then hands out a different
    // axis object than its own.
    EXPECT_EQ(control->FrequencyAxisData()->ShowMin(), 300000.0);
    EXPECT_EQ(control->FrequencyAxisData()->ShowMax(), 700000.0);
    link.spectrumView = view; // a spectrogram is no spectrum view
    EXPECT_EQ(TarnLinkSpectrogramView(&link).code, TARN_ERROR_INVALID_ARGUMENT);
    // The spectrum view goes first, while the link is still in place. The control must let go of
    // the shared axis here, or it would be left pointing into a destroyed view.
    DestoryView(spectrum);
    EXPECT_EQ(control->FrequencyAxisData(), control->OwnFrequencyAxisData()) << "back to its own range";

    ASSERT_EQ(Destroy(view).code, TARN_OK);
    // The dead handle, a spectrum handle and garbage change nothing.
    for (TarnView *dead : {view, spectrum, reinterpret_cast<TarnView *>(16)}) {
        EXPECT_EQ(Destroy(dead).code, TARN_ERROR_INVALID_ARGUMENT);
        resize.view = dead;
        EXPECT_EQ(TarnResizeSpectrogramView(&resize).code, TARN_ERROR_INVALID_ARGUMENT);
        feed.view = dead;
        EXPECT_EQ(TarnFeedSpectrogramView(&feed).code, TARN_ERROR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(TarnCreateSpectrogramView(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

// Marks: an annotation's box is drawn where its samples and edges fall, one
// with reversed edges or a start beyond the end is skipped, and the marks of
// a dead handle change nothing.
TEST_F(SpectrogramViewExports, MarksDrawBoxesWhereTheirSamplesAndEdgesFall)
{
    TarnView *view = Create(400, 300);
    // One level everywhere, so a pixel that differs between the plain and the marked picture was
    // changed by a mark.
    const std::vector<float> levels(16 * 16, -100.0f);
    TarnSpectrogramFeed feed;
    std::memset(&feed, 0, sizeof feed);
    feed.size = sizeof feed;
    feed.view = view;
    feed.levels = levels.data();
    feed.rows = 16;
    feed.count = 16;
    feed.duration = 4.0;
    feed.span = 1000.0;
    feed.startFrequency = 5000;
    ASSERT_EQ(TarnFeedSpectrogramView(&feed).code, TARN_OK);
    std::vector<std::uint8_t> plain, marked;
    int width = 0, height = 0;
    ASSERT_EQ(Render(view, plain, width, height).code, TARN_OK);

    TarnSpectrogramView *plot = Control(view)->View();
    // Takes the picture as an argument so that one position can be compared before and after
    // marking. Frequencies are offsets from the start here, whereas the marks give absolute ones:
    // 5250 Hz in a mark is 250 Hz here.
    const auto pixel = [&](const std::vector<std::uint8_t> &rgba, double hz, double seconds) {
        const int x = plot->x() + static_cast<int>(plot->XOf(hz));
        const int y = plot->y() + static_cast<int>(plot->YOf(seconds));
        const std::size_t at = 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x);
        return std::vector<std::uint8_t>(rgba.begin() + static_cast<std::ptrdiff_t>(at),
                                         rgba.begin() + static_cast<std::ptrdiff_t>(at + 3));
    };
    // At 100 Hz the box spans 1 s to 3 s, 250 Hz to 750 Hz above the start.
    const TarnSpectrogramMark box = {100.0, 200.0, 5250.0, 5750.0, "key fob"};
    // The second entry starts at 500 / 100 = 5 s, after the 4 s the matrix lasts.
    const TarnSpectrogramMark skipped[] = {
        {100.0, 200.0, 5600.0, 5400.0, "reversed"}, {500.0, 10.0, 5100.0, 5200.0, "beyond the end"}};
    TarnSpectrogramMarks marks;
    std::memset(&marks, 0, sizeof marks);
    marks.size = sizeof marks;
    marks.view = view;
    marks.sampleRate = 100.0;
    marks.annotations = skipped;
    marks.annotationCount = 2;
    ASSERT_EQ(TarnMarkSpectrogramView(&marks).code, TARN_OK);
    ASSERT_EQ(Render(view, marked, width, height).code, TARN_OK);
    EXPECT_EQ(pixel(marked, 500.0, 2.0), pixel(plain, 500.0, 2.0)) << "nothing drawn for boxes that cannot be placed";

    marks.annotations = &box;
    marks.annotationCount = 1;
    marks.startTime = "2024-06-11T09:30:00Z";
    // Each call replaces the marks of the one before, so only the single box is left to draw.
    ASSERT_EQ(TarnMarkSpectrogramView(&marks).code, TARN_OK);
    ASSERT_EQ(Render(view, marked, width, height).code, TARN_OK);
    EXPECT_NE(pixel(marked, 250.0, 2.0), pixel(plain, 250.0, 2.0)) << "the box's left edge";
    EXPECT_NE(pixel(marked, 750.0, 2.0), pixel(plain, 750.0, 2.0)) << "its right edge";
    EXPECT_EQ(pixel(marked, 500.0, 2.0), pixel(plain, 500.0, 2.0)) << "its inside stays the levels'";
    EXPECT_EQ(pixel(marked, 100.0, 2.0), pixel(plain, 100.0, 2.0)) << "outside it";

    // None: the levels alone again.
    marks.annotations = nullptr;
    marks.startTime = nullptr;
    // The count is still 1 here; the null pointer by itself means there are no annotations.
    ASSERT_EQ(TarnMarkSpectrogramView(&marks).code, TARN_OK);
    ASSERT_EQ(Render(view, marked, width, height).code, TARN_OK);
    EXPECT_EQ(pixel(marked, 250.0, 2.0), pixel(plain, 250.0, 2.0));

    ASSERT_EQ(Destroy(view).code, TARN_OK);
    EXPECT_EQ(TarnMarkSpectrogramView(&marks).code, TARN_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(TarnMarkSpectrogramView(nullptr).code, TARN_ERROR_INVALID_ARGUMENT);
}

TEST_F(SpectrogramViewExports, OtherThreadsAreRefused)
{
    TarnView *view = Create();
    // Written by the other thread and read only after join, which orders the accesses without a
    // lock. The expectations then run on the test's own thread.
    TarnStatus created, resized, destroyed;
    std::thread other([&] {
        TarnSpectrogramViewRequest request = ViewRequest(nullptr);
        created = TarnCreateSpectrogramView(&request);
        // Puts the live view in place of whatever the refused creation left, so the next two calls
        // are given a valid handle and only the thread is wrong.
        request.view = view;
        resized = TarnResizeSpectrogramView(&request);
        destroyed = TarnDestroySpectrogramView(&request);
    });
    other.join();
    EXPECT_EQ(created.code, TARN_ERROR_UNSUPPORTED);
    EXPECT_EQ(resized.code, TARN_ERROR_UNSUPPORTED);
    EXPECT_EQ(destroyed.code, TARN_ERROR_UNSUPPORTED);
    // The refused destruction left the view registered, and the same call succeeds below from the
    // thread that created it.
    EXPECT_NE(Control(view), nullptr);
    EXPECT_EQ(Destroy(view).code, TARN_OK);
}

// Destroyed with its rows on their way: the computations stop, the widgets
// are gone when the call returns and nothing arrives afterwards.
TEST_F(SpectrogramViewExports, DestroyedWhileComputingRunsNothingAfterwards)
{
    std::vector<std::uint8_t> bytes = ToneLater();
    for (int copy = 0; copy < 3; ++copy)
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / (copy + 1)));
    const std::string path = Write(bytes);
    for (int round = 0; round < 3; ++round) {
        TarnView *view = Create(1200, 900);
        TarnSpectrogramRowsRequest recording = Recording(path);
        recording.power = 8;
        // Frames of 256 samples that start 16 apart overlap by 240, so a sample inside the
        // recording is transformed 16 times.
        recording.hop = 16; // many frames: slow rows
        TarnSpectrogramFeed feed = FeedOf(view, recording);
        ASSERT_EQ(TarnFeedSpectrogramView(&feed).code, TARN_OK);
        TarnSpectrogramControl *control = Control(view);
        // Asks for the visible rows without waiting for them, unlike Render, which would return
        // only when nothing is left to interrupt.
        control->View()->RebuildFrame();
        ASSERT_GT(control->View()->Cache()->PendingCount(), 0) << "rows on their way";
        // A QPointer turns null when its object is destroyed, so it can be asked afterwards, while
        // the plain control pointer dangles.
        QPointer<TarnSpectrogramControl> alive(control);
        ASSERT_EQ(Destroy(view).code, TARN_OK);
        // Checked before events are processed, so a deletion merely posted to the event loop would
        // fail here.
        EXPECT_TRUE(alive.isNull()) << "deleted at once, its workers joined";
        // Results a worker had queued for the view would be delivered now; running the queue
        // brings out a delivery to the deleted widgets within this round.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace
