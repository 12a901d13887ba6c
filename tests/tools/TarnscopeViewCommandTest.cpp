// tarnscope render writes the view of a recording where the control's layout
// puts its parts, with the signals at their radio frequencies and the selected
// one emphasised; render and show fail with one line on stderr.

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"
#include "tests/tools/ToolTestBase.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <ostream>

namespace {

// One signal row of analyze's CSV output: radio frequencies in Hz.
struct Row {
    // The order matches the first three CSV columns, because analyze fills a row by position.
    double centre, lower, upper;
};

// The frame colours are compared for exact equality, so one step of difference in a channel fails
// the test.
const QColor kControlBackground(15, 18, 23);
const QColor kAxisBackground(65, 71, 81);
const QColor kAxisBorder(174, 181, 190);
// Only pixels of exactly this colour count as trace; a pixel blended with the background does not.
const QColor kTrace(49, 195, 255);

bool isBlack(QRgb p) { return qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0; }
// The bounds leave room for shades of green, while greys and black fail the lower limit on green
// or the upper limits on red and blue.
bool isGreen(QRgb p) { return qGreen(p) >= 200 && qRed(p) <= 140 && qBlue(p) <= 140; }
// The three channels must be equal and red within 3 of the level. Level 63 takes 60 to 66 and
// level 128 takes 125 to 131, so the plain and the selected fill cannot be mistaken for each
// other.
bool isGrey(QRgb p, int level) { return qAbs(qRed(p) - level) <= 3 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p); }

// Base for the tests here: run starts the tool, runOk also demands a clean result, and analyze
// turns the CSV into rows that tell the picture tests where to look.
class ViewCommandTest : public ToolTestBase
{
protected:

    // display: the DISPLAY the tool sees; empty for none.
    ToolResult run(const QStringList &arguments, const QString &display = QString()) const
    {
        // Both display variables are settled here, whatever the caller's session holds, so a test
        // for a missing display gives the same result on a desktop and on a headless machine.
        QProcessEnvironment environment = toolEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display.isEmpty())
            environment.remove(QStringLiteral("DISPLAY"));
        else
            environment.insert(QStringLiteral("DISPLAY"), display);
        // The test directory is the working directory, which lets the error cases name their files
        // without a path and match those short names in the messages.
        return ToolProcess::Run(QStringLiteral(TARN_TOOL_PATH), arguments, environment, m_dir.path());
    }

    ToolResult runOk(const QStringList &arguments) const
    {
        return ToolProcess::ExpectClean(run(arguments), arguments);
    }

    // Rows come back in the order the tool printed them. A failing run is reported through runOk,
    // and empty output gives an empty list, so callers assert the count before they index.
    QVector<Row> analyze(const QStringList &input) const
    {
        const ToolResult result =
            runOk(QStringList{QStringLiteral("analyze")} + input + QStringList{QStringLiteral("--format"), QStringLiteral("csv")});
        QVector<Row> rows;
        // Skipping empty parts drops the piece after the last newline, which would otherwise be a
        // line without fields.
        QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first line holds the column titles. The check matters because removeFirst must not
        // be called on an empty list.
        if (!lines.isEmpty())
            lines.removeFirst();
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char(','));
            // Shorter lines are passed over to keep the three lookups in range; the caller's check
            // of the row count then shows the loss.
            if (fields.size() >= 3)
                rows.push_back({fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()});
        }
        return rows;
    }
};

// ---- render: the layout, the signals at their frequencies, the selection ----

struct RenderCase {
    const char *name;
    QStringList generate;  // sample type, rate, centre and bands of the recording
    // For complex samples this is the centre less half the rate: 433.92 MHz - 1 MHz = 432.92 MHz.
    // For real samples it is the centre itself, and the span is half the rate.
    double bandStart;      // radio frequency of the plot's left end
    double span;           // Hz across the plot
    QStringList options;   // for render, besides FILE and -o
    int width, height;     // the PNG's expected size
    // Counted from 0 like --select, and compared with the index of the row in analyze's output.
    int selected;          // -1 for none
};

// GoogleTest prints a parameter through this operator. It must stay in the namespace of
// RenderCase, where argument-dependent lookup finds it.
std::ostream &operator<<(std::ostream &stream, const RenderCase &c)
{
    return stream << c.name;
}

class RenderTest : public ViewCommandTest, public ::testing::WithParamInterface<RenderCase>
{
};

// The expected places come from analyze on the same recording, not from the generated bands, so
// the test checks that the picture and the CSV agree.
TEST_P(RenderTest, DrawsTheViewWhereTheLayoutPutsIt)
{
    const RenderCase &c = GetParam();
    const QString data = path(QStringLiteral("r.sigmf-data"));
    runOk(QStringList{QStringLiteral("generate"), data, QStringLiteral("--seconds"), QStringLiteral("0.25"),
                      QStringLiteral("--seed"), QStringLiteral("5")}
          + c.generate);
    const QVector<Row> rows = analyze({data});
    // Fatal, because rows[0] and rows[1] are read below without another check.
    ASSERT_EQ(rows.size(), 2) << "the recording's two bands should be found";

    const QString png = path(QStringLiteral("view.png"));
    runOk(QStringList{QStringLiteral("render"), data, QStringLiteral("-o"), png} + c.options);
    QImage image(png);
    ASSERT_FALSE(image.isNull()) << "render wrote no readable PNG";
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    // One known pixel format makes the colour comparisons below independent of how the PNG was
    // stored.
    image = image.convertToFormat(QImage::Format_RGB32);

    const int w = c.width, h = c.height;
    // The plot starts at x = 6 and leaves 48 columns on its right for the level axis and margin,
    // and 27 rows below it. At 800x400 it is 746 wide and 373 high.
    const int plotW = w - 54, plotH = h - 27;
    EXPECT_EQ(image.pixelColor(2, h / 2), kControlBackground) << "left margin";
    EXPECT_EQ(image.pixelColor(w - 4, h / 2), kControlBackground) << "right margin";
    EXPECT_EQ(image.pixelColor(w / 2, h - 4), kControlBackground) << "bottom margin";
    // Written as the axis's left edge, w - 48, plus 37 columns into it; at width 800 that is
    // column 789.
    EXPECT_EQ(image.pixelColor(w - 48 + 37, h / 2), kAxisBackground) << "level axis";
    // Row h - 27 equals plotH, the first row below the plot.
    EXPECT_EQ(image.pixelColor(w / 2, h - 27), kAxisBorder) << "frequency axis frame under the plot";

    // The loops leave out row 0 and column 6, the plot's first row and column. Pixels are counted,
    // not columns, and a match adds 1 because the comparison converts to int.
    int trace = 0;
    for (int y = 1; y < plotH; ++y)
        for (int x = 7; x < 6 + plotW; ++x)
            trace += image.pixelColor(x, y) == kTrace;
    EXPECT_GT(trace, plotW / 2) << "the trace runs across the plot";

    // Plot columns of radio frequencies, as the plot maps them.
    const auto column = [&](double f) { return 7 + int((f - c.bandStart) / (c.span / (plotW - 1))); };
    // Pixels of a column in the rows above the trace.
    const auto count = [&](int x, auto test) {
        int n = 0;
        // Starts at row 10 and must cover the same rows as rowsAbove, since the outline check
        // compares the two for equality. At height 400 these are rows 10 to 123, 114 in all.
        for (int y = 10; y < plotH / 3; ++y)
            n += test(image.pixel(x, y));
        return n;
    };
    // The dashed level lines cross fill and background in a few of these rows.
    const int rowsAbove = plotH / 3 - 10;
    // Integer arithmetic: 114 rows give 9690 / 100 = 96, so at least 97 must match and up to 17
    // may belong to level lines.
    const int most = rowsAbove * 85 / 100;
    // Halfway between the upper edge of the first signal and the lower edge of the second, which
    // relies on rows in rising frequency.
    const int between = column((rows[0].upper + rows[1].lower) / 2);
    EXPECT_GT(count(between, isBlack), most) << "the plot is black between the signals, column " << between;
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("signal " + std::to_string(i));
        // With -1 no index matches, so both signals must then show the plain fill and the single
        // outline.
        const bool selected = i == c.selected;
        // Example at width 800 for the complex recording: 434.22 MHz lies 1.3 MHz above the band's
        // start, 1.3e6 / (2e6 / 745) = 484.25, and the column is 7 + 484 = 491.
        const int inside = column(rows[i].centre);
        EXPECT_GT(count(inside, [&](QRgb p) { return isGrey(p, selected ? 128 : 63); }), most)
            << "fill in column " << inside;
        // The outline's vertical edges: one green column, two when selected.
        for (double edge : {rows[i].lower, rows[i].upper}) {
            // Nine columns around the edge are searched, so rounding may shift the line a little.
            // A column counts only if each row is green: the outline must run unbroken through the
            // level lines, unlike the fill.
            int greenColumns = 0;
            for (int x = column(edge) - 4; x <= column(edge) + 4; ++x)
                greenColumns += count(x, isGreen) == rowsAbove;
            EXPECT_EQ(greenColumns, selected ? 2 : 1) << "outline near column " << column(edge);
        }
    }
}

// The bands lie at 433.42 and 434.22 MHz, the centre plus each offset. The = form keeps a negative
// offset in one argument with its option.
const QStringList kComplexRecording = {QStringLiteral("--complex"), QStringLiteral("--sample-rate"),
                                       QStringLiteral("2000000"), QStringLiteral("--center"),
                                       QStringLiteral("433920000"), QStringLiteral("--signal=-500000:160000:30"),
                                       QStringLiteral("--signal=300000:200000:20")};
// Real samples: the library's spectrum falls in frequency, the view's rises.
const QStringList kRealRecording = {QStringLiteral("--real"), QStringLiteral("--sample-rate"),
                                    QStringLiteral("1000000"), QStringLiteral("--center"),
                                    QStringLiteral("7000000"), QStringLiteral("--signal=100000:60000:25"),
                                    QStringLiteral("--signal=330000:90000:15")};

// The first case passes no --size and so pins the default of 1200x500. The names become part of
// the test names and must be unique, made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Recordings, RenderTest,
    ::testing::Values(
        RenderCase{"ComplexAtTheDefaultSize", kComplexRecording, 432920000, 2000000, {}, 1200, 500, -1},
        RenderCase{"ComplexSelected", kComplexRecording, 432920000, 2000000,
                   {QStringLiteral("--size"), QStringLiteral("800x400"), QStringLiteral("--select"), QStringLiteral("1")},
                   800, 400, 1},
        RenderCase{"RealSelectedSmoothed", kRealRecording, 7000000, 500000,
                   {QStringLiteral("--size"), QStringLiteral("640x300"), QStringLiteral("--select"), QStringLiteral("0"),
                    QStringLiteral("--smoothed")},
                   640, 300, 0}),
    [](const ::testing::TestParamInfo<RenderCase> &info) { return std::string(info.param.name); });

// ---- render --hold: the peak hold as a dimmer trace ----

const QColor kHold(20, 78, 102);

// The topmost row of column x in the plot that shows colour; -1 for none.
int topRowOf(const QImage &image, int x, const QColor &colour, int plotH)
{
    // Rows are numbered from the top, so the first match is the highest level drawn in this
    // column.
    for (int y = 1; y < plotH; ++y)
        if (image.pixelColor(x, y) == colour)
            return y;
    return -1;
}

TEST_F(ViewCommandTest, RenderHoldDrawsThePeakHoldOverTheBandsAndOnlyThat)
{
    struct Case {
        const char *name;
        QStringList generate;
        double bandStart, span;
    };
    const Case cases[] = {{"complex", kComplexRecording, 432920000, 2000000},
                          {"real, turned round", kRealRecording, 7000000, 500000}};
    // Both cases reuse the same file names; generate and render run again in each pass, before
    // anything is read.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = path(QStringLiteral("h.sigmf-data"));
        runOk(QStringList{QStringLiteral("generate"), data, QStringLiteral("--seconds"), QStringLiteral("0.25"),
                          QStringLiteral("--seed"), QStringLiteral("3")}
              + c.generate);
        const QVector<Row> rows = analyze({data});
        ASSERT_EQ(rows.size(), 2);
        // Both pictures need the same size, as they are compared pixel by pixel.
        const QStringList size = {QStringLiteral("--size"), QStringLiteral("800x400")};
        const QString plain = path(QStringLiteral("plain.png"));
        const QString held = path(QStringLiteral("held.png"));
        runOk(QStringList{QStringLiteral("render"), data, QStringLiteral("-o"), plain} + size);
        runOk(QStringList{QStringLiteral("render"), data, QStringLiteral("-o"), held, QStringLiteral("--hold")} + size);
        const QImage without = QImage(plain).convertToFormat(QImage::Format_RGB32);
        const QImage with = QImage(held).convertToFormat(QImage::Format_RGB32);
        // An unreadable PNG gives a null image of size 0x0 and stops here, before any pixel is
        // read.
        ASSERT_EQ(with.size(), QSize(800, 400));
        ASSERT_EQ(without.size(), with.size());

        int holdPixels = 0, otherChanges = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) == without.pixel(x, y))
                    continue;
                // A changed pixel must have exactly the hold's colour. A hold drawn over the
                // trace, or blended at its edges, would count as another change.
                if (with.pixelColor(x, y) == kHold)
                    ++holdPixels;
                else
                    ++otherChanges;
            }
        // The plot is 746 columns wide, so this asks for more than one hold pixel per column on
        // average.
        EXPECT_GT(holdPixels, 800) << "the hold runs across the plot";
        EXPECT_EQ(otherChanges, 0) << "the hold adds its own pixels and changes no other";

        const int plotW = 800 - 54, plotH = 400 - 27;
        const auto column = [&](double f) { return 7 + int((f - c.bandStart) / (c.span / (plotW - 1))); };
        const int inside = column(rows[0].centre);
        const int between = column((rows[0].upper + rows[1].lower) / 2);
        // A smaller row number means a higher level, which is why the comparisons below use
        // less-than.
        const int holdInside = topRowOf(with, inside, kHold, plotH);
        const int traceInside = topRowOf(with, inside, kTrace, plotH);
        ASSERT_GE(holdInside, 0);
        ASSERT_GE(traceInside, 0);
        EXPECT_LT(holdInside, traceInside) << "the peak hold lies above the mean, column " << inside;
        // If the hold is missing between the signals, topRowOf returns -1 and the check fails as
        // well, since holdInside is at least 0.
        EXPECT_LT(holdInside, topRowOf(with, between, kHold, plotH))
            << "the hold is highest over the signal, at its frequency";
    }
}

// ---- errors of both commands ----

TEST_F(ViewCommandTest, ErrorsAreOneLineOnStderr)
{
    // Generated without --signal, so that --select 0 meets a recording in which no signals are
    // found.
    runOk({QStringLiteral("generate"), path(QStringLiteral("ok.sigmf-data")), QStringLiteral("--complex"),
           QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--center"), QStringLiteral("1e8"),
           QStringLiteral("--seconds"), QStringLiteral("0.05")});
    // Has a single band, so 0 is the one valid index and --select 1 is just past the end.
    runOk({QStringLiteral("generate"), path(QStringLiteral("one.sigmf-data")), QStringLiteral("--complex"),
           QStringLiteral("--sample-rate"), QStringLiteral("1e6"), QStringLiteral("--center"), QStringLiteral("1e8"),
           QStringLiteral("--seconds"), QStringLiteral("0.05"), QStringLiteral("--signal=0:150000:30")});

    struct Case {
        QString arguments;  // split at spaces; run in the test directory
        int exitCode;       // 2 for usage errors, 1 for failures
        QString message;    // part of the line after "tarnscope: "
    };
    // The show cases also fix the order of the checks: without any display, a bad --size and a
    // missing file are still reported as themselves, so both come before the complaint about
    // DISPLAY.
    const Case cases[] = {
        {QStringLiteral("render ok.sigmf-data"), 2, QStringLiteral("give the PNG file to write with -o OUT.png")},
        {QStringLiteral("render -o x.png"), 2, QStringLiteral("missing argument")},
        {QStringLiteral("render missing.sigmf-data -o x.png"), 1, QStringLiteral("cannot open missing.sigmf-data")},
        {QStringLiteral("render ok.sigmf-data -o x.png --size 1200"), 2, QStringLiteral("malformed --size '1200'")},
        {QStringLiteral("render ok.sigmf-data -o x.png --size 150x80"), 2, QStringLiteral("--size 150x80 is out of range")},
        {QStringLiteral("render ok.sigmf-data -o x.png --select -1"), 2, QStringLiteral("--select must be 0 or more")},
        {QStringLiteral("render ok.sigmf-data -o x.png --select 0"), 2, QStringLiteral("--select 0: no signals were found")},
        {QStringLiteral("render one.sigmf-data -o x.png --select 1"), 2, QStringLiteral("--select 1: the signals are numbered 0 to 0")},
        {QStringLiteral("render ok.sigmf-data -o nodir/x.png"), 1, QStringLiteral("cannot write nodir/x.png")},
        {QStringLiteral("show ok.sigmf-data"), 1, QStringLiteral("DISPLAY is not set")},
        {QStringLiteral("show"), 2, QStringLiteral("missing argument")},
        {QStringLiteral("show ok.sigmf-data --size 0x0"), 2, QStringLiteral("--size 0x0 is out of range")},
        {QStringLiteral("show missing.sigmf-data"), 1, QStringLiteral("cannot open missing.sigmf-data")},
    };
    for (const Case &c : cases) {
        // Splitting at spaces means that no argument in the table can contain one.
        const QStringList arguments = c.arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        SCOPED_TRACE("tarnscope " + c.arguments.toStdString());
        ToolProcess::ExpectOneLineError(run(arguments), c.exitCode, c.message);
    }
    // Checked once after the loop, as the render cases that name x.png share it and none may
    // create it.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.png")))) << "failed commands leave no output behind";

    // Qt itself may warn first that it cannot reach the display.
    const ToolResult unreachable = run({QStringLiteral("show"), QStringLiteral("ok.sigmf-data")}, QStringLiteral(":97"));
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(unreachable.out.isEmpty()) << "stdout: " << unreachable.out.toStdString();
    // The first form accepts warnings on lines before the tool's message, and the newline at its
    // front ensures the message starts its own line. The second covers output without a warning.
    EXPECT_TRUE(unreachable.err.endsWith(QStringLiteral("\ntarnscope: cannot open display :97 (tarnscope render writes "
                                                        "the view as a PNG without one)\n"))
                || unreachable.err.startsWith(QStringLiteral("tarnscope: cannot open display :97")))
        << unreachable.err.toStdString();
}

TEST_F(ViewCommandTest, HelpNamesTheOptions)
{
    EXPECT_TRUE(runOk({QStringLiteral("render"), QStringLiteral("--help")}).out.contains(QStringLiteral("--select N")));
    EXPECT_TRUE(runOk({QStringLiteral("show"), QStringLiteral("--help")}).out.contains(QStringLiteral("--size WxH")));
    for (const char *command : {"show", "render"})
        EXPECT_TRUE(runOk({QLatin1String(command), QStringLiteral("--help")}).out.contains(QStringLiteral("--hold")))
            << command;
    const QString overview = runOk({QStringLiteral("--help")}).out;
    EXPECT_TRUE(overview.contains(QStringLiteral("show")) && overview.contains(QStringLiteral("render")));
}

} // namespace

namespace {

// ---- baseband: a complex recording at offsets from 0 Hz ----

TEST_F(ViewCommandTest, RendersABasebandRecordingAtOffsetsFromZero)
{
    // No centre: the band runs from -24 kHz to 24 kHz, the signal at -10 kHz.
    runOk({QStringLiteral("generate"), path(QStringLiteral("bb.sigmf-data")), QStringLiteral("--complex"),
           QStringLiteral("--sample-rate"), QStringLiteral("48000"), QStringLiteral("--seconds"), QStringLiteral("1"),
           QStringLiteral("--signal=-10000:2000:40")});
    const QString png = path(QStringLiteral("bb.png"));
    // Three views of one recording: the spectrum, the spectrogram, and both stacked. An empty
    // string stands for no extra option.
    for (const QString &extra : {QString(), QStringLiteral("--spectrogram"), QStringLiteral("--stacked")}) {
        QStringList arguments = {QStringLiteral("render"), path(QStringLiteral("bb.sigmf-data")), QStringLiteral("-o"),
                                 png, QStringLiteral("--size"), QStringLiteral("400x300"), QStringLiteral("--select"),
                                 QStringLiteral("0")};
        // Added for --stacked too, which is refused without --spectrogram.
        if (!extra.isEmpty())
            arguments << QStringLiteral("--spectrogram");
        if (extra == QStringLiteral("--stacked"))
            arguments << extra;
        SCOPED_TRACE(extra.toStdString());
        runOk(arguments);
        QImage image(png);
        ASSERT_FALSE(image.isNull());
        // For the spectrogram views the test ends at a clean run and a readable picture; the
        // positions below hold for the spectrum alone.
        if (!extra.isEmpty())
            continue;
        // The plot [7, 352) across covers [-24 kHz, 24 kHz): the selected
        // band at -10 kHz, its fill brighter than the rest of the plot.
        image = image.convertToFormat(QImage::Format_RGB32);
        // -10 kHz gives 7 + 14 / 48 * 345 = 107.6, column 107, and +10 kHz gives column 251.
        const auto x = [](double offset) { return static_cast<int>(7 + (offset + 24e3) / 48e3 * 345); };
        // The selected fill is near grey 128 and passes; the plain fill near 63 would fail, so
        // this also proves that --select 0 took effect.
        EXPECT_GT(qGray(image.pixel(x(-10e3), 150)), 100) << "the selected band at -10 kHz";
        EXPECT_LT(qGray(image.pixel(x(10e3), 150)), 40) << "nothing at +10 kHz";
    }
}

// ---- render --spectrogram: a band where and when it sounds, stacked, scaled ----

TEST_F(ViewCommandTest, RendersTheSpectrogramAloneOrUnderTheSpectrum)
{
    // Shared by both recordings, because their samples can be joined only if type, rate and centre
    // agree.
    const QStringList band = {QStringLiteral("--complex"), QStringLiteral("--sample-rate"), QStringLiteral("1e6"),
                              QStringLiteral("--center"), QStringLiteral("1e8"), QStringLiteral("--seconds"),
                              QStringLiteral("0.25")};
    runOk(QStringList{QStringLiteral("generate"), path(QStringLiteral("on.sigmf-data"))} + band +
          QStringList{QStringLiteral("--signal=200000:50000:40")});
    runOk(QStringList{QStringLiteral("generate"), path(QStringLiteral("off.sigmf-data"))} + band);
    // The band for the first quarter second, noise only for the second.
    QFile joined(path(QStringLiteral("r.sigmf-data")));
    // A SigMF data file holds bare samples without a header, so appending one file to another
    // gives a valid longer recording.
    ASSERT_TRUE(joined.open(QIODevice::WriteOnly));
    for (const char *part : {"on.sigmf-data", "off.sigmf-data"}) {
        QFile file(path(QString::fromLatin1(part)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        joined.write(file.readAll());
    }
    // Closing flushes the buffered samples to disk before the tool opens the file.
    joined.close();
    // The metadata carries the sample type and rate, which the joined samples cannot tell by
    // themselves.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("on.sigmf-meta")), path(QStringLiteral("r.sigmf-meta"))));

    const QString png = path(QStringLiteral("s.png"));
    runOk({QStringLiteral("render"), path(QStringLiteral("r.sigmf-data")), QStringLiteral("-o"), png,
           QStringLiteral("--spectrogram"), QStringLiteral("--size"), QStringLiteral("400x300")});
    QImage image(png);
    ASSERT_EQ(image.size(), QSize(400, 300));
    image = image.convertToFormat(QImage::Format_RGB32);
    // The plot: [6, 333) across for [-500 kHz, 500 kHz), [0, 273) down for [0, 0.5) s.
    const auto x = [](double offset) { return static_cast<int>(6 + (offset + 500e3) / 1e6 * 327); };
    // 0.12 s falls in row 65 and 0.38 s in row 207, both well away from the change at 0.25 s near
    // row 136.
    const auto y = [](double seconds) { return static_cast<int>(seconds / 0.5 * 273); };
    // The sum of red and green runs from 0 to 510. The limits of 300 and 200 leave a gap between
    // them, so neither check hangs on an exact colour of the map.
    const auto brightness = [&](double offset, double seconds) {
        const QColor c = image.pixelColor(x(offset), y(seconds));
        return c.red() + c.green();
    };
    EXPECT_GT(brightness(200e3, 0.12), 300) << "the band in its first quarter second: the map's bright end";
    EXPECT_LT(brightness(200e3, 0.38), 200) << "no band in the second";
    EXPECT_LT(brightness(-200e3, 0.12), 200) << "nor away from it";

    // Stacked and at scale 2: both views, each --size, twice the pixels.
    runOk({QStringLiteral("render"), path(QStringLiteral("r.sigmf-data")), QStringLiteral("-o"), png,
           QStringLiteral("--spectrogram"), QStringLiteral("--stacked"), QStringLiteral("--size"),
           QStringLiteral("400x300"), QStringLiteral("--scale"), QStringLiteral("2")});
    QImage stacked(png);
    // 400 * 2 = 800 across and (300 + 300) * 2 = 1200 down.
    ASSERT_EQ(stacked.size(), QSize(800, 1200));
    stacked = stacked.convertToFormat(QImage::Format_RGB32);
    // The spectrogram starts below the spectrum's 300 * 2 = 600 rows, and positions within it
    // double: column 2 * 234 = 468, row 600 + 2 * 65 = 730.
    const QColor under = stacked.pixelColor(2 * x(200e3), 600 + 2 * y(0.12));
    EXPECT_GT(under.red() + under.green(), 300) << "the spectrogram below";
    // Halved, this is point (2, 150), in the left margin of a 400x300 spectrum view.
    EXPECT_EQ(stacked.pixelColor(4, 300), kControlBackground) << "the spectrum view above";

    // The size cases count the final picture, with scale and stacking included. The last one goes
    // barely over: 16386 * 16386 = 268500996, against a limit of 268435456.
    const struct {
        const char *arguments;
        int exitCode;
        const char *message;
    } errors[] = {
        {"render r.sigmf-data -o x.png --stacked", 2, "--stacked needs --spectrogram"},
        {"render r.sigmf-data -o x.png --scale 0.5", 2, "--scale must lie between 1 and 4"},
        {"render r.sigmf-data -o x.png --spectrogram --scale 5", 2, "--scale must lie between 1 and 4"},
        {"render r.sigmf-data -o nodir/x.png --spectrogram", 1, "cannot write"},
        // Pictures beyond 2^28 pixels, refused before anything is computed or drawn.
        {"render r.sigmf-data -o x.png --size 8192x8192 --scale 3", 2,
         "--size 8192x8192 at --scale 3 makes a picture of 24576x24576 pixels, more than 268435456 (16384x16384)"},
        {"render r.sigmf-data -o x.png --spectrogram --size 16384x8192 --scale 4", 2,
         "--size 16384x8192 at --scale 4 makes a picture of 65536x32768 pixels"},
        {"render r.sigmf-data -o x.png --spectrogram --stacked --size 16384x16384", 2,
         "--size 16384x16384 at --scale 1, stacked, makes a picture of 16384x32768 pixels"},
        {"render r.sigmf-data -o x.png --spectrogram --stacked --size 16384x8192 --scale 1.0001", 2,
         "makes a picture of 16386x16386 pixels"},
    };
    for (const auto &c : errors) {
        SCOPED_TRACE(c.arguments);
        ToolProcess::ExpectOneLineError(run(QString::fromLatin1(c.arguments).split(QLatin1Char(' '))), c.exitCode,
                                        QString::fromLatin1(c.message));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.png"))));
}

} // namespace
