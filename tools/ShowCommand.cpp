/*
 * Parses the command line and then goes one of two ways: a stream is handed to LiveShow, while a
 * file is read and analysed before a window opens. For a file, the input gives an analysis, the
 * analysis a ViewSpectrum, and that fills the window's view. The PowerStepper supplies the keys
 * and rows that alignment and printing use, and reports back through two callbacks. The window's
 * loop blocks until it ends, so the locals here outlive their use by it.
 */
#include "tools/ShowCommand.h"

#include "tools/AnalyzeCommand.h"
#include "tools/CommandLine.h"
#include "tools/LiveShow.h"
#include "tools/PowerStepper.h"
#include "tools/RenderPicture.h"
#include "tools/ShowWindow.h"
#include "tools/SignalRow.h"
#include "tools/SpectrumAnalysis.h"
#include "tools/ViewOptions.h"
#include "tools/ViewSpectrum.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sys/stat.h>

namespace {

const QString kUsage = QStringLiteral(
    "tarnscope show FILE [--size WxH] [--smoothed] [--hold] [--power P|auto] [--frames F] "
    "[--detector bands|smoothed] [--threshold DB] [--datatype T] [--complex|--real] [--channel K] "
    "[--capture K] [--sample-rate HZ] [--center HZ] "
    "[--spectrogram]");

const QString kDescription = QStringLiteral(
    "Computes the spectrum of a recording and detects its signals as analyze does, and shows both in a "
    "window: the spectrum over its radio frequencies (offsets from 0 Hz for a recording without a centre), "
    "each signal as a band. Drag on an axis to pan it, right-drag to zoom into a band, wheel to zoom; click "
    "a signal to select it and print its row (as analyze prints it) on the standard output. The plot reads "
    "out frequency and level under the pointer; a click or m places a marker at the nearest peak (a second "
    "gives the difference), Delete clears them; Home or a double click resets the zoom, + and - zoom, the "
    "arrows pan, h shows or hides the peak hold (--hold), [ and ] halve or double the FFT size (computed anew, "
    "its progress in the title). Closing the window ends the command.\n"
    "FILE - (standard input), a FIFO or a character device is a stream, shown live: the spectrum of its last "
    "second over a waterfall of its last seconds, both redrawn 25 times a second while samples come.\n"
    "Needs an X11 display; tarnscope render writes the same view as a PNG without one.");

} // namespace

int ShowCommand::run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    CommandLine line(kUsage, kDescription);
    ViewOptions::addOptions(line);
    line.addOption({QStringLiteral("spectrogram"),
                    QStringLiteral("Show the recording's spectrogram under the spectrum, their frequencies linked.")});
    AnalyzeCommand::addInputOptions(line);
    if (!line.parse(arguments, 1, 1)) {
        out << line.helpText();
        return 0;
    }
    const ViewOptions options = ViewOptions::read(line);
    // A stream is shown live, as it comes.
    const QString source = line.positionalArguments().first();
    struct stat status;
    // "-" is tested first and so is never looked up as a file name. stat follows symbolic links,
    // so a link to a FIFO counts as a stream too; a path that stat cannot examine goes on to
    // readInput.
    if (source == QLatin1String("-") || (::stat(QFile::encodeName(source).constData(), &status) == 0 &&
                                         (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))) {
        AnalyzeCommand::Input input = AnalyzeCommand::describeInput(line, source);
        // An explicit --center wins over the metadata, whose frequency counts as 0 when it has
        // none.
        if (input.meta && !line.isSet(QStringLiteral("center")))
            input.centre = input.meta->frequency.value_or(0.0);
        return LiveShow::run(source, input, options, out);
    }
    const AnalyzeCommand::Input input = AnalyzeCommand::readInput(line);
    // What of a stream was left out.
    if (!input.streamNote.isEmpty())
        err << input.streamNote << '\n';
    // Checked before the spectrum is computed, so a missing display costs no long wait.
    ShowWindow::requireDisplay();
    const SpectrumAnalysis analysis = SpectrumAnalysis::compute(input, options.hold);
    const ViewSpectrum spectrum = ViewSpectrum::of(analysis, options.smoothed);

    const QString title = QStringLiteral("tarnscope \u2014 %1").arg(QFileInfo(input.dataPath).fileName());
    ShowWindow window(title.toStdString(), options.width, options.height, line.isSet(QStringLiteral("spectrogram")));
    PowerStepper stepper(window.view(), input, analysis, options.hold, options.smoothed, err);
    // Both callbacks capture locals by reference. That holds because title and window are declared
    // before stepper and so are destroyed after it.
    stepper.setStatusFunction(
        [&](const QString &status) { window.setTitle((title + QStringLiteral(" \u2014 ") + status).toStdString()); });
    // The spectrogram keeps its own resolution; the signals over it are the new spectrum's.
    stepper.setShownFunction([&](const AnalyzeCommand::Input &shown, const ViewSpectrum &now) {
        if (window.spectrogramView())
            MarkSpectrogram(window.spectrogramView(), shown, now.records);
    });
    spectrum.showIn(window.view(), stepper.keys());
    if (window.spectrogramView()) {
        FeedSpectrogram(window.spectrogramView(), input, spectrum.start, spectrum.records);
        // The window's constructor lined the plots up for a start of 0 Hz and no signals; the true
        // start and the marks just fed call for new insets.
        window.alignPlots(spectrum.start, stepper.keys());
    }
    // The window keeps the address of these rows, not a copy, so they must stay alive until run
    // returns.
    window.printSelections(stepper.rows(), out);
    window.run();
    return 0;
}
