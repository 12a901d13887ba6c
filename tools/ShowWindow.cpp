/*
 * Opens an X11 window, embeds the library's views in it and drives them from a GLib loop. The
 * constructor creates each window before the view it holds and maps the top level last; run then
 * attaches the X connection to the loop as a source, whose dispatch passes events to handleEvent,
 * which resizes the views through layOut or quits the loop. destroyView serves the failing
 * constructor, run and the destructor, and nulls its pointers so that a repeated call does
 * nothing. Selections reach the output through two file-level pointers, as the callback receives
 * just an index.
 */
#include "tools/ShowWindow.h"

#include <algorithm>

#include <QTextStream>

#include "tools/ToolError.h"
#include "tools/ViewSpectrum.h"

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names: its headers
// come after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// The rows printSelections prints from, for the selection callback.
const std::vector<SignalRow> *shownRows = nullptr;
QTextStream *rowStream = nullptr;

// A negative index, one past the end of the current rows, or a call after destroyView has cleared
// the pointers prints nothing.
void printSelection(int32_t index)
{
    if (!shownRows || !rowStream || index < 0 || index >= static_cast<int32_t>(shownRows->size()))
        return;
    *rowStream << (*shownRows)[static_cast<size_t>(index)].tableLine() << '\n';
    // Flushed per row, so a program reading through a pipe sees each selection at once.
    rowStream->flush();
}

// What the view paints in its margins: the window shows it before the view does.
constexpr unsigned long kBackground = (15ul << 16) | (18ul << 8) | 23ul;
constexpr int kMinWidth = 200;
constexpr int kMinHeight = 100;

// The X connection as a GLib source: ready when Xlib holds events already
// read, or when the connection's socket has data.
struct XSource {
    // Must stay the first member: GLib allocates the struct by the size given to g_source_new and
    // returns a pointer to this part, which the callbacks cast back.
    GSource base;
    Display *display;
    GPollFD poll;
    ShowWindow *window;
};

gboolean xPrepare(GSource *source, gint *timeout)
{
    Display *display = reinterpret_cast<XSource *>(source)->display;
    *timeout = -1;
    // Requests still buffered in Xlib would otherwise stay unsent while the loop sleeps in poll.
    XFlush(display);
    // Events that Xlib has already read leave nothing on the socket, so poll alone would sleep on
    // them.
    return XEventsQueued(display, QueuedAlready) > 0;
}

gboolean xCheck(GSource *source)
{
    XSource *x = reinterpret_cast<XSource *>(source);
    // XPending may read from the socket, so it is called here just when poll reported something.
    // On a hangup that read fails and ends in connectionLost.
    if (x->poll.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR))
        return XPending(x->display) > 0;
    return XEventsQueued(x->display, QueuedAlready) > 0;
}

gboolean xDispatch(GSource *source, GSourceFunc, gpointer)
{
    XSource *x = reinterpret_cast<XSource *>(source);
    while (XPending(x->display) > 0) {
        XEvent event;
        XNextEvent(x->display, &event);
        x->window->handleEvent(&event);
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs xSourceFuncs = {xPrepare, xCheck, xDispatch, nullptr, nullptr, nullptr};

gboolean quitLoop(gpointer loop)
{
    // The signal source stays installed, so the id that run removes after the loop is still valid.
    g_main_loop_quit(static_cast<GMainLoop *>(loop));
    return G_SOURCE_CONTINUE;
}

// The server went away: there is no window left to close cleanly.
int connectionLost(Display *)
{
    // Xlib ends the process if an I/O error handler returns. _Exit skips destructors and exit
    // handlers, which could call X again on the dead connection.
    std::fprintf(stderr, "tarnscope: lost the connection to the display\n");
    std::_Exit(1);
}

} // namespace

void ShowWindow::requireDisplay()
{
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        throw ToolError::failure(QStringLiteral("show needs an X11 display, and DISPLAY is not set "
                                                "(tarnscope render writes the view as a PNG without one)"));
}

ShowWindow::ShowWindow(const std::string &title, int width, int height, bool spectrogram)
    : m_width(width), m_height(height)
{
    requireDisplay();
    const char *name = std::getenv("DISPLAY");
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        throw ToolError::failure(QStringLiteral("cannot open display %1 (tarnscope render writes the view as a "
                                                "PNG without one)")
                                     .arg(QString::fromLocal8Bit(name)));
    XSetIOErrorHandler(connectionLost);

    const int screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = kBackground;
    // Selects ConfigureNotify and DestroyNotify, which handleEvent relies on; ClientMessage comes
    // without a mask.
    attributes.event_mask = StructureNotifyMask;
    m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);

    XSizeHints *size = XAllocSizeHints();
    size->flags = PMinSize | PSize;
    size->width = width;
    size->height = height;
    size->min_width = kMinWidth;
    size->min_height = kMinHeight;
    XClassHint *klass = XAllocClassHint();
    char resName[] = "tarnscope";
    char resClass[] = "Tarnscope";
    klass->res_name = resName;
    klass->res_class = resClass;
    Xutf8SetWMProperties(m_display, m_window, nullptr, "tarnscope", nullptr, 0, size, nullptr, klass);
    XFree(size);
    XFree(klass);
    setTitle(title);
    m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
    m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
    Atom deleteWindow = m_deleteWindow;
    // Without this protocol a window manager closes the window by cutting the connection, and run
    // would not get to end its loop in order.
    XSetWMProtocols(m_display, m_window, &deleteWindow, 1);

    if (spectrogram) {
        // X refuses windows of zero size, so the children start at 1 x 1 until layOut sizes them.
        // They pass no CWEventMask, so the top level's event selection is not theirs.
        for (unsigned long *child : {&m_top, &m_bottom}) {
            *child = XCreateWindow(m_display, m_window, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel, &attributes);
            XMapWindow(m_display, *child);
        }
        // The library's own connection reparents into them: they must exist on the server first.
        XSync(m_display, False);
        TarnSpectrogramViewRequest request{};
        request.size = sizeof request;
        request.parent = m_bottom;
        request.width = width;
        request.height = height;
        if (TarnCreateSpectrogramView(&request).code == TARN_OK)
            m_spectrogram = request.view;
    }
    m_view = CreateView(spectrogram ? m_top : m_window, width, height);
    if (m_view && m_spectrogram) {
        TarnSpectrogramViewRequest link{};
        link.size = sizeof link;
        link.view = m_spectrogram;
        link.spectrumView = m_view;
        TarnLinkSpectrogramView(&link);
        // Besides lining up the plots, this calls layOut, which gives the two children their first
        // real size.
        alignPlots(0.0);
    }
    // A constructor that throws gets no destructor call, so what was created so far is released by
    // hand, views before the windows that hold them.
    if (!m_view || (spectrogram && !m_spectrogram)) {
        destroyView();
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        throw ToolError::failure(QStringLiteral("the library cannot create a view here"));
    }
    XMapWindow(m_display, m_window);
    XFlush(m_display);
}

ShowWindow::~ShowWindow()
{
    destroyView();
    // Zero once DestroyNotify has reported the window gone; destroying it again would be an X
    // error.
    if (m_window)
        XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
}

void ShowWindow::destroyView()
{
    if (m_spectrogram) {
        TarnSpectrogramViewRequest request{};
        request.size = sizeof request;
        request.view = m_spectrogram;
        TarnDestroySpectrogramView(&request);
    }
    m_spectrogram = nullptr;
    if (m_view)
        DestoryView(m_view);
    m_view = nullptr;
    shownRows = nullptr;
    rowStream = nullptr;
}

void ShowWindow::printSelections(const std::vector<SignalRow> &rows, QTextStream &out)
{
    out << SignalRow::tableHeader() << '\n';
    out.flush();
    shownRows = &rows;
    rowStream = &out;
    RegisterSelectIndexChanged(m_view, printSelection);
}

void ShowWindow::alignPlots(double start, ViewSpectrum::Keys keys)
{
    if (!m_spectrogram)
        return;
    // With insets of 70 for the spectrogram and 50 for the spectrum the difference is 20, and
    // layOut makes the spectrum view 780 wide in a window of 800.
    m_alignInset = ViewSpectrum::extend(m_spectrogram, start) - ViewSpectrum::extend(m_view, start, keys);
    layOut();
}

void ShowWindow::setTitle(const std::string &title)
{
    if (!m_window)
        return;
    // WM_NAME in the locale's encoding, _NET_WM_NAME in UTF-8.
    XTextProperty name = {};
    char *text = const_cast<char *>(title.c_str());
    // A positive result counts characters the locale could not convert, and the property is still
    // usable; negative values are failures.
    if (Xutf8TextListToTextProperty(m_display, &text, 1, XStdICCTextStyle, &name) >= Success) {
        XSetWMName(m_display, m_window, &name);
        XFree(name.value);
    }
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title.data()), int(title.size()));
    XFlush(m_display);
}

void ShowWindow::layOut()
{
    if (!m_spectrogram) {
        ResizeView(m_view, m_width, m_height);
        return;
    }
    // A height of 600 gives 240 above and 360 below. Taking the rest by subtraction leaves no gap
    // from rounding, and the floor of 1 keeps X from refusing a zero size.
    const int top = std::max(1, m_height * 2 / 5);
    const int bottom = std::max(1, m_height - top);
    XMoveResizeWindow(m_display, m_top, 0, 0, unsigned(m_width), unsigned(top));
    XMoveResizeWindow(m_display, m_bottom, 0, top, unsigned(m_width), unsigned(bottom));
    // Narrowed by the difference of the plots' right insets, the two plots line up.
    ResizeView(m_view, std::max(1, m_width - m_alignInset), top);
    TarnSpectrogramViewRequest request{};
    request.size = sizeof request;
    request.view = m_spectrogram;
    request.width = m_width;
    request.height = bottom;
    TarnResizeSpectrogramView(&request);
}

void ShowWindow::handleEvent(const void *data)
{
    const XEvent &event = *static_cast<const XEvent *>(data);
    switch (event.type) {
    case ConfigureNotify:
        // ConfigureNotify also comes when the window just moves; comparing the size avoids a
        // needless layout.
        if (event.xconfigure.window == m_window
            && (event.xconfigure.width != m_width || event.xconfigure.height != m_height)) {
            m_width = event.xconfigure.width;
            m_height = event.xconfigure.height;
            layOut();
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type == m_protocols && event.xclient.format == 32
            && static_cast<unsigned long>(event.xclient.data.l[0]) == m_deleteWindow)
            g_main_loop_quit(m_loop);
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == m_window) {
            // Tells the destructor and setTitle that there is no window left to address.
            m_window = 0;
            g_main_loop_quit(m_loop);
        }
        break;
    default:
        break;
    }
}

void ShowWindow::run()
{
    m_loop = g_main_loop_new(nullptr, FALSE);
    GSource *source = g_source_new(&xSourceFuncs, sizeof(XSource));
    XSource *x = reinterpret_cast<XSource *>(source);
    x->display = m_display;
    x->window = this;
    x->poll.fd = ConnectionNumber(m_display);
    x->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    g_source_add_poll(source, &x->poll);
    g_source_attach(source, nullptr);
    // GLib runs these callbacks from the loop rather than inside the signal handler, so quitting
    // the loop there is allowed.
    const guint interrupt = g_unix_signal_add(SIGINT, quitLoop, m_loop);
    const guint terminate = g_unix_signal_add(SIGTERM, quitLoop, m_loop);

    g_main_loop_run(m_loop);

    g_source_remove(interrupt);
    g_source_remove(terminate);
    destroyView();
    // Destroying detaches the source from the context; the unref then drops the reference that
    // g_source_new gave.
    g_source_destroy(source);
    g_source_unref(source);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
}
