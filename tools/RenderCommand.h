#ifndef TARN_TOOLS_RENDERCOMMAND_H
#define TARN_TOOLS_RENDERCOMMAND_H

#include <QStringList>

class QTextStream;

// "tarnscope render": the view that show would open, written as a PNG file,
// off screen and without a display.
class RenderCommand
{
public:
    // Runs the command on the arguments after "render"; returns the exit
    // status, throws ToolError for anything it cannot do.
    static int run(const QStringList &arguments, QTextStream &out, QTextStream &err);
};

#endif
