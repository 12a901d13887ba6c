#ifndef TARN_TOOLS_VIEWOPTIONS_H
#define TARN_TOOLS_VIEWOPTIONS_H

class CommandLine;

// The options of the commands that show a recording in a view: its size and
// which levels it draws.
class ViewOptions
{
public:
    static constexpr int kDefaultWidth = 1200;
    static constexpr int kDefaultHeight = 500;
    // Below this the plot has no room for its axes' labels.
    static constexpr int kMinWidth = 200;
    static constexpr int kMinHeight = 100;
    static constexpr int kMaxSide = 16384;

    static void addOptions(CommandLine &line);
    // Throws a usage ToolError for a malformed or out-of-range --size.
    static ViewOptions read(const CommandLine &line);

    int width = kDefaultWidth;
    int height = kDefaultHeight;
    bool smoothed = false;  // draw the smoothed levels the detection ran on
    bool hold = false;      // draw the peak hold under the levels
};

#endif
