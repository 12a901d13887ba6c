#ifndef TARN_TOOLS_SHOWWINDOW_H
#define TARN_TOOLS_SHOWWINDOW_H

#include "tarnscope.h"
#include "tools/SignalRow.h"
#include "tools/ViewSpectrum.h"

#include <string>
#include <vector>

class QTextStream;

struct _XDisplay;
typedef struct _GMainLoop GMainLoop;

// A plain X11 top-level window holding one view, the way a program without
// Qt embeds one: Xlib for the window, the library's C functions for the view,
// and a GLib main loop on the default context that drives both (the X
// connection is a source of that loop; Qt runs on the same context).
class ShowWindow
{
public:
    // Opens the display and maps a window of width x height titled title
    // (UTF-8) with an empty view in it (with spectrogram, a spectrum view
    // above an empty spectrogram view, linked). Throws ToolError when there
    // is no display or a view cannot be created.
    ShowWindow(const std::string &title, int width, int height, bool spectrogram = false);
    ~ShowWindow();
    ShowWindow(const ShowWindow &) = delete;
    ShowWindow &operator=(const ShowWindow &) = delete;

    // Throws ToolError unless DISPLAY names a display: the cheap check that
    // can come before any work.
    static void requireDisplay();

    TarnView *view() const { return m_view; }
    // The spectrogram view, or null.
    TarnView *spectrogramView() const { return m_spectrogram; }
    // Both views in their extension mode from start (signed Hz), their plots
    // lined up; again once the spectrogram's marks may have widened its axis.
    // The spectrum view's keys go to keys.
    void alignPlots(double start, ViewSpectrum::Keys keys = {});
    // The window's title (UTF-8), as the constructor sets it.
    void setTitle(const std::string &title);
    // Writes the table's header to out, then the table line of each signal
    // selected in the spectrum view, from rows as they are then, until the
    // view is destroyed. The view's callback has no context: one window's.
    void printSelections(const std::vector<SignalRow> &rows, QTextStream &out);

    // Runs the loop until the window is closed (WM_DELETE_WINDOW, or its
    // destruction) or the process is asked to stop (SIGINT, SIGTERM); a
    // resized window resizes the view. Destroys the view before returning.
    void run();

    // Called by the loop's X source for every event of the connection.
    void handleEvent(const void *event);

private:
    void destroyView();
    // Spectrum above, spectrogram below: the child windows and the views sized to the window.
    void layOut();

    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_protocols = 0;     // atom WM_PROTOCOLS
    unsigned long m_deleteWindow = 0;  // atom WM_DELETE_WINDOW
    int m_width;
    int m_height;
    TarnView *m_view = nullptr;
    unsigned long m_top = 0;     // with a spectrogram: the child windows that hold the views
    unsigned long m_bottom = 0;
    TarnView *m_spectrogram = nullptr;
    int m_alignInset = 0;  // the spectrogram's plot right inset less the spectrum's
    GMainLoop *m_loop = nullptr;
};

#endif
