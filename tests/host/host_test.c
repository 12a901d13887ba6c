/*
 * A host without Qt, as the library's users write them: it loads
 * libTarnscope.so with dlopen, embeds views in X11 windows of its own, drives
 * them with nothing but a GLib main loop, reads what they show with XGetImage
 * and clicks and wheels on them through XTEST.
 *
 * Usage: tarnscope_host_test LIBRARY GROUP [OUTDIR]
 *   GROUP is one of the check groups below, "all", or "look" (writes
 *   screenshots into OUTDIR instead of checking). A failing group saves the
 *   window it looked at as GROUP-failure.png in the working directory.
 */
#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <glib.h>

#include "check_report.h"
#include "view_layout.h"
#include "x11_shot.h"
#include "tarnscope.h"

/* ---- the library, looked up by name ---- */

static struct {
    /* Each member takes its type from the prototype in tarnscope.h. The operand of __typeof__ is
       not evaluated, so naming the function here needs no link against the library, and a changed
       prototype changes the pointer type with it. */
    __typeof__(&Init) Init;
    __typeof__(&CalcFFT) CalcFFT;
    __typeof__(&SignalDetecting) SignalDetecting;
    __typeof__(&freeBuffer) freeBuffer;
    __typeof__(&CreateView) CreateView;
    __typeof__(&DestoryView) DestoryView;
    __typeof__(&ResizeView) ResizeView;
    __typeof__(&ShowFFT) ShowFFT;
    __typeof__(&Clear) Clear;
    __typeof__(&SelectFrequence) SelectFrequence;
    __typeof__(&SetShowRangeX) SetShowRangeX;
    __typeof__(&RegisterSelectIndexChanged) RegisterSelectIndexChanged;
    /* extension functions of the spectrogram views; null when not exported */
    __typeof__(&TarnCreateSpectrogramView) TarnCreateSpectrogramView;
    __typeof__(&TarnFeedSpectrogramView) TarnFeedSpectrogramView;
    __typeof__(&TarnLinkSpectrogramView) TarnLinkSpectrogramView;
    __typeof__(&TarnResizeSpectrogramView) TarnResizeSpectrogramView;
    __typeof__(&TarnDestroySpectrogramView) TarnDestroySpectrogramView;
} tarn;

/* Loads the library; false when it cannot be loaded or lacks a view function.
 * A missing computation function leaves its pointer null: only the groups
 * that compute need them (see require_computation). */
static bool load_library(const char *path)
{
    /* RTLD_NOW resolves every function the library needs at once, so an unresolved one fails here
       and not in the middle of a group. RTLD_LOCAL keeps its symbols out of the lookups of objects
       loaded later. The handle is not kept: the library stays loaded until the process ends, and
       so the pointers in tarn stay valid. */
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    *(void **)(&tarn.Init) = dlsym(library, "Init");
    *(void **)(&tarn.CalcFFT) = dlsym(library, "CalcFFT");
    *(void **)(&tarn.SignalDetecting) = dlsym(library, "SignalDetecting");
    *(void **)(&tarn.freeBuffer) = dlsym(library, "freeBuffer");
    *(void **)(&tarn.TarnCreateSpectrogramView) = dlsym(library, "TarnCreateSpectrogramView");
    *(void **)(&tarn.TarnFeedSpectrogramView) = dlsym(library, "TarnFeedSpectrogramView");
    *(void **)(&tarn.TarnLinkSpectrogramView) = dlsym(library, "TarnLinkSpectrogramView");
    *(void **)(&tarn.TarnResizeSpectrogramView) = dlsym(library, "TarnResizeSpectrogramView");
    *(void **)(&tarn.TarnDestroySpectrogramView) = dlsym(library, "TarnDestroySpectrogramView");
/* For the functions no group can do without: a missing one is named on stderr and the macro
   returns false from load_library itself. The pointer is stored through a void ** because ISO C
   has no conversion from void * to a function pointer. */
#define LOOK_UP(name)                                                                \
    do {                                                                             \
        *(void **)(&tarn.name) = dlsym(library, #name);                              \
        if (!tarn.name) {                                                            \
            fprintf(stderr, "%s does not export %s\n", path, #name);                 \
            return false;                                                            \
        }                                                                            \
    } while (0)
    LOOK_UP(CreateView);
    LOOK_UP(DestoryView);
    LOOK_UP(ResizeView);
    LOOK_UP(ShowFFT);
    LOOK_UP(Clear);
    LOOK_UP(SelectFrequence);
    LOOK_UP(SetShowRangeX);
    LOOK_UP(RegisterSelectIndexChanged);
#undef LOOK_UP
    return true;
}

/* ---- checks ---- */

static const char *group_name = "";
static Window failure_window; /* saved as a picture when a check fails */

static void save_window(Window window, const char *path);

/* Runs as check_failed_hook, after the failed check's line is printed. It does nothing while
   failure_window is 0. A group that sets failure_window again after a failure arms it again, and a
   second failure then overwrites the group's picture, since the file name depends on the group
   alone. */
static void save_failure_window(void)
{
    if (failure_window) {
        char path[256];
        snprintf(path, sizeof path, "%s-failure.png", group_name);
        save_window(failure_window, path);
        failure_window = 0; /* the first failure's picture is the telling one */
    }
}

/* ---- X11 ---- */

static Display *display;



/* Packs the colour as 0xRRGGBB, the pixel layout of the usual 24-bit TrueColor visual:
   rgb(128,64,128) becomes 0x804080. On a visual with another channel order the window would get
   another colour and is_host would not match. */
static unsigned long host_pixel(void)
{
    return ((unsigned long)hostBackground.r << 16) | ((unsigned long)hostBackground.g << 8)
        | (unsigned long)hostBackground.b;
}

/* Returns only once the server has mapped the window, so a view can be embedded and pictures taken
   straight away. The depth of 24 must suit the visual copied from the root window, or the server
   refuses the window. */
static Window open_window(int x, int y, int width, int height)
{
    XSetWindowAttributes attributes;
    attributes.background_pixel = host_pixel();
    attributes.override_redirect = True; /* placed exactly where asked, window manager or not */
    /* StructureNotifyMask is what makes the server send the MapNotify awaited below; without it
       the loop would never end. */
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, (unsigned)width,
                                  (unsigned)height, 0, 24, InputOutput, CopyFromParent,
                                  CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display, window);
    XEvent event;
    /* Events of other windows, and this window's earlier ones, are read and dropped. The window is
       compared too, because a MapNotify of another window may still be queued. There is no
       timeout. */
    do
        XNextEvent(display, &event);
    while (event.type != MapNotify || event.xmap.window != window);
    XSync(display, False);
    return window;
}

/* The server destroys the window's children with it, so a view still embedded loses its native
   window here. group_parent_destroyed relies on that; elsewhere the view is destroyed first. */
static void close_window(Window window)
{
    XDestroyWindow(display, window);
    XSync(display, False);
}

static void save_window(Window window, const char *path)
{
    /* The shot belongs to the caller of shot_grab, so each grab in this program is paired with a
       shot_release once its pixels have been read. */
    Shot shot = shot_grab(display, window);
    shot_save(&shot, path);
    shot_release(&shot);
}


typedef bool (*PixelTest)(Rgb);

/* The area is half open: x runs to area.x + area.width - 1, and an area of zero width or height
   counts 0. */
static int count_pixels(const Shot *shot, Rect area, PixelTest test)
{
    int n = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (test(shot_pixel(shot, x, y)))
                ++n;
    return n;
}

static bool is_black(Rgb p) { return rgb_same(p, plotBlack); }
/* The trace is matched exactly, so pixels blended with another colour do not count. The thresholds
   on trace pixels therefore ask for fewer than a full line could give. */
static bool is_trace(Rgb p) { return rgb_same(p, traceColour); }
/* glyph pixels of the axes' light text, not the frame or the background */
static bool is_text(Rgb p) { return p.r >= 140 && p.g >= 140 && p.b >= 140 && !rgb_same(p, axisBorder); }
static bool is_host(Rgb p) { return rgb_same(p, hostBackground); }
/* a signal's fill over the black plot: white at alpha 63, or 128 when selected */
static bool is_signal_fill(Rgb p) { return rgb_near(p, (Rgb){63, 63, 63}, 3); }
static bool is_selected_fill(Rgb p) { return rgb_near(p, (Rgb){128, 128, 128}, 3); }
/* The limits are wide so that a green mixed with what lies under it still counts, while the grey
   fills, with 63 or 128 in every channel, fall short of 200 in green, and white has too much red
   and blue. */
static bool is_green_edge(Rgb p) { return p.g >= 200 && p.r <= 140 && p.b <= 140; }

/* Whether two shots agree on an area. */
static bool same_area(const Shot *a, const Shot *b, Rect area)
{
    /* A single differing pixel decides, with no tolerance. That suits axes, which should be either
       untouched or redrawn with other labels. */
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (!rgb_same(shot_pixel(a, x, y), shot_pixel(b, x, y)))
                return false;
    return true;
}

/* ---- the loop: GLib only, never Qt ---- */

static gint64 now_ms(void)
{
    /* The monotonic clock does not jump when the system time is set, so the waits measured with it
       keep their length. */
    return g_get_monotonic_time() / 1000;
}

/* Removing the source here means that its id is dead once the flag is true. Whoever started the
   timeout must then not remove it again; block_until_called checks for this. */
static gboolean raise_flag(gpointer flag)
{
    *(bool *)flag = true;
    return G_SOURCE_REMOVE;
}

/* Runs the loop as a GLib host does, blocking until something is due: the
 * views' repaints and input must wake it up by themselves. */
static void pump(int milliseconds)
{
    /* Requests still buffered in this connection reach the server before the loop blocks. display
       stays null in the groups without a display, which use pump as well. */
    if (display)
        XSync(display, False);
    bool done = false;
    /* The timeout holds a pointer to a variable on this stack frame. That is sound because the
       loop below ends only when the timeout has fired and removed itself. */
    g_timeout_add((guint)milliseconds, raise_flag, &done);
    /* TRUE lets the iteration sleep until a source of the default context is ready. Polling with
       FALSE would hide a view that fails to wake the loop. */
    while (!done)
        g_main_context_iteration(NULL, TRUE);
}

/* A question about the current state, asked again and again by pump_until. It takes its argument
   untyped, so each condition names the type that it expects by its first line. */
typedef bool (*Condition)(const void *arg);

/* Iterates the loop until condition holds or timeout_ms pass. */
static bool pump_until(Condition condition, const void *arg, int timeout_ms)
{
    /* The condition is asked before the deadline is looked at, so it gets at least one try, even
       with a timeout of 0. The wait can overrun timeout_ms by one 10 ms pump and one evaluation,
       which for most conditions includes a grab of the window. */
    const gint64 end = now_ms() + timeout_ms;
    for (;;) {
        pump(10);
        if (condition(arg))
            return true;
        if (now_ms() >= end)
            return false;
    }
}


/* A view is on screen when its margin and level axis show their colours. */
static bool view_shown(const void *arg)
{
    /* The three points stay valid when the test spectrum is shown: column 37 of the level axis
       lies right of its labels, and the middle of the plot stands for 1 MHz, between the two
       signals. group_wrong_thread uses this with a trace on screen. */
    const Layout *l = arg;
    Shot shot = shot_grab(display, l->window);
    bool shown = rgb_same(shot_pixel(&shot, 2, l->height / 2), controlBackground)
        && rgb_same(shot_pixel(&shot, l->levelAxis.x + 37, l->height / 2), axisBackground)
        && is_black(shot_pixel(&shot, l->plot.x + l->plot.width / 2, l->plot.y + 3));
    shot_release(&shot);
    return shown;
}

/* A view is gone when the host's background shows where it was. */
static bool view_gone(const void *arg)
{
    /* All three points must show the host's colour: the left margin, the middle of the plot and
       the level axis. One alone could match while part of the view is still on screen. */
    const Layout *l = arg;
    Shot shot = shot_grab(display, l->window);
    bool gone = is_host(shot_pixel(&shot, 2, l->height / 2))
        && is_host(shot_pixel(&shot, l->plot.x + l->plot.width / 2, l->plot.y + l->plot.height / 2))
        && is_host(shot_pixel(&shot, l->levelAxis.x + 20, l->height / 2));
    shot_release(&shot);
    return gone;
}

/* Deleted, not merely hidden: the view's native window has left the host window. */
static bool no_child_window(const void *arg)
{
    Window root, parent, *children = NULL;
    unsigned count = 0;
    /* Xlib allocates the list of children, which has to be freed with XFree; it stays NULL when
       there are none. */
    XQueryTree(display, *(const Window *)arg, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    return count == 0;
}

static bool trace_shown(const void *arg)
{
    const Layout *l = arg;
    Shot shot = shot_grab(display, l->window);
    int n = count_pixels(&shot, plot_interior(l), is_trace);
    shot_release(&shot);
    /* A complete trace crosses every column and so leaves about one pixel or more in each. Half
       the plot's width is enough to tell it from stray pixels without asking for an unbroken line. */
    return n > l->plot.width / 2;
}

static bool trace_absent(const void *arg)
{
    /* Stricter than the reverse of trace_shown: one pixel left over is enough to fail. Between
       none and half the plot's width both conditions are false. */
    const Layout *l = arg;
    Shot shot = shot_grab(display, l->window);
    int n = count_pixels(&shot, plot_interior(l), is_trace);
    shot_release(&shot);
    return n == 0;
}

/* ---- a test spectrum: flat noise floor with two occupied bands ---- */

enum { bins = 2048 };
/* Spread over 2048 bins this gives 976.5625 Hz per bin, the factor between the bin numbers in
   make_spectrum and the frequencies in records. */
static const int32_t bandwidth = 2000000; /* complex sampling: the band is 2 MHz wide */
static const uint64_t startFrequency = 100000000;
/* make_spectrum fills this and records once, from main, before any group runs. The groups share
   them and leave them as they are. */
static float spectrum[bins];
static TarnSignalRecord records[2];

/* The signals as SignalDetecting would describe them: Hz from the band's start. */
static void make_spectrum(void)
{
    /* With 976.5625 Hz per bin, record 0 covers bins 500 to 599: its centre is 550 * 976.5625 =
       537109.375 Hz and its width 97656.25 Hz. Record 1 covers bins 1300 to 1349, with its centre
       at 1293945.3125 Hz and a width of 48828.125 Hz. The last values, 40 and 30, are the bands'
       levels above the floor of -80. */
    const double binWidth = (double)bandwidth / bins;
    for (int b = 0; b < bins; ++b)
        spectrum[b] = -80.0f;
    for (int b = 500; b < 600; ++b)
        spectrum[b] = -40.0f;
    for (int b = 1300; b < 1350; ++b)
        spectrum[b] = -50.0f;
    records[0] = (TarnSignalRecord){550 * binWidth, 100 * binWidth, 40.0};
    records[1] = (TarnSignalRecord){1325 * binWidth, 50 * binWidth, 30.0};
}

/* The records count from the band's start while startFrequency is passed separately, so code that
   calls SelectFrequence afterwards has to add startFrequency to a record's centre. */
static void show_test_spectrum(TarnView *view)
{
    tarn.ShowFFT(view, spectrum, bins, true, bandwidth, startFrequency, records, 2);
}


/* Fill of a signal's rectangle in rows free of the trace. */
static int fill_count(const Shot *shot, const Layout *l, int column, PixelTest test)
{
    /* One column, 100 rows, beginning 10 below the plot's top. In the 600 pixel high views the
       trace stays below these rows: even the stronger signal, -40 dB in a range of -105 to -5,
       peaks at 35 % of the height, near row 200. Callers ask for more than 80 of the 100, which
       leaves room for other things drawn across the column. */
    Rect column_rows = {column, l->plot.y + 10, 1, 100};
    return count_pixels(shot, column_rows, test);
}

/* Waits on what a view shows. */
typedef struct {
    const Layout *layout;
    int column;
    PixelTest test;
} FillWait;

static bool fill_shown(const void *arg)
{
    const FillWait *wait = arg;
    Shot shot = shot_grab(display, wait->layout->window);
    bool shown = fill_count(&shot, wait->layout, wait->column, wait->test) > 80;
    shot_release(&shot);
    return shown;
}

/* The earlier picture stays the caller's: it must not be released before the wait is over, and the
   area must lie within both pictures. */
typedef struct {
    Window window;
    const Shot *before;
    Rect area;
} ChangeWait;

static bool area_changed(const void *arg)
{
    const ChangeWait *wait = arg;
    Shot shot = shot_grab(display, wait->window);
    /* Already true when the first pixels differ, perhaps halfway through a repaint. Code that goes
       on to examine the new picture should let the loop run a little longer first, as group_wheel
       does. */
    bool changed = !same_area(wait->before, &shot, wait->area);
    shot_release(&shot);
    return changed;
}

static bool freq_labels_gone(const void *arg)
{
    const Layout *l = arg;
    Shot shot = shot_grab(display, l->window);
    /* Looks at the rows of text alone, so the axis's frame and the trace play no part. */
    bool gone = count_pixels(&shot, freq_text_area(l), is_text) == 0;
    shot_release(&shot);
    return gone;
}

/* ---- callbacks ---- */

enum { maxCalls = 64 };
/* count goes on past the 64 stored indices, so the number of calls stays right even in a flood.
   index[i] means something only for i below both count and maxCalls. */
typedef struct {
    int count;
    int index[maxCalls];
} Calls;

/* Shared by all groups and also written by destroy_own_view. A group calls reset_calls once its
   view is set up, or it would count the calls of the group before. */
static Calls callsA, callsB;

static void record_call(Calls *calls, int32_t index)
{
    if (calls->count < maxCalls)
        calls->index[calls->count] = index;
    ++calls->count;
}

/* The callback receives an index and nothing that names its view. Telling two views apart
   therefore takes two functions, each with its own record. */
static void on_select_a(int32_t index) { record_call(&callsA, index); }
static void on_select_b(int32_t index) { record_call(&callsB, index); }

/* Zeroed entries look like calls with signal 0, so a check for index 0 also has to test count. */
static void reset_calls(void)
{
    memset(&callsA, 0, sizeof callsA);
    memset(&callsB, 0, sizeof callsB);
}

/* The wanted count comes by pointer because a Condition takes one untyped argument. Further calls
   also end the wait, so checks that need an exact number compare callsA.count themselves. */
static bool a_called(const void *arg)
{
    return callsA.count >= *(const int *)arg;
}

static bool b_called(const void *arg)
{
    return callsB.count >= *(const int *)arg;
}

/* Blocks in the loop until calls has count calls or guard_ms pass; returns the
 * milliseconds it took. Without the views waking the loop up, input would
 * wait for the guard. */
static int block_until_called(const Calls *calls, int count, int guard_ms)
{
    const gint64 start = now_ms();
    bool guard = false;
    guint source = g_timeout_add((guint)guard_ms, raise_flag, &guard);
    while (calls->count < count && !guard)
        g_main_context_iteration(NULL, TRUE);
    /* If the guard has fired, raise_flag has already removed the source, and removing it twice
       makes GLib complain. If it has not, it must go now, since it would later write to a variable
       of a function that has returned. */
    if (!guard)
        g_source_remove(source);
    return (int)(now_ms() - start);
}

/* ---- XTEST input ---- */

static void pointer_to(Window window, int x, int y)
{
    /* XTEST moves the pointer in root coordinates, so the window's position is added by the
       server's own translation. */
    int rootX, rootY;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    /* Gives the view time to see the pointer arrive before a button follows. */
    pump(30);
}

/* Sends the press and the release but does not run the loop afterwards. The click is thus still
   waiting when the caller starts to iterate, which group_click needs to time the wake-up. */
static void press_button(Window window, int x, int y, unsigned button)
{
    pointer_to(window, x, y);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

/* X reports the wheel as buttons: one notch away from the user is a press and a release of button
   4. */
enum { leftButton = 1, middleButton = 2, rightButton = 3, wheelAway = 4 };

/* ---- a window with a view in it ---- */

typedef struct {
    Window window;
    TarnView *view;
    Layout layout;
} Host;

/* Returns without waiting for the view to be painted, so most callers go on with pump_until and
   view_shown. From here on a failing check saves this window, even if another host was opened
   before it. */
static Host open_host(int x, int y, int windowWidth, int windowHeight, int viewWidth,
                      int viewHeight)
{
    Host host;
    host.window = open_window(x, y, windowWidth, windowHeight);
    host.view = tarn.CreateView((TarnHostWindow)host.window, viewWidth, viewHeight);
    host.layout = layout_of(host.window, viewWidth, viewHeight);
    failure_window = host.window;
    return host;
}

/* The view goes before its parent, with some loop time in between for cleanup that the library
   leaves to the loop. failure_window is cleared last, because taking a picture of a destroyed
   window is an X error, and Xlib's default handler ends the program on one. */
static void close_host(Host *host)
{
    tarn.DestoryView(host->view);
    pump(50);
    close_window(host->window);
    failure_window = 0;
}

/* ---- check groups ---- */

/* A viewable 320x240 window among the root window's children. */
static bool top_level_shown(const void *unused)
{
    (void)unused;
    Window root, parent, *children = NULL;
    unsigned count = 0;
    /* Only direct children of the root window are listed, so the view counts as top level only
       while nothing has put it inside another window. */
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width == 320
            && a.height == 240)
            found = true;
    }
    if (children)
        XFree(children);
    return found;
}

/* The coordinates are spelled out for a view of 800 x 600: the level axis starts at 800 - 48 =
   752, and the frequency axis covers rows 600 - 27 = 573 to 600 - 9 = 591. A change of the layout
   has to be carried into these numbers and messages too. */
static void group_new_view(void)
{
    Host host = open_host(0, 0, 900, 700, 800, 600);
    const Layout *l = &host.layout;
    check(host.view != NULL, "CreateView returns a handle", "a non-null handle");
    check(pump_until(view_shown, l, 5000), "the view appears in the host window",
          "margin rgb(15,18,23), level axis rgb(65,71,81) and a black plot within 5 s");

    /* One picture serves all the checks of the embedded view, so they judge the same moment. */
    Shot shot = shot_grab(display, host.window);
    /* The level axis ends at x = 792 and the frequency axis at y = 591, so (796,300) and (400,596)
       lie in the strips of margin left between them and the view's border. */
    check(rgb_same(shot_pixel(&shot, 2, 300), controlBackground) && rgb_same(shot_pixel(&shot, 796, 300), controlBackground)
              && rgb_same(shot_pixel(&shot, 400, 596), controlBackground),
          "margins left, right and below show the control's background",
          "rgb(15,18,23) at (2,300), (796,300), (400,596)");
    Rect plot = plot_interior(l);
    int black = count_pixels(&shot, plot, is_black);
    /* The tenth that may differ leaves room for lines drawn in the plot. The doubled percent sign
       is needed because the expectation is a printf format. */
    check(black > plot.width * plot.height * 9 / 10, "the empty plot is black",
          "at least 90%% of %dx%d plot pixels black, got %d", plot.width, plot.height, black);
    check(count_pixels(&shot, plot, is_trace) == 0, "an empty plot has no trace",
          "no pixel of rgb(49,195,255)");
    /* The window measures 900 x 700, so these two points lie outside the view but inside the
       window. */
    check(is_host(shot_pixel(&shot, 806, 300)) && is_host(shot_pixel(&shot, 400, 650)),
          "the host window shows around the view", "the host's rgb(128,64,128) right of and below 800x600");

    /* the frequency axis under the plot: frame, dark edge, labels in MHz */
    const Rect *f = &l->freqAxis;
    check(rgb_same(shot_pixel(&shot, f->x + 100, f->y), axisBorder)
              && rgb_same(shot_pixel(&shot, f->x + 100, f->y + f->height - 1), axisBorder),
          "the frequency axis is framed at y = h-27 and y = h-9", "rgb(174,181,190) at (106,573) and (106,591)");
    check(rgb_same(shot_pixel(&shot, f->x, f->y + 8), axisEdge), "the frequency axis has its dark left edge",
          "rgb(43,47,54) at (6,581)");
    check(rgb_same(shot_pixel(&shot, f->x + 100, f->y + 16), axisBackground),
          "the frequency axis background", "rgb(65,71,81) at (106,589)");
    Rect unitLeft = {f->x + 2, f->y + 4, 26, 11};
    Rect unitRight = {f->x + f->width - 28, f->y + 4, 26, 11};
    /* Each box is 26 x 11 pixels and starts 4 rows below the axis's top, clear of the frame. The
       count of light pixels shows that something is written there, not which letters. */
    check(count_pixels(&shot, unitLeft, is_text) > 10 && count_pixels(&shot, unitRight, is_text) > 10,
          "\"MHz\" stands at both ends of the frequency axis", "light glyph pixels at x 8..34 and %d..%d",
          unitRight.x, unitRight.x + 26);
    check(count_pixels(&shot, freq_text_area(l), is_text) > 200, "the frequency axis carries labels",
          "more than 200 light glyph pixels in its text rows");

    /* the level axis right of the plot: caption "dB" at the top, labels */
    const Rect *v = &l->levelAxis;
    /* The axis covers columns 752 to 792, which is 752 + 41 - 1. The last test makes sure that its
       frame does not go on into column 793. */
    check(v->x == 752 && rgb_same(shot_pixel(&shot, v->x + 20, v->y + v->height - 1), axisBorder)
              && rgb_same(shot_pixel(&shot, v->x + 40, 300), axisBorder) && !rgb_same(shot_pixel(&shot, v->x + 41, 300), axisBorder),
          "the level axis is 41 pixels wide from x = w-48", "its frame at x = 792 and y = 573, margin at x = 793");
    check(rgb_same(shot_pixel(&shot, v->x + 37, 300), axisBackground), "the level axis background",
          "rgb(65,71,81) at (789,300)");
    Rect caption = {v->x + 5, 1, 18, 9};
    check(count_pixels(&shot, caption, is_text) > 8, "the level axis has its caption \"dB\" at the top",
          "light glyph pixels at x 757..775, y 1..9");
    /* Starts below the caption and ends above the bottom frame: with an axis 574 pixels high, the
       rows are 20 to 571. */
    Rect levelLabels = {v->x + 6, 20, 30, v->height - 22};
    check(count_pixels(&shot, levelLabels, is_text) > 200, "the level axis carries labels",
          "more than 200 light glyph pixels");
    shot_release(&shot);
    close_host(&host);

    /* parent 0: a top-level window of its own */
    TarnView *own = tarn.CreateView(0, 320, 240);
    check(own != NULL && pump_until(top_level_shown, NULL, 5000), "CreateView with parent 0 opens a top-level window",
          "a handle and a viewable 320x240 child of the root window");
    /* This view has no host window, so there is nothing else to close; the loop still gets time to
       finish the removal. */
    tarn.DestoryView(own);
    pump(100);
}

static void group_spectrum(void)
{
    Host host = open_host(0, 0, 900, 700, 800, 600);
    const Layout *l = &host.layout;
    pump_until(view_shown, l, 5000);
    show_test_spectrum(host.view);
    check(pump_until(trace_shown, l, 5000), "ShowFFT draws the trace", "rgb(49,195,255) pixels in the plot");

    Shot shot = shot_grab(display, host.window);
    /* levels -80..-40 dB give the shown range [-105, -5]: the floor lies at 3/4 of the plot's height */
    const int floorRow = l->plot.y + 1 + (int)((l->plot.height - 1) * 0.75);
    /* Three rows allow for a rounding difference of one pixel either way. The 150 columns begin at
       the plot's left edge and end before signal 0, whose first bin, 500 of 2048, falls about 180
       pixels into the plot. */
    Rect floorLine = {l->plot.x + 1, floorRow - 1, 150, 3};
    check(count_pixels(&shot, floorLine, is_trace) >= 150, "the noise floor is a line at 3/4 of the plot",
          "150 trace pixels about row %d from x = 7", floorRow);

    const double span = bandwidth;
    /* The middle of the rectangle is taken between its two rounded edge columns. The range is 0 to
       the full bandwidth because nothing has been zoomed. */
    int c0 = (plot_column(l, records[0].centre - records[0].bandwidth / 2, 0, span)
              + plot_column(l, records[0].centre + records[0].bandwidth / 2, 0, span)) / 2;
    int c1 = (plot_column(l, records[1].centre - records[1].bandwidth / 2, 0, span)
              + plot_column(l, records[1].centre + records[1].bandwidth / 2, 0, span)) / 2;
    check(fill_count(&shot, l, c0, is_signal_fill) > 80 && fill_count(&shot, l, c1, is_signal_fill) > 80,
          "each signal is a translucent rectangle", "grey rgb(63,63,63) in columns %d and %d", c0, c1);
    /* The lower edge of signal 0 lies at 500 * 976.5625 = 488281.25 Hz. One column on either side
       covers rounding. */
    int edge0 = plot_column(l, records[0].centre - records[0].bandwidth / 2, 0, span);
    Rect edge = {edge0 - 1, l->plot.y + 10, 3, 100};
    check(count_pixels(&shot, edge, is_green_edge) > 80, "a signal's edges are green",
          "green pixels at x %d..%d", edge0 - 1, edge0 + 1);
    /* 1 MHz is bin 1024, well between the end of signal 0 at bin 600 and the start of signal 1 at
       bin 1300. */
    int between = plot_column(l, 1000000, 0, span);
    check(fill_count(&shot, l, between, is_black) > 80, "beside the signals the plot stays black",
          "black pixels in column %d", between);
    shot_release(&shot);
    close_host(&host);
}

/* A 900 x 700 host window with an 800 x 600 view that shows the test spectrum
 * and calls on_select_a, the calls recorded so far cleared; waitForTrace also
 * waits until the trace is on screen. */
static Host open_host_showing(bool waitForTrace)
{
    Host host = open_host(0, 0, 900, 700, 800, 600);
    pump_until(view_shown, &host.layout, 5000);
    show_test_spectrum(host.view);
    tarn.RegisterSelectIndexChanged(host.view, on_select_a);
    /* Groups that only call SelectFrequence can skip this wait, since the selection follows from
       the data passed to ShowFFT and not from what has been painted. */
    if (waitForTrace)
        pump_until(trace_shown, &host.layout, 5000);
    reset_calls();
    return host;
}

static void group_click(void)
{
    Host host = open_host_showing(true);
    const Layout *l = &host.layout;

    const double span = bandwidth;
    /* a_called reads the wanted number of calls through a pointer, hence a variable for each step. */
    int one = 1, two = 2, three = 3;
    /* press_x gives the window column for a frequency in the shown range, here the whole band. Row
       100 of the plot is inside the signal's rectangle and away from the trace. */
    press_button(host.window, press_x(l, records[1].centre, 0, span), l->plot.y + 100, leftButton);
    /* Has to come directly after the press. Any other pump in between would deliver the click and
       leave nothing to time. The limit of 2 s is well below the guard of 3 s, so the two outcomes
       cannot be confused. */
    int waited = block_until_called(&callsA, 1, 3000);
    check(waited < 2000, "a click wakes a blocked GLib loop", "the call within 2 s, not at the 3 s guard (took %d ms)",
          waited);
    check(pump_until(a_called, &one, 3000) && callsA.count == 1 && callsA.index[0] == 1,
          "a click on signal 1 calls back with 1", "one call with 1, got %d call(s), first %d", callsA.count,
          callsA.index[0]);
    int c1 = (plot_column(l, records[1].centre - records[1].bandwidth / 2, 0, span)
              + plot_column(l, records[1].centre + records[1].bandwidth / 2, 0, span)) / 2;
    /* The fill changes from grey 63 to grey 128 on selection, so waiting for the second colour
       proves the repaint and not just the callback. */
    FillWait highlighted = {l, c1, is_selected_fill};
    check(pump_until(fill_shown, &highlighted, 3000), "the selected signal is highlighted",
          "grey rgb(128,128,128) in column %d", c1);

    /* 1 MHz is between the signals, so the selection is dropped and the callback reports -1. */
    press_button(host.window, press_x(l, 1000000, 0, span), l->plot.y + 100, leftButton);
    check(pump_until(a_called, &two, 3000) && callsA.count == 2 && callsA.index[1] == -1,
          "a click beside every signal calls back with -1", "a second call with -1, got %d call(s)",
          callsA.count);

    /* Aimed at signal 0, where a selecting button would cause a call. As there is no event to wait
       for, the loop simply runs for 400 ms before the count is compared. */
    press_button(host.window, press_x(l, records[0].centre, 0, span), l->plot.y + 100, rightButton);
    pump(400);
    check(callsA.count == 2, "a right click selects nothing", "still 2 calls, got %d", callsA.count);

    press_button(host.window, press_x(l, records[0].centre, 0, span), l->plot.y + 100, middleButton);
    check(pump_until(a_called, &three, 3000) && callsA.count == 3 && callsA.index[2] == 0,
          "a middle click on signal 0 calls back with 0", "a third call with 0, got %d call(s)", callsA.count);
    close_host(&host);
}

static void group_select(void)
{
    Host host = open_host_showing(false);
    const Layout *l = &host.layout;

    /* No loop runs between the call and the check, so this passes only if the callback is made
       inside SelectFrequence. The argument is absolute: 100000000 + 537109.375 Hz. */
    tarn.SelectFrequence(host.view, (double)startFrequency + records[0].centre);
    check(callsA.count == 1 && callsA.index[0] == 0,
          "SelectFrequence inside signal 0 calls back with 0 before it returns",
          "one call with 0, got %d call(s), first %d", callsA.count, callsA.index[0]);
    tarn.SelectFrequence(host.view, (double)startFrequency + 1000000.0);
    check(callsA.count == 2 && callsA.index[1] == -1, "SelectFrequence beside every signal calls back with -1",
          "a second call with -1");
    /* 537109.375 Hz without the start frequency lies far below the band, which begins at 100 MHz,
       so no signal can match. */
    tarn.SelectFrequence(host.view, records[0].centre);
    check(callsA.count == 3 && callsA.index[2] == -1,
          "SelectFrequence counts from the start frequency of the last ShowFFT",
          "-1 for the signal's frequency without the start frequency, got %d", callsA.index[2]);

    tarn.RegisterSelectIndexChanged(host.view, NULL);
    /* Selects signal 1 with no callback registered. The highlight proves that the selection took
       place, and the count of 3 proves that it stayed silent. */
    tarn.SelectFrequence(host.view, (double)startFrequency + records[1].centre);
    const double span = bandwidth;
    int c1 = (plot_column(l, records[1].centre - records[1].bandwidth / 2, 0, span)
              + plot_column(l, records[1].centre + records[1].bandwidth / 2, 0, span)) / 2;
    FillWait highlighted = {l, c1, is_selected_fill};
    check(pump_until(fill_shown, &highlighted, 3000), "the selection still highlights signal 1",
          "grey rgb(128,128,128) in column %d", c1);
    check(callsA.count == 3, "no callback after RegisterSelectIndexChanged(NULL)", "no further call");
    close_host(&host);
}

static void group_wheel(void)
{
    Host host = open_host_showing(true);
    const Layout *l = &host.layout;
    /* Taken before the notch, as the reference for relabelled; it is released only after the wait. */
    Shot before = shot_grab(display, host.window);

    /* one notch away from the user over plot x = 373 zooms in by 3/4 around it */
    const int p = 373;
    /* Button events act where the pointer is, and the zoom keeps the frequency under the pointer
       in place. The pointer therefore has to be at column p first. */
    pointer_to(host.window, l->plot.x + p, l->plot.y + 100);
    XTestFakeButtonEvent(display, wheelAway, True, CurrentTime);
    XTestFakeButtonEvent(display, wheelAway, False, CurrentTime);
    XSync(display, False);
    ChangeWait relabelled = {host.window, &before, l->freqAxis};
    check(pump_until(area_changed, &relabelled, 3000), "the wheel over the plot redraws the frequency axis",
          "different labels after one notch");
    /* The wait above ends with the first changed pixel, so the rest of the repaint gets time
       before the picture that is measured. */
    pump(100);
    Shot after = shot_grab(display, host.window);
    check(callsA.count == 0, "the wheel selects nothing", "no call");

    const double span = bandwidth;
    /* Repeats the view's arithmetic: the frequency under the pointer keeps its place and both
       distances to the ends shrink to 3/4. Column 373 is about the middle, so the centre is near 1
       MHz and the range becomes roughly 0.25 to 1.75 MHz, 1.5 MHz instead of 2. */
    const double centre = span * p / (l->plot.width - 2);
    const double low = centre - centre * 0.75, high = centre + (span - centre) * 0.75;
    /* The edge at 1269531.25 Hz moves from about 63 % to about 68 % of the plot's width, far more
       than the tolerance of one column. */
    int edge = plot_column(l, records[1].centre - records[1].bandwidth / 2, low, high);
    Rect edgeArea = {edge - 1, l->plot.y + 10, 3, 100};
    check(count_pixels(&after, edgeArea, is_green_edge) > 80, "signal 1 moves where the zoomed range puts it",
          "its green left edge at x %d..%d", edge - 1, edge + 1);
    shot_release(&before);
    shot_release(&after);

    /* a press where only the zoomed mapping finds signal 1 */
    int x = press_x(l, records[1].centre, low, high);
    int one = 1;
    /* In the unzoomed range this column would stand for about 1.39 MHz, past the end of signal 1
       near 1.318 MHz. A view that zoomed its drawing but not its clicks would answer -1. */
    press_button(host.window, x, l->plot.y + 100, leftButton);
    check(pump_until(a_called, &one, 3000) && callsA.index[0] == 1,
          "after the zoom a click selects by the zoomed range", "a call with 1 for x = %d, got %d call(s), first %d",
          x, callsA.count, callsA.index[0]);
    close_host(&host);
}

static void group_two_views(void)
{
    /* The windows stand side by side, at x 0 to 619 and 640 to 1259. If they overlapped, one would
       appear in the other's pictures and catch its clicks, so the screen must be at least 1260
       pixels wide. */
    Host a = open_host(0, 0, 620, 460, 600, 440);
    Host b = open_host(640, 0, 620, 460, 600, 440);
    pump_until(view_shown, &a.layout, 5000);
    pump_until(view_shown, &b.layout, 5000);
    check(a.view != b.view, "two views have two handles", "different handles");
    tarn.RegisterSelectIndexChanged(a.view, on_select_a);
    tarn.RegisterSelectIndexChanged(b.view, on_select_b);
    reset_calls();
    /* Taken once both views are painted and before A changes, so any difference found later comes
       from the calls on A. */
    Shot bBefore = shot_grab(display, b.window);

    show_test_spectrum(a.view);
    /* open_host left failure_window at B, the window opened last. It is moved to whichever window
       the next checks look at. */
    failure_window = a.window;
    check(pump_until(trace_shown, &a.layout, 5000), "ShowFFT shows the spectrum in its view", "a trace in A");
    tarn.SetShowRangeX(a.view, 500000, 1500000);
    /* Enough time for a mistaken repaint of B to show; the checks on B look just once. */
    pump(300);
    failure_window = b.window;
    check(trace_absent(&b.layout), "the other view shows no trace", "no trace pixel in B");
    Shot bAfter = shot_grab(display, b.window);
    check(same_area(&bBefore, &bAfter, b.layout.freqAxis) && same_area(&bBefore, &bAfter, b.layout.levelAxis),
          "ShowFFT and SetShowRangeX on A leave B's axes alone", "B's axes unchanged");
    shot_release(&bBefore);
    shot_release(&bAfter);

    int one = 1;
    /* B never received a spectrum and so has no signals: wherever its plot is clicked, the answer
       is -1. */
    press_button(b.window, b.layout.plot.x + 200, 100, leftButton);
    check(pump_until(b_called, &one, 3000) && callsB.index[0] == -1 && callsA.count == 0,
          "a click on B calls B's callback only", "B called with -1 and A not called (A %d, B %d)", callsA.count,
          callsB.count);
    /* A's first call and no second one for B. Both counts start from the single reset_calls above,
       so calls in the steps between would show here too. */
    tarn.SelectFrequence(a.view, (double)startFrequency + records[0].centre);
    check(callsA.count == 1 && callsA.index[0] == 0 && callsB.count == 1,
          "SelectFrequence on A calls A's callback only", "A called with 0 and B not again");
    close_host(&b);
    close_host(&a);
}

/* The host's background beyond 400x300, the view's margin just inside. */
static bool shrunk_to_400x300(const void *arg)
{
    /* (450,150) and (200,350) were inside the old view and are outside the new one. (399,150) is
       the last column of the new margin, so the condition also fails if the view becomes too small
       or vanishes. */
    Shot shot = shot_grab(display, *(const Window *)arg);
    bool shrunk = is_host(shot_pixel(&shot, 450, 150)) && is_host(shot_pixel(&shot, 200, 350))
        && rgb_same(shot_pixel(&shot, 399, 150), controlBackground);
    shot_release(&shot);
    return shrunk;
}

static void group_resize(void)
{
    Host host = open_host(0, 0, 900, 700, 800, 600);
    pump_until(view_shown, &host.layout, 5000);
    tarn.ResizeView(host.view, 400, 300);
    /* The layout still described 800 x 600; all measurements below need the new one. */
    host.layout = layout_of(host.window, 400, 300);
    const Layout *l = &host.layout;
    /* The result is not used, because the checks that follow test the same points and more, with a
       message for each. */
    pump_until(shrunk_to_400x300, &host.window, 3000);
    Shot shot = shot_grab(display, host.window);
    /* Columns and rows count from 0, so a view of 400 x 300 ends at 399 and 299, and the host must
       already show at exactly 400 and 300. */
    check(is_host(shot_pixel(&shot, 450, 150)) && is_host(shot_pixel(&shot, 200, 350)) && is_host(shot_pixel(&shot, 400, 150))
              && is_host(shot_pixel(&shot, 200, 300)),
          "the view shrinks to 400x300", "the host's background at x = 400 and y = 300 and beyond");
    /* Right margin: the level axis ends at 392, leaving 393 to 399, 7 columns. Bottom margin: the
       frequency axis ends at 291, leaving 292 to 299, 8 rows. */
    check(rgb_same(shot_pixel(&shot, 399, 150), controlBackground) && rgb_same(shot_pixel(&shot, 200, 299), controlBackground)
              && rgb_same(shot_pixel(&shot, 2, 150), controlBackground) && rgb_same(shot_pixel(&shot, 393, 150), controlBackground)
              && rgb_same(shot_pixel(&shot, 200, 292), controlBackground),
          "margins of 6 left, 7 right and 8 below", "rgb(15,18,23) at x 2, 393, 399 and y 292, 299");
    Rect plot = plot_interior(l);
    /* The interior is one pixel smaller each way than the 346 x 273 named in the message. Column
       352 already belongs to the level axis and must not be black. */
    check(plot.width == 345 && plot.height == 272
              && count_pixels(&shot, plot, is_black) > plot.width * plot.height * 9 / 10
              && !is_black(shot_pixel(&shot, 352, 100)),
          "the plot covers (6,0) to (351,272)", "a black plot of 346x273 ending at x = 351");
    /* The same distances from the lower border as in the large view: 300 - 27 = 273 and 300 - 9 =
       291. */
    check(rgb_same(shot_pixel(&shot, 100, 273), axisBorder) && rgb_same(shot_pixel(&shot, 352, 280), axisBorder)
              && rgb_same(shot_pixel(&shot, 100, 291), axisBorder) && rgb_same(shot_pixel(&shot, 6, 280), axisEdge),
          "the frequency axis covers (6,273) to (352,291)", "its frame at y 273 and 291 and x 352, edge at x 6");
    check(rgb_same(shot_pixel(&shot, 352, 100), axisBorder) && rgb_same(shot_pixel(&shot, 392, 100), axisBorder)
              && rgb_same(shot_pixel(&shot, 389, 150), axisBackground) && rgb_same(shot_pixel(&shot, 370, 273), axisBorder),
          "the level axis covers (352,0) to (392,273)", "its frame at x 352 and 392 and y 273");
    /* The shorter axis has room for fewer labels, so the threshold is 50 and not the 200 used at
       800 x 600. */
    check(count_pixels(&shot, freq_text_area(l), is_text) > 50, "the frequency axis is labelled at 400x300",
          "light glyph pixels in its text rows");
    shot_release(&shot);
    close_host(&host);
}

static void group_clear(void)
{
    Host host = open_host_showing(true);
    const Layout *l = &host.layout;
    /* Kept to compare the level axis, which has to come through Clear pixel for pixel. */
    Shot before = shot_grab(display, host.window);

    tarn.Clear(host.view);
    check(pump_until(trace_absent, l, 3000), "Clear removes the trace", "no trace pixel");
    /* The trace and the labels may vanish in separate repaints, so both are awaited before the
       picture that the next checks share. */
    pump_until(freq_labels_gone, l, 3000);
    Shot after = shot_grab(display, host.window);
    const double span = bandwidth;
    int c0 = plot_column(l, records[0].centre, 0, span);
    check(fill_count(&after, l, c0, is_black) > 80, "Clear removes the signals", "black in column %d", c0);
    check(count_pixels(&after, freq_text_area(l), is_text) == 0, "a cleared frequency axis has no labels",
          "no glyph pixel: the range is [0, 0]");
    check(same_area(&before, &after, l->levelAxis), "Clear keeps the level axis",
          "the level axis as before Clear");
    shot_release(&before);
    shot_release(&after);

    /* Signal 0 was at this frequency before Clear. The answer -1 shows two things at once: the
       signals are gone and the callback is still registered. */
    tarn.SelectFrequence(host.view, (double)startFrequency + records[0].centre);
    check(callsA.count == 1 && callsA.index[0] == -1, "Clear keeps the callback",
          "one call with -1 (no signals), got %d", callsA.count);
    show_test_spectrum(host.view);
    check(pump_until(trace_shown, l, 3000), "ShowFFT after Clear shows normally", "the trace again");
    close_host(&host);
}

static void group_destroy(void)
{
    Host host = open_host_showing(false);
    const Layout *l = &host.layout;

    tarn.DestoryView(host.view);
    check(pump_until(view_gone, l, 3000), "DestoryView removes the view", "the host's background where it was");
    /* view_gone would also be satisfied by a hidden window; this asks the server whether the
       native window still exists. */
    check(pump_until(no_child_window, &host.window, 3000), "DestoryView deletes the view's window",
          "no child window left in the host window");
    /* From here to SelectFrequence, host.view is a dead handle on purpose. The library has to
       recognise it, as the host passes it on unchanged. */
    tarn.DestoryView(host.view);
    tarn.ShowFFT(host.view, spectrum, bins, true, bandwidth, startFrequency, records, 2);
    tarn.Clear(host.view);
    tarn.ResizeView(host.view, 300, 200);
    tarn.SetShowRangeX(host.view, 0, 1000);
    /* Registers the other callback, so that a call would be noticed whether the old or the new
       registration were in force. */
    tarn.RegisterSelectIndexChanged(host.view, on_select_b);
    tarn.SelectFrequence(host.view, (double)startFrequency + records[0].centre);
    pump(300);
    check(view_gone(l) && callsA.count == 0 && callsB.count == 0,
          "every function on a destroyed handle does nothing", "nothing drawn and no call");

    TarnView *again = tarn.CreateView((TarnHostWindow)host.window, 800, 600);
    check(again != NULL && pump_until(view_shown, l, 5000), "a new view works after the old one's end",
          "a view on screen");
    /* close_host would pass the old handle in host.view, so the new view and the window are closed
       one by one. */
    tarn.DestoryView(again);
    pump(50);
    close_window(host.window);
}

/* The callback destroys the view it belongs to, and then uses its handle. */
static TarnView *selfDestroying;
/* Runs inside the library's own call or event handling, so the library returns into code whose
   view no longer exists. The call is recorded first, because the record is what the group
   examines. If the handle were still alive, the SelectFrequence at the end would call back again
   and raise the count above 1. */
static void destroy_own_view(int32_t index)
{
    record_call(&callsA, index);
    TarnView *view = selfDestroying;
    tarn.DestoryView(view);
    tarn.ShowFFT(view, spectrum, bins, true, bandwidth, startFrequency, records, 2);
    tarn.SelectFrequence(view, (double)startFrequency + records[1].centre);
}

/* Goes through the two ways into the callback: first a direct SelectFrequence, then, with a second
   view in the same window, a click delivered by the loop. */
static void group_destroy_in_callback(void)
{
    Host host = open_host(0, 0, 900, 700, 800, 600);
    const Layout *l = &host.layout;
    pump_until(view_shown, l, 5000);
    show_test_spectrum(host.view);
    /* The callback is told only an index, so it finds its view through this variable, which must
       be set before anything can select. */
    selfDestroying = host.view;
    tarn.RegisterSelectIndexChanged(host.view, destroy_own_view);
    reset_calls();

    tarn.SelectFrequence(host.view, (double)startFrequency + records[0].centre);
    check(callsA.count == 1 && callsA.index[0] == 0, "the callback runs once inside SelectFrequence",
          "one call with 0, got %d", callsA.count);
    check(pump_until(view_gone, l, 3000), "the view destroyed in SelectFrequence's callback disappears",
          "the host's background where it was");
    check(pump_until(no_child_window, &host.window, 3000), "and its window is deleted, not only hidden",
          "no child window left in the host window");
    /* The handle died during the earlier call. Had it survived, the same frequency could lead to a
       second call. */
    tarn.SelectFrequence(host.view, (double)startFrequency + records[0].centre);
    pump(200);
    check(callsA.count == 1, "its handle is dead afterwards", "no further call");

    host.view = tarn.CreateView((TarnHostWindow)host.window, 800, 600);
    pump_until(view_shown, l, 5000);
    show_test_spectrum(host.view);
    selfDestroying = host.view;
    tarn.RegisterSelectIndexChanged(host.view, destroy_own_view);
    pump_until(trace_shown, l, 5000);
    reset_calls();
    int one = 1;
    press_button(host.window, press_x(l, records[1].centre, 0, bandwidth), l->plot.y + 100, leftButton);
    check(pump_until(a_called, &one, 3000) && callsA.index[0] == 1, "a click calls the destroying callback",
          "one call with 1, got %d", callsA.count);
    check(pump_until(view_gone, l, 3000), "the view destroyed in a click's callback disappears",
          "the host's background where it was");
    check(pump_until(no_child_window, &host.window, 3000), "and its window is deleted, not only hidden",
          "no child window left in the host window");
    /* The press now lands on the bare host window, at the place where signal 1 was drawn. */
    press_button(host.window, press_x(l, records[1].centre, 0, bandwidth), l->plot.y + 100, leftButton);
    pump(300);
    check(callsA.count == 1, "a click where it was calls nothing", "no further call");
    /* The view destroyed itself, so only the window is left; the handle in host.view is dead. */
    close_window(host.window);
    failure_window = 0;
}

/* ---- what the library prints on the host's stderr ---- */

static int saved_stderr = -1;
/* mkstemp replaces the Xs in place, so this is a writable array and not a pointer to a literal.
   After the first capture the name is used up, which limits a process to one capture. */
static char stderr_path[] = "/tmp/tarnscope-host-stderr-XXXXXX";

/* Works on descriptor 2 and not on the stderr stream, so text is caught whichever way the library
   writes it. What check prints goes to stdout and is not affected. */
static void capture_stderr(void)
{
    fflush(stderr);
    int fd = mkstemp(stderr_path);
    /* The duplicate keeps the original destination open while descriptor 2 points to the file;
       captured_stderr needs it to switch back. */
    saved_stderr = dup(2);
    dup2(fd, 2);
    close(fd);
}

/* Restores stderr and returns what was written to it meanwhile (truncated to size - 1). */
static const char *captured_stderr(char *text, size_t size)
{
    /* Text still buffered belongs to the capture, so it is flushed before descriptor 2 is switched
       back. */
    fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    FILE *file = fopen(stderr_path, "rb");
    /* One byte is left for the terminator, so size must be at least 1. If the file cannot be
       opened, the text is empty. */
    size_t n = file ? fread(text, 1, size - 1, file) : 0;
    if (file)
        fclose(file);
    unlink(stderr_path);
    text[n] = '\0';
    return text;
}

/* The host destroys its window before the view in it. */
static void group_parent_destroyed(void)
{
    /* Starts before the first window is opened and lasts until the second view has closed, so
       messages from late cleanup are caught as well. */
    capture_stderr();
    Host host = open_host_showing(true);
    /* a repaint on its way when the window goes */
    tarn.SetShowRangeX(host.view, 500000, 1500000);
    /* The server removes the view's native window along with its parent, while the library still
       holds the view and perhaps a repaint for it. */
    close_window(host.window);
    pump(300);
    show_test_spectrum(host.view);
    tarn.ResizeView(host.view, 300, 200);
    tarn.SetShowRangeX(host.view, 0, 1000);
    /* Signal 0 exists at this frequency and on_select_a is registered, so a view still in working
       order would be counted in callsA. */
    tarn.SelectFrequence(host.view, (double)startFrequency + records[0].centre);
    pump(300);
    check(callsA.count == 0, "a view whose parent is gone is inert", "no call, got %d", callsA.count);
    /* Losing the parent does not end the handle's life for the host, so it is still handed back,
       and the loop gets time for anything left to do. */
    tarn.DestoryView(host.view);
    pump(500);

    Host again = open_host(0, 0, 900, 700, 800, 600);
    check(pump_until(view_shown, &again.layout, 5000), "a new view works afterwards", "a view on screen");
    close_host(&again);
    char text[2048];
    /* stderr is restored before the check, so a failure from here on shows its messages in the
       usual place. */
    captured_stderr(text, sizeof text);
    check(text[0] == '\0', "destroying the parent first prints nothing on stderr", "no output, got: %s", text);
}

/* Carries the arguments to the thread and one result back. It lives on the stack of
   group_wrong_thread, which joins the thread before it reads created. */
typedef struct {
    Window window;
    TarnView *view;
    TarnView *created;
} ThreadCalls;

/* Each call would leave a mark if it were carried out: an empty spectrum and Clear would remove
   the trace, ResizeView would move the margins, SelectFrequence would call back, and DestoryView,
   placed last, would take the view away. */
static void *call_from_thread(void *arg)
{
    ThreadCalls *calls = arg;
    calls->created = tarn.CreateView((TarnHostWindow)calls->window, 200, 100);
    tarn.ShowFFT(calls->view, NULL, 0, false, 0, 0, NULL, 0);
    tarn.Clear(calls->view);
    tarn.SetShowRangeX(calls->view, 0, 10);
    tarn.ResizeView(calls->view, 300, 200);
    tarn.RegisterSelectIndexChanged(calls->view, on_select_b);
    tarn.SelectFrequence(calls->view, (double)startFrequency + records[0].centre);
    tarn.DestoryView(calls->view);
    return NULL;
}

static void group_wrong_thread(void)
{
    Host host = open_host_showing(true);
    const Layout *l = &host.layout;

    ThreadCalls calls = {host.window, host.view, NULL};
    pthread_t thread;
    pthread_create(&thread, NULL, call_from_thread, &calls);
    /* The main thread waits here without running its loop, so the calls have to return by
       themselves; one that waited for the main thread would hang the test. */
    pthread_join(thread, NULL);
    /* Work that the calls had merely queued for the main thread would be done now, before the view
       is examined. */
    pump(400);
    check(calls.created == NULL, "CreateView on another thread returns NULL", "NULL");
    check(view_shown(l) && trace_shown(l) && callsA.count == 0 && callsB.count == 0,
          "view functions on another thread do nothing", "the view with its trace, no call");
    /* The same call as in the thread, now from the thread that created the view. The answer
       arriving in callsA also shows that on_select_b was not registered. */
    tarn.SelectFrequence(host.view, (double)startFrequency + records[0].centre);
    check(callsA.count == 1 && callsA.index[0] == 0, "the view still works on its own thread",
          "a call with 0");
    close_host(&host);
}

/* ---- without a display ---- */

static bool require_computation(void)
{
    return check(tarn.Init && tarn.CalcFFT && tarn.SignalDetecting && tarn.freeBuffer,
                 "the library exports the computation functions", "Init, CalcFFT, SignalDetecting, freeBuffer");
}

static void headless_checks(void);

static void group_no_display(void)
{
    /* The environment is prepared by whoever starts the program. main opens no display for this
       group, so display is null and pump uses GLib alone. */
    check(!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"), "the process has no display",
          "DISPLAY and WAYLAND_DISPLAY unset");
    headless_checks();
}

/* Tests only that DISPLAY is set; that no server answers there is up to the caller. main does not
   try to connect either, so the library is the first to deal with it. */
static void group_unreachable_display(void)
{
    check(getenv("DISPLAY") != NULL, "the process names a display", "DISPLAY set");
    headless_checks();
}

static void headless_checks(void)
{
    if (!require_computation())
        return;
    tarn.Init();

    /* a complex tone at +1/8 of the sample rate, full scale / 4 */
    char path[] = "/tmp/tarnscope-host-XXXXXX";
    int fd = mkstemp(path);
    enum { n = 1024, frames = 4 };
    /* Pairs of cosine and sine for 4 frames of 1024 points: 8192 numbers of 16 bits, 16384 bytes. */
    int16_t samples[2 * n * frames];
    /* The tone repeats every 8 samples. Sample 0 is (8192, 0), sample 1 (5793, 5793) and sample 2
       (0, 8192); the sine following the cosine makes the frequency positive. */
    for (int i = 0; i < n * frames; ++i) {
        samples[2 * i] = (int16_t)lround(8192.0 * cos(2.0 * M_PI * i / 8.0));
        samples[2 * i + 1] = (int16_t)lround(8192.0 * sin(2.0 * M_PI * i / 8.0));
    }
    /* A short write counts as a failure too, since CalcFFT would then read fewer frames than it is
       told. */
    bool written = fd >= 0 && write(fd, samples, sizeof samples) == (ssize_t)sizeof samples;
    if (fd >= 0)
        close(fd);
    /* The result is read below as n = 1024 values, 2 to the power 10, so the 10 here and n have to
       change together. */
    float *result = written ? tarn.CalcFFT(path, true, 10, frames) : NULL;
    unlink(path);
    /* Bins of exactly zero magnitude read 0 dB, so the peak is sought among the others. */
    int peak = -1;
    /* peak stays -1 when there is no result or every bin is zero, and the check below then fails
       with -1 in its message. */
    if (result)
        for (int i = 0; i < n; ++i)
            if (result[i] != 0.0f && (peak < 0 || result[i] > result[peak]))
                peak = i;
    /* Zero frequency stands in the middle, at 512, and a tone at 1/8 of the sample rate lies 1024
       / 8 = 128 bins above it, at 640. */
    check(result && peak == n / 2 + n / 8, "CalcFFT works without a display",
          "the tone's peak at position %d, got %d", n / 2 + n / 8, peak);
    if (result) {
        /* The division gives (1024 - 100) / 202 = 4 records of room. count starts at -1 so that a
           call which never writes it fails the check. */
        TarnSignalRecord found[(n - 100) / 202];
        int32_t count = -1;
        tarn.SignalDetecting(result, n, 1.0, 6.0, found, &count);
        check(count >= 0, "SignalDetecting works without a display", "a record count");
        /* The library allocated the buffer and so has to release it; free from this program might
           belong to another allocator. */
        tarn.freeBuffer(result);
    }

    TarnView *view = tarn.CreateView(0, 300, 200);
    check(view != NULL, "CreateView without a display gives an off-screen view", "a handle");
    tarn.ShowFFT(view, spectrum, bins, true, bandwidth, startFrequency, records, 2);
    tarn.RegisterSelectIndexChanged(view, on_select_a);
    reset_calls();
    /* The answer is expected inside the call, so this works before the loop has run at all. The
       pump afterwards gives a repaint without a display the chance to run. */
    tarn.SelectFrequence(view, (double)startFrequency + records[1].centre);
    check(callsA.count == 1 && callsA.index[0] == 1, "the off-screen view selects", "a call with 1");
    pump(100);
    tarn.DestoryView(view);
    pump(100);
}

/* ---- look: screenshots for a person ---- */

static void look(const char *outdir)
{
    if (!require_computation())
        return;
    Host host = open_host(0, 0, 900, 700, 800, 600);
    const Layout *l = &host.layout;
    pump_until(view_shown, l, 5000);
    /* the detector's own view of the test spectrum, with a little ripple */
    float smoothed[bins];
    /* The ripple stays within 3 dB, so the floor moves between -83 and -77 dB while the bands keep
       their places. */
    for (int b = 0; b < bins; ++b)
        smoothed[b] = spectrum[b] + 3.0f * (float)sin(b * 0.7) * (float)cos(b * 0.13);
    TarnSignalRecord found[(bins - 100) / 202];
    int32_t count = 0;
    /* The detector is given this copy and the view then shows the same buffer, so the picture has
       whatever the detector left in it. */
    float copy[bins];
    memcpy(copy, smoothed, sizeof copy);
    tarn.SignalDetecting(copy, bins, (double)bandwidth / bins, 6.0, found, &count);
    tarn.ShowFFT(host.view, copy, bins, true, bandwidth, startFrequency, found, count);
    tarn.RegisterSelectIndexChanged(host.view, on_select_a);
    pump(800);
    char path[512];
    snprintf(path, sizeof path, "%s/view.png", outdir);
    save_window(host.window, path);
    /* With nothing detected, found[0] is not filled, so there is no place to click. */
    if (count > 0)
        press_button(host.window, press_x(l, found[0].centre, 0, bandwidth), 150, leftButton);
    pump(300);
    /* By the factor of 3/4 per notch that group_wheel expects, two notches leave 9/16 of the band,
       1.125 of 2 MHz. */
    for (int notch = 0; notch < 2; ++notch) {
        pointer_to(host.window, l->plot.x + 200, 150);
        XTestFakeButtonEvent(display, wheelAway, True, CurrentTime);
        XTestFakeButtonEvent(display, wheelAway, False, CurrentTime);
        pump(300);
    }
    snprintf(path, sizeof path, "%s/view-clicked-zoomed.png", outdir);
    save_window(host.window, path);
    /* callsA starts out zeroed, so without a callback the first index prints as 0; the number of
       callbacks before it tells the two cases apart. */
    printf("%d signal(s) detected, %d callback(s), first index %d\n", count, callsA.count, callsA.index[0]);
    close_host(&host);
}

/* ---- the spectrogram view, embedded the same way ---- */

typedef struct {
    Window window;
    int x, y;
} WindowPoint;

/* viridis' bright end (yellow) at the point. */
static bool bright_at(const void *arg)
{
    const WindowPoint *p = arg;
    Shot shot = shot_grab(display, p->window);
    Rgb c = shot_pixel(&shot, p->x, p->y);
    shot_release(&shot);
    /* The limits take in a range of yellows. The host's rgb(128,64,128) and the black of an empty
       plot both fail them, so the condition cannot hold before the view has drawn its data. */
    return c.r >= 200 && c.g >= 200 && c.b <= 100;
}

static bool host_at(const void *arg)
{
    const WindowPoint *p = arg;
    Shot shot = shot_grab(display, p->window);
    bool host = is_host(shot_pixel(&shot, p->x, p->y));
    shot_release(&shot);
    return host;
}

static void group_spectrogram(void)
{
    check(tarn.TarnCreateSpectrogramView && tarn.TarnFeedSpectrogramView && tarn.TarnLinkSpectrogramView
              && tarn.TarnResizeSpectrogramView && tarn.TarnDestroySpectrogramView,
          "the library exports the spectrogram view functions", "all five found by dlsym");
    if (!tarn.TarnCreateSpectrogramView)
        return;
    Window window = open_window(0, 0, 900, 700);
    failure_window = window;
    TarnSpectrogramViewRequest request;
    /* Zeroing first leaves each field not named below null or 0. size then tells the library how
       large the structure is in this program; all requests in this group are built this way. */
    memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.parent = (TarnHostWindow)window;
    request.width = 800;
    request.height = 600;
    TarnStatus status = tarn.TarnCreateSpectrogramView(&request);
    /* The handle comes back in the request itself, while the returned status holds a code and a
       message. */
    check(status.code == TARN_OK && request.view != NULL, "TarnCreateSpectrogramView gives a handle",
          "TARN_OK and a handle, got %d: %s", status.code, status.message);
    TarnView *view = request.view;

    /* Two rows of two levels: quiet, then loud, over 2 s and 2 MHz. */
    const float levels[] = {-100.0f, -100.0f, -10.0f, -10.0f};
    /* levels is read row by row: with 2 rows of 2, the first pair is the quiet row and the second
       pair the loud one. The feed is kept to the end, to be tried once more on the dead handle. */
    TarnSpectrogramFeed feed;
    memset(&feed, 0, sizeof feed);
    feed.size = sizeof feed;
    feed.view = view;
    feed.levels = levels;
    feed.rows = 2;
    feed.count = 2;
    feed.duration = 2.0;
    feed.span = 2e6;
    feed.startFrequency = startFrequency;
    status = tarn.TarnFeedSpectrogramView(&feed);
    check(status.code == TARN_OK, "a matrix feeds the view", "TARN_OK, got %d: %s", status.code, status.message);
    /* The plot spans [6, 733) across and [0, 573) down; the loud row is the lower half. */
    const WindowPoint loud = {window, 370, 430}, quiet = {window, 370, 140};
    check(pump_until(bright_at, &loud, 5000), "the loud row shows in the map's bright colour, driven by GLib alone",
          "a yellow pixel at (370,430) within 5 s");
    /* Asked after the loud row has appeared. Earlier, an unpainted view would pass as well. */
    check(!bright_at(&quiet), "the quiet row does not", "no yellow at (370,140)");

    /* Linked to a spectrum view in a window of its own. */
    Host spectrum = open_host(0, 0, 900, 300, 800, 250);
    show_test_spectrum(spectrum.view);
    TarnSpectrogramViewRequest link;
    memset(&link, 0, sizeof link);
    link.size = sizeof link;
    link.view = view;
    link.spectrumView = spectrum.view;
    status = tarn.TarnLinkSpectrogramView(&link);
    check(status.code == TARN_OK, "TarnLinkSpectrogramView takes a spectrum view's handle", "TARN_OK, got %d: %s",
          status.code, status.message);
    /* The linked view is destroyed while the spectrogram view lives on, so the resize and destroy
       below also show that the link does no harm. close_host clears failure_window, which is why
       it is set again. */
    close_host(&spectrum);
    failure_window = window;

    TarnSpectrogramViewRequest resize;
    memset(&resize, 0, sizeof resize);
    resize.size = sizeof resize;
    resize.view = view;
    resize.width = 400;
    resize.height = 300;
    status = tarn.TarnResizeSpectrogramView(&resize);
    /* Before the resize this point lay in the yellow lower half, since 600 is below 733 and 500
       below 573. The host's colour there therefore proves that the view has given up the area. */
    const WindowPoint outside = {window, 600, 500};
    check(status.code == TARN_OK && pump_until(host_at, &outside, 5000), "the resized view leaves the host around it",
          "the host's colour at (600,500) within 5 s");

    TarnSpectrogramViewRequest destroy;
    memset(&destroy, 0, sizeof destroy);
    destroy.size = sizeof destroy;
    destroy.view = view;
    status = tarn.TarnDestroySpectrogramView(&destroy);
    /* Inside the shrunken view of 400 x 300, so the host's colour appears here only when the view
       is gone. */
    const WindowPoint inside = {window, 200, 100};
    check(status.code == TARN_OK && pump_until(host_at, &inside, 5000), "a destroyed spectrogram view disappears",
          "the host's colour at (200,100) within 5 s");
    /* The same request a second time: unlike the spectrum functions, which silently do nothing,
       these report a dead handle through their status. */
    status = tarn.TarnDestroySpectrogramView(&destroy);
    check(status.code == TARN_ERROR_INVALID_ARGUMENT, "a dead handle is refused",
          "TARN_ERROR_INVALID_ARGUMENT, got %d", status.code);
    feed.view = view;
    check(tarn.TarnFeedSpectrogramView(&feed).code == TARN_ERROR_INVALID_ARGUMENT, "feeding a dead handle is refused",
          "TARN_ERROR_INVALID_ARGUMENT");
    close_window(window);
    failure_window = 0;
}

/* ---- main ---- */

typedef struct {
    const char *name;
    void (*run)(void);
    bool needsDisplay;
} Group;

/* The order is that in which "all" runs them. A name serves as the command line argument, the
   heading in the output and the start of the failure picture's name. */
static const Group groups[] = {
    {"new_view", group_new_view, true},
    {"spectrum", group_spectrum, true},
    {"click", group_click, true},
    {"select", group_select, true},
    {"wheel", group_wheel, true},
    {"two_views", group_two_views, true},
    {"resize", group_resize, true},
    {"clear", group_clear, true},
    {"destroy", group_destroy, true},
    {"destroy_in_callback", group_destroy_in_callback, true},
    {"wrong_thread", group_wrong_thread, true},
    {"parent_destroyed", group_parent_destroyed, true},
    {"spectrogram", group_spectrogram, true},
    {"no_display", group_no_display, false},
    {"unreachable_display", group_unreachable_display, false},
};

int main(int argc, char **argv)
{
    check_failed_hook = save_failure_window;
    if (argc < 3) {
        fprintf(stderr, "usage: %s LIBRARY GROUP|all|look [OUTDIR]\n", argv[0]);
        return 2;
    }
    const char *wanted = argv[2];
    /* Decided from the name alone, before it is looked up, so a misspelt group still opens the
       display first and is reported only at the end. */
    bool needsDisplay = strcmp(wanted, "no_display") != 0 && strcmp(wanted, "unreachable_display") != 0;
    if (needsDisplay) {
        /* Must come before any other Xlib call in the process, and the library about to be loaded
           may use Xlib too. */
        XInitThreads();
        display = XOpenDisplay(NULL);
        if (!display) {
            fprintf(stderr, "cannot open the X display\n");
            return 2;
        }
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
            fprintf(stderr, "the X server lacks XTEST\n");
            return 2;
        }
    }
    /* The exit code is 1 for a library that cannot be used and for failed checks, and 2 for wrong
       arguments, an unknown group or an unsuitable display. */
    if (!load_library(argv[1]))
        return 1;
    /* Every group that shows the test spectrum, and look as well, depends on this having run. */
    make_spectrum();

    if (strcmp(wanted, "look") == 0) {
        look(argc > 3 ? argv[3] : ".");
        return 0;
    }
    bool ran = false;
    for (size_t i = 0; i < sizeof groups / sizeof groups[0]; ++i) {
        const Group *group = &groups[i];
        bool all = strcmp(wanted, "all") == 0;
        /* With "all" the name plays no part and needsDisplay selects; otherwise only the exact
           name matches. */
        if (!(all ? group->needsDisplay : strcmp(wanted, group->name) == 0))
            continue;
        /* Set before the group runs, because save_failure_window builds its file name from it. */
        group_name = group->name;
        printf("%s\n", group->name);
        group->run();
        ran = true;
    }
    /* Without this, a misspelt name would report 0 failures and look like a pass. */
    if (!ran) {
        fprintf(stderr, "no check group named %s\n", wanted);
        return 2;
    }
    printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
