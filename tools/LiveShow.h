#ifndef TARN_TOOLS_LIVESHOW_H
#define TARN_TOOLS_LIVESHOW_H

#include "tools/AnalyzeCommand.h"

#include <QString>

class QTextStream;
class ViewOptions;

// "tarnscope show -" (or a FIFO, a device): the stream's running spectrum,
// its signals and its peak hold over a waterfall of its last seconds, both
// refreshed 25 times a second while samples come, in a ShowWindow. A reader
// thread pushes the stream into the library's stream handle; the window's
// main loop reads it. The views stay usable: the frequency range and a
// zoomed level range hold across updates, a click on a signal prints its row.
class LiveShow
{
public:
    // Runs until the window is closed (the stream's end leaves its last
    // picture); throws ToolError for anything it cannot do.
    static int run(const QString &source, const AnalyzeCommand::Input &input, const ViewOptions &options,
                   QTextStream &out);
};

#endif
