/*
 * Takes a render from command-line arguments to a PNG file. The checks made here on the options
 * alone come first; then the input is read, its spectrum computed and the signals found, and the
 * result put into an off-screen view that RenderPicture draws. Errors leave as ToolError
 * exceptions, so a normal return means either a finished picture or the help text, both with
 * status 0.
 */
#include "tools/RenderCommand.h"

#include "tools/AnalyzeCommand.h"
#include "tools/CommandLine.h"
#include "tools/RenderPicture.h"
#include "tools/SpectrumAnalysis.h"
#include "tools/ToolError.h"
#include "tools/ViewOptions.h"
#include "tools/ViewSpectrum.h"

#include <QByteArray>
#include <QFile>
#include <QTextStream>

namespace {

const QString kUsage = QStringLiteral(
    "tarnscope render FILE -o OUT.png [--size WxH] [--select N] [--smoothed] [--hold] [--power P|auto] "
    "[--frames F] [--detector bands|smoothed] [--threshold DB] [--datatype T] [--complex|--real] "
    "[--channel K] [--capture K] [--sample-rate HZ] [--center HZ] "
    "[--spectrogram [--stacked]] [--scale S]");

const QString kDescription = QStringLiteral(
    "Computes the spectrum of a recording and detects its signals as analyze does, and writes the view "
    "that tarnscope show would open as a PNG image. Needs no display.");

// Destroys the view however the rendering ends.
struct ViewGuard {
    // Keep to one guard per view: a copy would hold the same pointer and destroy the view again.
    TarnView *view;
    ~ViewGuard() { DestoryView(view); }
};

} // namespace

int RenderCommand::run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    CommandLine line(kUsage, kDescription);
    line.addOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("The PNG file to write."),
                    QStringLiteral("OUT.png")});
    ViewOptions::addOptions(line);
    line.addOption({QStringLiteral("select"),
                    QStringLiteral("Select signal N (0 for the lowest in frequency, as analyze lists them): "
                                   "its band is drawn emphasised."),
                    QStringLiteral("N")});
    RenderPicture::addOptions(line);
    AnalyzeCommand::addInputOptions(line);
    // A false result is answered with the help text and status 0, before any option is looked at.
    if (!line.parse(arguments, 1, 1)) {
        out << line.helpText();
        return 0;
    }
    if (!line.isSet(QStringLiteral("output")))
        throw ToolError::usage(QStringLiteral("give the PNG file to write with -o OUT.png"));
    const QString outPath = line.value(QStringLiteral("output"));
    const ViewOptions options = ViewOptions::read(line);
    const RenderPicture picture = RenderPicture::read(line, options.width, options.height);
    // -1 stands for no selection: it passes the check against the signal count and leaves the view
    // without a selected band.
    int64_t select = -1;
    if (line.isSet(QStringLiteral("select"))) {
        select = line.integerValue(QStringLiteral("select"));
        if (select < 0)
            throw ToolError::usage(QStringLiteral("--select must be 0 or more"));
    }

    const AnalyzeCommand::Input input = AnalyzeCommand::readInput(line);
    // What of a stream was left out.
    if (!input.streamNote.isEmpty())
        err << input.streamNote << '\n';
    const SpectrumAnalysis analysis = SpectrumAnalysis::compute(input, options.hold);
    const ViewSpectrum spectrum = ViewSpectrum::of(analysis, options.smoothed);
    // The number of signals is known only now. With 3 signals, 0 to 2 pass and 3 is refused; with
    // none, any given number is refused.
    if (select >= spectrum.signalCount())
        throw ToolError::usage(spectrum.signalCount() == 0
                                   ? QStringLiteral("--select %1: no signals were found").arg(select)
                                   : QStringLiteral("--select %1: the signals are numbered 0 to %2")
                                         .arg(select)
                                         .arg(spectrum.signalCount() - 1));

    // Not drawn, the spectrum view is kept small: it would be painted, and
    // its layers kept, at whatever size it has.
    ViewGuard guard{picture.drawsSpectrum() ? CreateView(0, options.width, options.height)
                                            : CreateView(0, ViewOptions::kMinWidth, ViewOptions::kMinHeight)};
    if (!guard.view)
        throw ToolError::failure(
            QStringLiteral("cannot render: the library cannot create a view here (no Qt application for its views)"));
    // The selection is passed as a frequency, not as an index, so it follows the spectrum it
    // refers to.
    spectrum.showIn(guard.view);
    if (select >= 0)
        SelectFrequence(guard.view, spectrum.selectionFrequency(static_cast<int>(select)));

    // The requested size is passed on even if the view was created at the minimum size, because a
    // spectrogram drawn alone is created from these numbers.
    picture.write(outPath, guard.view, input, spectrum.start, spectrum.records, options.width,
                  options.height);
    return 0;
}
