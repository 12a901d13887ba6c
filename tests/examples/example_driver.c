/*
 * Runs one of the example host programs against the X server of DISPLAY as
 * its user would: waits for its view, looks at its pixels, clicks a signal,
 * covers and uncovers it, resizes and closes its window through X11 (XTEST
 * and plain requests, as a window manager or a user would), and checks that
 * the program exits with status 0 and writes nothing on stderr.
 *
 * Usage: example_driver LIBRARY RECORDING SAMPLE_RATE CENTRE MODE -- COMMAND [ARGS...]
 *   LIBRARY computes the signals the program is expected to show (the same
 *   parameters as the examples: 2^12 bins, 6 dB). MODE:
 *     interact  everything above, then closes the window
 *     pick      one click on a signal; the program must then end by itself
 *     quiet     no window checks: the program must end by itself
 * The program announces its view with a line "view in window 0xID, WxH" and
 * each selection with "signal K: ..." or "no signal" on stdout.
 */
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "check_report.h"
#include "view_layout.h"
#include "x11_input.h"
#include "x11_shot.h"
#include "tarnscope.h"

/* With 4096 bins maxRecords is (4096 - 100) / 202 = 19, rounded down. SignalDetecting is handed
   the records array without a capacity, so this constant has to cover the most signals it can
   write. */
enum { power = 12, bins = 1 << power, maxRecords = (bins - 100) / 202 };
static const double threshold = 6.0;

static Display *display;
/* The sample rate from the command line in Hz, which is also the width of the displayed frequency
   range. main sets it before compute_expected, which divides it by bins to get the width of one
   bin. */
static double span;
static TarnSignalRecord records[maxRecords];
static int32_t recordCount;


/* ---- the signals the program should show, computed here ---- */

static bool compute_expected(const char *library, const char *recording)
{
    void *lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return false;
    }
    /* __typeof__ does not evaluate its operand, so the header supplies the pointer types while the
       functions themselves come from the library loaded above. */
    __typeof__(&CalcFFT) calc = (__typeof__(&CalcFFT))dlsym(lib, "CalcFFT");
    __typeof__(&SignalDetecting) detect = (__typeof__(&SignalDetecting))dlsym(lib, "SignalDetecting");
    __typeof__(&freeBuffer) release = (__typeof__(&freeBuffer))dlsym(lib, "freeBuffer");
    struct stat info;
    if (!calc || !detect || !release || stat(recording, &info) != 0)
        return false;
    /* The division drops an incomplete last block: a block is 4096 * 4 = 16384 bytes, so a
       recording of 40000 bytes counts as 2. */
    float *spectrum = calc(recording, true, power, (int32_t)(info.st_size / (bins * 4)));
    if (!spectrum)
        return false;
    detect(spectrum, bins, span / bins, threshold, records, &recordCount);
    /* The spectrum goes back through the library's own release function, and not before detect has
       filled records from it. */
    release(spectrum);
    return true;
}

/* ---- the program ---- */

static pid_t child;
static int childOut = -1;
/* mkstemp and mkdtemp replace the X characters in place, so both templates must be writable
   arrays. They keep the resulting names for check_stderr_empty. */
static char stderrPath[] = "/tmp/tarnscope-example-stderr-XXXXXX";
static char runtimeDir[] = "/tmp/tarnscope-example-runtime-XXXXXX";

/* Launches the program with stdout on a pipe, which next_line reads as it arrives, and stderr in a
   file, which is read after the program has ended and cannot fill up and block it meanwhile. */
static void start(char **command)
{
    int out[2];
    int err = mkstemp(stderrPath);
    /* What a desktop session provides; without it GLib and Qt warn on stderr. */
    if (pipe(out) != 0 || err < 0 || !mkdtemp(runtimeDir)) {
        fprintf(stderr, "cannot set up the program's output: %s\n", strerror(errno));
        exit(2);
    }
    child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err, 2);
        close(out[0]);
        close(out[1]);
        close(err);
        setenv("XDG_RUNTIME_DIR", runtimeDir, 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        execvp(command[0], command);
        /* Descriptor 2 is already the temporary file, so this message turns up in
           check_stderr_empty. _exit then leaves without flushing stdio buffers inherited from the
           driver, whose contents would otherwise be printed twice. */
        fprintf(stderr, "cannot run %s: %s\n", command[0], strerror(errno));
        _exit(127);
    }
    /* The driver must give up its copy of the write end, or read would never report end of file
       after the program closes its stdout. */
    close(out[1]);
    close(err);
    childOut = out[0];
}

/* Bytes received but not yet returned as a line. They survive between calls, since one read can
   bring several lines or part of one. */
static char lineBuffer[4096];
static size_t lineLength;

/* The program's next line on stdout (without the newline), or NULL after timeout_ms. */
static const char *next_line(int timeout_ms)
{
    /* Static, so the returned pointer stays valid until the next call overwrites it. */
    static char line[4096];
    const long end = x11_now_ms() + timeout_ms;
    for (;;) {
        char *newline = memchr(lineBuffer, '\n', lineLength);
        if (newline) {
            size_t n = (size_t)(newline - lineBuffer);
            memcpy(line, lineBuffer, n);
            line[n] = '\0';
            /* Moves the rest to the front: with "ab\ncd" in the buffer, n is 2, the remaining 5 -
               2 - 1 = 2 bytes move down and lineLength becomes 2. */
            memmove(lineBuffer, newline + 1, lineLength - n - 1);
            lineLength -= n + 1;
            printf("  program: %s\n", line);
            return line;
        }
        long left = end - x11_now_ms();
        /* A full buffer without a newline also ends the wait, because there is no room left to
           read into. */
        if (left <= 0 || lineLength == sizeof lineBuffer)
            return NULL;
        struct pollfd p = {childOut, POLLIN, 0};
        /* A timeout or an interrupted poll goes round again, and the deadline check above decides
           whether to stop. */
        if (poll(&p, 1, (int)left) <= 0)
            continue;
        ssize_t got = read(childOut, lineBuffer + lineLength, sizeof lineBuffer - lineLength);
        if (got <= 0)
            return NULL;
        lineLength += (size_t)got;
    }
}

/* Waits for the program's end; its exit status, or -1 when it had to be killed. */
static int wait_exit(int timeout_ms)
{
    const long end = x11_now_ms() + timeout_ms;
    int status;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (x11_now_ms() > end) {
            kill(child, SIGKILL);
            /* After the kill this blocking wait reaps the process, so no zombie is left. */
            waitpid(child, &status, 0);
            return -1;
        }
        x11_sleep_ms(20);
    }
    /* Death by a signal is reported as -1 too, the same as a timeout. */
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Call this once the program has ended: it reads the file a single time and then removes it
   together with the runtime directory. */
static void check_stderr_empty(void)
{
    char text[4096];
    FILE *file = fopen(stderrPath, "rb");
    size_t n = file ? fread(text, 1, sizeof text - 1, file) : 0;
    if (file)
        fclose(file);
    text[n] = '\0';
    unlink(stderrPath);
    rmdir(runtimeDir);
    check(n == 0, "the program writes nothing on stderr", "no output, got:\n%s", text);
}

/* ---- its windows ---- */

typedef bool (*Condition)(const void *arg);

static bool wait_until(Condition condition, const void *arg, int timeout_ms)
{
    const long end = x11_now_ms() + timeout_ms;
    for (;;) {
        /* XSync flushes pending requests and waits until the server has handled them, so the
           condition sees their effect. The condition is tested before the deadline, hence at least
           once even with a timeout of zero. */
        XSync(display, False);
        if (condition(arg))
            return true;
        if (x11_now_ms() >= end)
            return false;
        x11_sleep_ms(20);
    }
}

/* Climbs the window tree to the ancestor directly below the root, or returns 0 if a query fails.
   The child list has to be freed on each step although only the parent is used. */
static Window top_level_of(Window window)
{
    for (;;) {
        Window root, parent, *children = NULL;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
}

/* The parent's only child window, or 0. */
static Window only_child(Window parent)
{
    Window root, up, *children = NULL;
    /* Starting from zero and NULL makes a failed query look like a window without children, which
       gives 0. */
    unsigned count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    Window found = count == 1 ? children[0] : 0;
    if (children)
        XFree(children);
    return found;
}

static bool is_trace(Rgb p) { return rgb_same(p, traceColour); }
static bool is_signal_fill(Rgb p) { return rgb_near(p, (Rgb){63, 63, 63}, 3); }

static int count_in(const Shot *shot, Rect area, bool (*test)(Rgb))
{
    int n = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (test(shot_pixel(shot, x, y)))
                ++n;
    return n;
}

/* Row of the highest trace pixel in a column, or -1. */
static int trace_top(const Shot *shot, const Layout *l, int column)
{
    Rect plot = plot_interior(l);
    for (int y = plot.y; y < plot.y + plot.height; ++y)
        if (is_trace(shot_pixel(shot, column, y)))
            return y;
    return -1;
}

/* A condition for wait_until. It takes a fresh shot per attempt, since the view may still be
   drawing, and requires one margin pixel, one axis pixel and enough trace: a plot 800 wide needs
   more than 400 trace pixels. */
static bool layout_shown(const void *arg)
{
    const Layout *l = arg;
    Shot shot = shot_grab(display, l->window);
    bool shown = rgb_same(shot_pixel(&shot, 2, l->height / 2), controlBackground)
        && rgb_same(shot_pixel(&shot, l->levelAxis.x + 37, l->height / 2), axisBackground)
        && count_in(&shot, plot_interior(l), is_trace) > l->plot.width / 2;
    shot_release(&shot);
    return shown;
}

typedef struct {
    Window parent;
    int width, height;
} Size;

/* The parent and its only child both have the size. */
static bool sized(const void *arg)
{
    const Size *size = arg;
    XWindowAttributes a, c;
    /* only_child gives 0 unless there is exactly one child, and the && chain then stops before
       asking for its attributes. The child's x and y are relative to the parent, so (0, 0) means
       it fills it from the corner. */
    Window view = only_child(size->parent);
    return view && XGetWindowAttributes(display, size->parent, &a) && XGetWindowAttributes(display, view, &c)
        && a.width == size->width && a.height == size->height && c.x == 0 && c.y == 0
        && c.width == size->width && c.height == size->height;
}

typedef struct {
    Window window;
    /* Borrowed from expose_view, which must keep the shot until its wait is over. */
    const Shot *before;
    Rect area;
} Same;

static bool area_restored(const void *arg)
{
    const Same *same = arg;
    Shot shot = shot_grab(display, same->window);
    /* A failed grab counts as not restored. The flag is part of both loop conditions, so the scan
       stops at the first differing pixel. */
    bool restored = shot.image != NULL;
    for (int y = same->area.y; restored && y < same->area.y + same->area.height; ++y)
        for (int x = same->area.x; restored && x < same->area.x + same->area.width; ++x)
            restored = rgb_same(shot_pixel(&shot, x, y), shot_pixel(same->before, x, y));
    shot_release(&shot);
    return restored;
}

static void click(Window window, int x, int y)
{
    x11_click(display, window, x, y, Button1);
}

/* A frequency (Hz from the start) at least 20 kHz away from every signal. */
static double free_frequency(void)
{
    /* Tries candidates from 2% of the span in steps of 1%; a span of 2 MHz gives 40 kHz, 60 kHz
       and so on. A signal at 500 kHz with a bandwidth of 100 kHz rules out the range between 430
       and 620 kHz. If nothing is free the result is 0. */
    for (double f = span * 0.02; f < span; f += span * 0.01) {
        bool free = true;
        for (int i = 0; i < recordCount; ++i)
            if (f > records[i].centre - records[i].bandwidth * 0.5 - 20000
                && f < records[i].centre + records[i].bandwidth + 20000)
                free = false;
        if (free)
            return f;
    }
    return 0;
}

/* Clicks signal k and checks that the program reports it. */
static void click_signal(const Layout *l, int k)
{
    click(l->window, press_x(l, records[k].centre, 0, span), l->plot.y + l->plot.height / 2);
    const char *line = next_line(5000);
    /* Valid indices start at 0, so -2 makes a timeout, a "no signal" line or other output fail the
       check. The next line printed after the click is taken as its answer. */
    int reported = -2;
    if (line && sscanf(line, "signal %d", &reported) != 1)
        reported = -2;
    check(reported == k, "a click on signal k calls back k", "\"signal %d\", got \"%s\"", k, line ? line : "");
}

static void look_at_view(const Layout *l)
{
    check(wait_until(layout_shown, l, 10000), "the view shows its parts and the trace",
          "margin, level axis and trace pixels within 10 s");
    Shot shot = shot_grab(display, l->window);
    Rect plot = plot_interior(l);
    for (int k = 0; k < recordCount; ++k) {
        int column = plot_column(l, records[k].centre, 0, span);
        /* A strip one pixel wide over the full plot height, so the count below is a number of
           rows. */
        Rect rows = {column, plot.y, 1, plot.height};
        check(count_in(&shot, rows, is_signal_fill) > plot.height / 2, "each signal's band at its column",
              "the grey fill over half of column %d (signal %d)", column, k);
    }
    int quiet = plot_column(l, free_frequency(), 0, span);
    int loud = plot_column(l, records[0].centre, 0, span);
    /* Rows count downwards, so a higher trace has a smaller row number. In a plot 500 high, the
       quiet column's top must lie more than 50 rows below the loud one's; a column without trace
       gives -1 and fails. */
    int quietTop = trace_top(&shot, l, quiet), loudTop = trace_top(&shot, l, loud);
    check(quietTop > 0 && loudTop > 0 && quietTop - loudTop > plot.height / 10,
          "the trace stands higher at a signal's column than at the noise floor's",
          "trace rows %d (column %d) above %d (column %d)", loudTop, loud, quietTop, quiet);
    shot_release(&shot);
}

/* Covers part of the view with a window of our own, removes it, and waits for
 * the view to draw itself there again. */
static void expose_view(const Layout *l)
{
    Shot before = shot_grab(display, l->window);
    Rect area = {l->plot.x + 20, 20, l->plot.width / 2, l->plot.height / 2};
    int rootX, rootY;
    Window unused;
    /* The cover is a child of the root window, so the area has to be converted from view to root
       coordinates. */
    XTranslateCoordinates(display, l->window, DefaultRootWindow(display), area.x, area.y, &rootX, &rootY,
                          &unused);
    XSetWindowAttributes attributes;
    /* With override_redirect a window manager does not intervene, and the cover appears exactly
       where it was placed. */
    attributes.override_redirect = True;
    /* Packs the colour as 0xRRGGBB, so (1, 2, 3) becomes 0x010203; this relies on a visual with
       that pixel layout. */
    attributes.background_pixel = ((unsigned long)hostBackground.r << 16) | ((unsigned long)hostBackground.g << 8)
        | (unsigned long)hostBackground.b;
    Window cover = XCreateWindow(display, DefaultRootWindow(display), rootX, rootY, (unsigned)area.width,
                                 (unsigned)area.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    x11_sleep_ms(200);
    XDestroyWindow(display, cover);
    XSync(display, False);
    Same same = {l->window, &before, area};
    check(wait_until(area_restored, &same, 5000), "an exposed view repaints itself",
          "the uncovered area as before within 5 s");
    shot_release(&before);
}

/* Asks the program to close as a window manager's close button does, so that it can shut down
   normally and return its own exit status. With NoEventMask the server delivers the event to the
   client that created the window. */
static void close_window(Window top)
{
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = top;
    event.xclient.message_type = protocols;
    /* Format 32 means the data are read from the long members, even where a long has 64 bits. */
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, top, False, NoEventMask, &event);
    XSync(display, False);
}

int main(int argc, char **argv)
{
    int separator = 0;
    /* Stops at the first "--", so later ones stay part of the command. */
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--") == 0) {
            separator = i;
            break;
        }
    /* The separator at index 6 means exactly five arguments come before it, and at least one word
       of command must follow. */
    if (separator != 6 || separator + 1 >= argc) {
        fprintf(stderr, "usage: %s LIBRARY RECORDING SAMPLE_RATE CENTRE interact|pick|quiet -- COMMAND...\n",
                argv[0]);
        return 2;
    }
    span = atof(argv[3]);
    const char *mode = argv[5];
    const bool quiet = strcmp(mode, "quiet") == 0, pick = strcmp(mode, "pick") == 0;
    if (!quiet) {
        display = XOpenDisplay(NULL);
        int event, error, major, minor;
        if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
            fprintf(stderr, "no X display with XTEST\n");
            return 2;
        }
        /* At least one signal is required because the later steps use records[0] and
           records[recordCount - 1]. */
        if (!compute_expected(argv[1], argv[2]) || recordCount < 1) {
            fprintf(stderr, "cannot compute the signals of %s\n", argv[2]);
            return 2;
        }
    }
    /* An ignored signal stays ignored across fork and exec, so the program started next inherits
       this setting. */
    signal(SIGPIPE, SIG_IGN);
    start(argv + separator + 1);

    if (!quiet) {
        const char *line = next_line(30000);
        unsigned long parent = 0;
        int width = 0, height = 0;
        if (!check(line && sscanf(line, "view in window 0x%lx, %dx%d", &parent, &width, &height) == 3,
                   "the program announces its view", "\"view in window 0xID, WxH\"")) {
            /* Without a view there is nothing to test, but the program is still reaped and its
               stderr shown, which may tell why it failed. */
            kill(child, SIGKILL);
            wait_exit(1000);
            check_stderr_empty();
            return 1;
        }
        Size size = {(Window)parent, width, height};
        check(wait_until(sized, &size, 5000), "the view is its parent's only child, at (0, 0) with its size",
              "one child window of %dx%d at (0, 0) in a parent of that size", width, height);
        Layout layout = layout_of((Window)parent, width, height);
        look_at_view(&layout);
        click_signal(&layout, recordCount - 1);
        /* In pick mode the click above is the last action, and the program has to end by itself. */
        if (!pick) {
            expose_view(&layout);
            Window top = top_level_of((Window)parent);
            XWindowAttributes a;
            XGetWindowAttributes(display, top, &a);
            /* Width and height change by different amounts and in opposite directions: a view of
               800x600 must become 960x540. The change is applied to the top-level window and
               expected in full at the view. */
            const int grow = 160, shrink = 60;
            XResizeWindow(display, top, (unsigned)(a.width + grow), (unsigned)(a.height - shrink));
            XSync(display, False);
            Size resized = {(Window)parent, width + grow, height - shrink};
            check(wait_until(sized, &resized, 5000), "the view follows its window's size",
                  "parent and view %dx%d", resized.width, resized.height);
            /* Positions come from the layout, so it must be rebuilt before the repaint check and
               the next click. */
            layout = layout_of((Window)parent, resized.width, resized.height);
            check(wait_until(layout_shown, &layout, 5000), "the resized view repaints at its new size",
                  "margin, level axis and trace of a %dx%d view", resized.width, resized.height);
            click_signal(&layout, 0);
            close_window(top);
        }
    }
    /* In quiet mode this wait spans the program's whole run, otherwise just its shutdown, hence
       the different limits. */
    int status = wait_exit(quiet ? 60000 : 15000);
    check(status == 0, "the program ends with status 0", "status 0, got %d (-1: killed or crashed)", status);
    check_stderr_empty();
    printf("%d failure(s)\n", failures);
    /* Status 1 stands for failed checks, while problems in setting up the test end with 2. */
    return failures ? 1 : 0;
}
