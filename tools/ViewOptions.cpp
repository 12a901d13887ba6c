/*
 * Declares the --size, --smoothed and --hold options on a command line and turns the parsed line
 * into a ViewOptions value. A command calls addOptions before the line is parsed and read
 * afterwards; the two must agree on the option names. Fields start at the header's defaults, so an
 * absent --size leaves 1200x500, and a bad one ends in an exception instead of a partly filled
 * result.
 */
#include "tools/ViewOptions.h"

#include "tools/CommandLine.h"
#include "tools/ToolError.h"

#include <QRegularExpression>

void ViewOptions::addOptions(CommandLine &line)
{
    line.addOption({QStringLiteral("size"),
                    QStringLiteral("Size of the view in pixels; default %1x%2.").arg(kDefaultWidth).arg(kDefaultHeight),
                    QStringLiteral("WxH")});
    line.addOption({QStringLiteral("smoothed"),
                    QStringLiteral("Draw the levels the detection ran on (smoothed by --detector smoothed) instead of "
                                   "the computed spectrum.")});
    line.addOption({QStringLiteral("hold"),
                    QStringLiteral("Also draw the peak hold, each bin's highest level over the frames, as a "
                                   "dimmer trace under the spectrum.")});
}

ViewOptions ViewOptions::read(const CommandLine &line)
{
    ViewOptions options;
    options.smoothed = line.isSet(QStringLiteral("smoothed"));
    options.hold = line.isSet(QStringLiteral("hold"));
    if (!line.isSet(QStringLiteral("size")))
        return options;
    const QString text = line.value(QStringLiteral("size"));
    // Nine digits a side at most keep toInt from overflowing, since 999999999 still fits an int.
    // Spaces around the numbers and either case of x are accepted: 800 X 600 reads as 800 and 600.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,9})\\s*[xX]\\s*(\\d{1,9})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        throw ToolError::usage(QStringLiteral("malformed --size '%1' (WIDTHxHEIGHT in pixels, e.g. %2x%3)")
                                   .arg(text)
                                   .arg(kDefaultWidth)
                                   .arg(kDefaultHeight));
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    // The lower limits differ by side while the upper one is shared: 200x100 passes, but 100x200
    // fails on its width.
    if (width < kMinWidth || height < kMinHeight || width > kMaxSide || height > kMaxSide)
        throw ToolError::usage(QStringLiteral("--size %1x%2 is out of range (%3x%4 to %5x%5)")
                                   .arg(width)
                                   .arg(height)
                                   .arg(kMinWidth)
                                   .arg(kMinHeight)
                                   .arg(kMaxSide));
    options.width = width;
    options.height = height;
    return options;
}
