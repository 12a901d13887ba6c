/*
 * "tarnscope show" as its users run it, against a private X server: the test
 * starts the command on a generated recording, finds its window by name,
 * reads what it shows with XGetImage, clicks its signals through XTEST and
 * compares the printed rows with analyze's, resizes the window and closes it
 * the way a window manager does (WM_DELETE_WINDOW).
 *
 * Usage: tarnscope_show_test TOOL WORKDIR [OUTDIR]
 *   With OUTDIR it also saves what it saw there as PNG files, and wheels over
 *   the plot for one more picture.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include "check_report.h"
#include "x11_input.h"
#include "x11_shot.h"

static const char *tool;
static const char *workdir;
static const char *outdir;


/* ---- the recording and what analyze says about it ---- */

/* Complex, 2 MHz around 433.92 MHz: the band runs from 432.92 to 434.92 MHz. */
static const double sampleRate = 2000000.0;
static const double centreFrequency = 433920000.0;
/* A string, so that it can be pasted into the shell commands and passed to execl. analyze, render
   and show get the same value, without which show's rows could not be compared with analyze's. */
#define POWER "12"

enum { maxRows = 8, lineLength = 256 };
static char header[lineLength];
/* The rows are kept as text for an exact comparison with show's output, and as numbers below to
   find the signals' pixels. */
static char rows[maxRows][lineLength];
static double rowCentre[maxRows], rowLower[maxRows], rowUpper[maxRows];
static int rowCount;

static void chomp(char *line)
{
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
}

/* Generates the recording, whose path it leaves in data, and runs analyze on it to fill header,
   rows and the frequency arrays. These are the reference for the later checks, so it has to run
   first. */
static bool prepare_recording(char *data, size_t size)
{
    snprintf(data, size, "%s/show.sigmf-data", workdir);
    char command[4096];
    snprintf(command, sizeof command,
             "'%s' generate '%s' --complex --sample-rate 2000000 --center 433920000 --seconds 0.25 "
             "--noise -60 --signal=-500000:120000:30 --signal=300000:160000:20 --seed 11 >/dev/null",
             tool, data);
    if (system(command) != 0) {
        fprintf(stderr, "cannot generate %s\n", data);
        return false;
    }
    /* The table rows, exactly as analyze prints them. */
    snprintf(command, sizeof command, "'%s' analyze '%s' --power " POWER, tool, data);
    FILE *analyze = popen(command, "r");
    if (!analyze)
        return false;
    char line[lineLength];
    int n = 0;
    while (fgets(line, sizeof line, analyze)) {
        chomp(line);
        if (n == 1)
            snprintf(header, sizeof header, "%s", line);
        if (n >= 2 && rowCount < maxRows) {
            snprintf(rows[rowCount], lineLength, "%s", line);
            double bandwidth, level;
            /* The last two numbers are read into locals and dropped; the checks need just the
               centre and the two edges. */
            sscanf(line, "%lf %lf %lf %lf %lf", &rowCentre[rowCount], &rowLower[rowCount], &rowUpper[rowCount],
                   &bandwidth, &level);
            ++rowCount;
        }
        ++n;
    }
    /* The command above asks for two signals, and later code uses rows 0 and 1 without looking at
       rowCount. pclose also brings a failure of analyze to light. */
    return pclose(analyze) == 0 && rowCount == 2;
}

/* ---- the command under test ---- */

static pid_t child;
static int childOut = -1;
/* Bytes read from the command but not yet returned as lines. One read may bring several lines or
   part of one, so the rest is kept here between calls. */
static char pending[4096];
static size_t pendingLength;

static bool start_show(const char *data)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(tool, tool, "show", data, "--power", POWER, (char *)NULL);
        _exit(127);
    }
    /* While the parent held a write end, read_line would not see the end of the output when the
       command exits. */
    close(fds[1]);
    childOut = fds[0];
    fcntl(childOut, F_SETFL, O_NONBLOCK);
    return true;
}

/* Reads the command's next output line within timeout_ms; false if none came. */
static bool read_line(char *line, size_t size, int timeout_ms)
{
    const long end = x11_now_ms() + timeout_ms;
    for (;;) {
        /* Looks in the kept bytes before reading, as a line may have come with the previous one. */
        char *newline = memchr(pending, '\n', pendingLength);
        if (newline) {
            size_t n = (size_t)(newline - pending);
            snprintf(line, size, "%.*s", (int)n, pending);
            /* Drops the line with its newline: from "ab\ncd", 5 bytes with n = 2, the last 2 bytes
               move to the front and pendingLength becomes 2. */
            memmove(pending, newline + 1, pendingLength - n - 1);
            pendingLength -= n + 1;
            return true;
        }
        const long left = end - x11_now_ms();
        if (left <= 0)
            return false;
        struct pollfd p = {childOut, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0)
            return false;
        /* The end of the output gives 0 and so returns false at once, without using up the time.
           So does a full buffer, where no room is left to ask for: a line must fit in 4095 bytes. */
        ssize_t got = read(childOut, pending + pendingLength, sizeof pending - 1 - pendingLength);
        if (got <= 0)
            return false;
        pendingLength += (size_t)got;
    }
}

/* Waits for the command to end; its exit status, or -1 when it did not end
 * within timeout_ms or died of a signal. */
static int wait_exit(int timeout_ms)
{
    /* The deadline is tested after waitpid, so the child is looked at at least once even with a
       timeout of 0. A reaped child is cleared, which keeps main from signalling a process id that
       may be in use again. */
    const long end = x11_now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            child = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (x11_now_ms() >= end)
            return -1;
        x11_sleep_ms(20);
    }
}

/* ---- X11 ---- */

static Display *display;


static const Rgb controlBackground = {15, 18, 23};
static const Rgb axisBackground = {65, 71, 81};
static const Rgb traceColour = {49, 195, 255};

/* These tests share one signature so that count_pixels can take them as its argument. The trace
   must match exactly, while the fills and the green have some tolerance. */
static bool is_trace(Rgb p) { return rgb_same(p, traceColour); }
static bool is_black(Rgb p) { return p.r == 0 && p.g == 0 && p.b == 0; }
static bool is_fill(Rgb p) { return rgb_near(p, (Rgb){63, 63, 63}, 3); }
static bool is_selected_fill(Rgb p) { return rgb_near(p, (Rgb){128, 128, 128}, 3); }
static bool is_green(Rgb p) { return p.g >= 200 && p.r <= 140 && p.b <= 140; }

/* Covers the columns x0 to x0 + w - 1 and the rows y0 to y0 + h - 1; the caller must keep this
   rectangle inside the shot. */
static int count_pixels(const Shot *shot, int x0, int y0, int w, int h, bool (*test)(Rgb))
{
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            n += test(shot_pixel(shot, x, y));
    return n;
}

static void save(Window window, const char *name)
{
    if (!outdir)
        return;
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", outdir, name);
    Shot shot = shot_grab(display, window);
    shot_save(&shot, path);
    shot_release(&shot);
}

#define TITLE "tarnscope \xe2\x80\x94 show.sigmf-data"

/* Whether window's _NET_WM_NAME is title, whole. */
static bool has_title(Window window, const char *title)
{
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *value = NULL;
    bool same = false;
    /* The length 256 is in units of 32 bits, so up to 1024 bytes of title are fetched. */
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                           &value) == Success && value) {
        /* Comparing the length first makes this a whole match: the plain file title does not pass
           for one with an FFT size appended. The property is counted in bytes, as strlen counts. */
        same = items == strlen(title) && memcmp(value, title, items) == 0;
        XFree(value);
    }
    return same;
}

/* Whether window is titled title within ten seconds. */
static bool wait_title(Window window, const char *title)
{
    const long end = x11_now_ms() + 10000;
    while (!has_title(window, title)) {
        if (x11_now_ms() >= end)
            return false;
        x11_sleep_ms(50);
    }
    return true;
}

/* ---- the view's layout in a window of w x h ---- */

typedef struct {
    /* Window coordinates of the parts the checks look at: the plot's rectangle and the left edge
       of the level axis. */
    int width, height;
    int plotX, plotY, plotW, plotH;
    int levelX;
} Layout;

static Layout layout_of(int w, int h)
{
    /* The margins are fixed and the plot takes the rest. 1200 x 500 gives a plot 1146 wide and 473
       high from x 6, with the level axis at x 1152, just where the plot ends. These numbers must
       follow the view's own layout. */
    return (Layout){w, h, 6, 0, w - 54, h - 27, w - 48};
}

/* The band shown: complex sampling, from centre - rate/2 over the sample rate. */
static double band_start(void) { return centreFrequency - sampleRate / 2; }

static int column_of(const Layout *l, double f)
{
    /* The column in which a frequency is drawn, rounded down. In a window 1200 wide a column spans
       2,000,000 / 1145, about 1747 Hz; 433.42 MHz lies 500,000 Hz above the band's start, which is
       286.25 columns, so it falls in column 6 + 1 + 286 = 293. */
    return l->plotX + 1 + (int)((f - band_start()) / (sampleRate / (l->plotW - 1)));
}

static int press_x(const Layout *l, double f)
{
    /* Where to click for a frequency. It rounds to the nearest position and has no offset of one
       column, so 433.42 MHz gives x 292 where column_of gives 293. */
    return l->plotX + (int)((f - band_start()) * (l->plotW - 1) / sampleRate + 0.5);
}

static bool shows_spectrum(Window window, const Layout *l)
{
    Shot shot = shot_grab(display, window);
    /* The size has to be compared first: && then keeps the fixed positions after it from being
       read in a shot of another size, as during a resize. The trace counts as drawn with more
       pixels than half the plot's width, over 573 of them at 1146. */
    bool ok = shot.width == l->width && shot.height == l->height
        && rgb_same(shot_pixel(&shot, 2, l->height / 2), controlBackground)
        && rgb_same(shot_pixel(&shot, l->levelX + 37, l->height / 2), axisBackground)
        && count_pixels(&shot, l->plotX + 1, 1, l->plotW - 1, l->plotH - 1, is_trace) > l->plotW / 2;
    shot_release(&shot);
    return ok;
}

static bool wait_spectrum(Window window, const Layout *l, int timeout_ms)
{
    /* Polls, as the window may be mapped, resized or computing before its picture is ready. The
       picture is looked at before the clock, so at least one attempt is made. */
    const long end = x11_now_ms() + timeout_ms;
    while (!shows_spectrum(window, l)) {
        if (x11_now_ms() >= end)
            return false;
        x11_sleep_ms(50);
    }
    return true;
}

/* Pixels of a column in rows above the trace, where only grid and fill show. */
static int column_count(Window window, int x, bool (*test)(Rgb))
{
    Shot shot = shot_grab(display, window);
    /* One column, rows 10 to 109. The callers' limit of 80 thus means more than 80 of 100 pixels,
       which leaves room for grid lines crossing the column. */
    int n = count_pixels(&shot, x, 10, 1, 100, test);
    shot_release(&shot);
    return n;
}

static void click(Window window, int x, int y, unsigned button)
{
    x11_click(display, window, x, y, button);
}

/* A key pressed and released, to the window that has the focus. */
static void press_key(KeySym key)
{
    /* XTEST takes key codes, not symbols. No modifier is pressed along with the key, so this suits
       symbols that the keyboard layout gives without Shift. */
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

/* ---- render on a desktop ---- */

/* render draws off screen also where a display is at hand: it writes its
 * picture and maps no window, not even for a moment. */
static void check_render_maps_nothing(const char *data)
{
    /* Asks for notice of every top-level window that gets mapped. Such an event stays queued even
       if the window is gone a moment later, which a search for windows afterwards would miss. */
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    /* True throws away events already queued, so that windows mapped earlier are not put down to
       render. */
    XSync(display, True);
    char png[1024], command[4096];
    snprintf(png, sizeof png, "%s/render.png", workdir);
    /* A picture left by an earlier run would otherwise satisfy the check on the file. */
    unlink(png);
    snprintf(command, sizeof command, "'%s' render '%s' --power " POWER " -o '%s'", tool, data, png);
    const int status = system(command);
    /* Brings in the events the server has already sent, so that XPending below sees them all. */
    XSync(display, False);
    int mapped = 0;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        mapped += event.type == MapNotify;
    }
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    check(status == 0 && access(png, R_OK) == 0, "render writes its PNG with a display present",
          "status 0 and %s, got status %d", png, status);
    check(mapped == 0, "render maps no window on the display", "no MapNotify, got %d", mapped);
}

static void drag(Window window, int x0, int y0, int x1, int y1, unsigned button)
{
    int rootX, rootY;
    Window unused;
    /* XTEST moves the pointer in root coordinates, so the window's position is added once here. */
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x0, y0, &rootX, &rootY, &unused);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    x11_sleep_ms(50);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    /* Goes in ten steps with pauses, so that the program sees a moving pointer and not one jump.
       Each position is worked out from the start, so rounding does not add up: a drag by -300
       passes -30, -60 and so on, and ends exactly at -300. */
    for (int i = 1; i <= 10; ++i) {
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX + (x1 - x0) * i / 10, rootY + (y1 - y0) * i / 10,
                             CurrentTime);
        XSync(display, False);
        x11_sleep_ms(20);
    }
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

/* ---- the run ---- */

static void run(void)
{
    char data[1024];
    if (!check(prepare_recording(data, sizeof data), "analyze finds the recording's two signals",
               "two table rows from tarnscope analyze"))
        return;
    /* Has to come before show starts: the window of show would be counted as one that render
       mapped. */
    check_render_maps_nothing(data);
    if (!check(start_show(data), "tarnscope show starts", "a child process"))
        return;

    Window window = 0;
    const long end = x11_now_ms() + 15000;
    /* The assignment inside the condition keeps the last result, so window is 0 after the loop
       when the time ran out. */
    while (!(window = x11_find_window(display, "tarnscope \xe2\x80\x94 show.sigmf-data")) && x11_now_ms() < end)
        x11_sleep_ms(50);
    if (!check(window != 0, "its window appears, named after the file",
               "a viewable top-level window titled \"tarnscope \xe2\x80\x94 show.sigmf-data\" within 15 s"))
        return;

    XWindowAttributes a;
    XGetWindowAttributes(display, window, &a);
    check(a.width == 1200 && a.height == 500, "the window is 1200x500 by default", "1200x500, got %dx%d", a.width,
          a.height);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom *atoms = NULL;
    int atomCount = 0;
    bool handlesDelete = false;
    /* Without this atom a window manager would not send the close message, and the one sent at the
       end of the run would stand for something no user could do. */
    if (XGetWMProtocols(display, window, &atoms, &atomCount)) {
        for (int i = 0; i < atomCount; ++i)
            handlesDelete = handlesDelete || atoms[i] == deleteWindow;
        XFree(atoms);
    }
    check(handlesDelete, "the window takes part in WM_DELETE_WINDOW", "the atom in WM_PROTOCOLS");

    char line[lineLength];
    check(read_line(line, sizeof line, 10000) && strcmp(line, header) == 0,
          "show prints analyze's table header", "\"%s\"", header);

    /* Relies on the default size checked above; the positions below are worked out from it until
       the window is resized. */
    Layout l = layout_of(1200, 500);
    check(wait_spectrum(window, &l, 10000), "the view fills the window with the spectrum",
          "margin rgb(15,18,23) at x 2, level axis rgb(65,71,81) at x %d, trace pixels in the plot", l.levelX + 37);
    save(window, "show-initial.png");

    /* Signals at their radio frequencies: fill inside, green edges, black between. */
    for (int i = 0; i < rowCount; ++i) {
        int inside = column_of(&l, rowCentre[i]);
        int edge = column_of(&l, rowLower[i]);
        /* Rounding may put the edge a column to either side, so the green pixels of three
           neighbouring columns are added up before they are compared with 80. */
        int greens = column_count(window, edge - 1, is_green) + column_count(window, edge, is_green)
            + column_count(window, edge + 1, is_green);
        char what[128];
        snprintf(what, sizeof what, "signal %d is a band over %.0f..%.0f Hz", i, rowLower[i], rowUpper[i]);
        check(column_count(window, inside, is_fill) > 80 && greens > 80, what,
              "grey fill in column %d and a green edge at column %d", inside, edge);
    }
    /* The middle of the gap between the two signals, which takes the rows to be in rising order of
       frequency. */
    int between = column_of(&l, (rowUpper[0] + rowLower[1]) / 2);
    check(column_count(window, between, is_black) > 80, "the plot is black between the signals",
          "black pixels in column %d", between);

    /* A click prints the signal's row; a click beside every signal prints nothing. */
    click(window, press_x(&l, rowCentre[1]), 200, Button1);
    check(read_line(line, sizeof line, 5000) && strcmp(line, rows[1]) == 0,
          "a click on signal 1 prints its row as analyze does", "\"%s\", got \"%s\"", rows[1], line);
    int selected = column_of(&l, rowCentre[1]);
    /* The printed row does not show that the window has been repainted, so the fill is polled for
       up to 3 s. */
    long until = x11_now_ms() + 3000;
    while (column_count(window, selected, is_selected_fill) <= 80 && x11_now_ms() < until)
        x11_sleep_ms(50);
    check(column_count(window, selected, is_selected_fill) > 80, "the clicked signal is emphasised",
          "grey rgb(128,128,128) in column %d", selected);
    save(window, "show-selected.png");
    /* No waiting is needed to show that this click prints nothing: if it printed a line, that line
       would be read before the row of signal 0 and the comparison below would fail. */
    click(window, press_x(&l, (rowUpper[0] + rowLower[1]) / 2), 200, Button1);
    click(window, press_x(&l, rowCentre[0]), 200, Button1);
    /* Clears the row of signal 1, which the failure message would otherwise show as received when
       no line came. */
    line[0] = '\0';
    check(read_line(line, sizeof line, 5000) && strcmp(line, rows[0]) == 0,
          "a click beside the signals prints nothing, one on signal 0 its row", "\"%s\", got \"%s\"", rows[0],
          line);

    /* ] doubles the FFT size, [ halves it: computed anew, the title says so. */
    press_key(XK_bracketright);
    /* The title is awaited first, because the trace from before the key press would satisfy
       wait_spectrum at once. */
    check(wait_title(window, TITLE " \xe2\x80\x94 FFT size 8192 (2^13, 8192 bins)") && wait_spectrum(window, &l, 10000),
          "] shows the spectrum at twice the FFT size",
          "the title \"... \xe2\x80\x94 FFT size 8192 (2^13, 8192 bins)\" and the trace in the plot");
    save(window, "show-doubled.png");
    press_key(XK_bracketleft);
    check(wait_title(window, TITLE " \xe2\x80\x94 FFT size 4096 (2^12, 4096 bins)"), "[ halves it again",
          "the title \"... \xe2\x80\x94 FFT size 4096 (2^12, 4096 bins)\"");

    /* These steps make pictures and check nothing, so a run without OUTDIR makes the same checks. */
    if (outdir) {
        for (int i = 0; i < 3; ++i) {
            click(window, press_x(&l, rowCentre[0]), 200, Button4);
            x11_sleep_ms(100);
        }
        x11_sleep_ms(300);
        save(window, "show-wheel.png");
        /* pan the frequencies by a left drag on their axis, zoom the levels by a right drag on theirs */
        drag(window, l.plotX + 600, l.plotH + 10, l.plotX + 300, l.plotH + 10, Button1);
        drag(window, l.levelX + 20, 150, l.levelX + 20, 380, Button3);
        x11_sleep_ms(300);
        save(window, "show-dragged.png");
    }

    /* Resizing the window resizes the view. */
    XResizeWindow(display, window, 800, 360);
    XSync(display, False);
    /* The margins stay as they were: the plot shrinks to 746 x 333 and the level axis moves to x
       752. */
    Layout small = layout_of(800, 360);
    check(wait_spectrum(window, &small, 10000), "a resized window lays the view out anew",
          "the layout of 800x360: level axis at x %d, trace in the plot", small.levelX);
    Window root, parent, *children = NULL;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    /* Starts at zero, so that with no child window, or with several, the message reports 0x0 and
       not stray values. */
    XWindowAttributes viewAttributes = {0};
    if (count == 1)
        XGetWindowAttributes(display, children[0], &viewAttributes);
    if (children)
        XFree(children);
    check(count == 1 && viewAttributes.width == 800 && viewAttributes.height == 360,
          "the view's window follows the resize", "one child window of 800x360, got %u of %dx%d", count,
          viewAttributes.width, viewAttributes.height);
    save(window, "show-resized.png");

    /* Closing the window ends the command with status 0. */
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    /* The message goes straight to the program that created the window, as no event mask is given;
       this works on a server without a window manager. */
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    int status = wait_exit(10000);
    check(status == 0, "closing the window ends show with status 0", "exit status 0, got %d", status);
    check(!x11_find_window(display, "tarnscope \xe2\x80\x94 "), "the window is gone", "no window named tarnscope");
}

static int ignore_errors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    /* Returning is enough to carry on, where Xlib's default handler would end the process. */
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s TOOL WORKDIR [OUTDIR]\n", argv[0]);
        return 2;
    }
    tool = argv[1];
    workdir = argv[2];
    outdir = argc > 3 ? argv[3] : NULL;
    if (mkdir(workdir, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "cannot create %s: %s\n", workdir, strerror(errno));
        return 1;
    }
    /* Whole lines appear at once even when the output goes to a file or a pipe, so the report
       shows how far the run got if it hangs. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int event, error, major, minor;
    /* The clicks, drags and key presses depend on this extension, so its absence ends the test
       here and not in a row of failed checks. The four values are required by the call and not
       used. */
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "the X server has no XTEST\n");
        return 1;
    }
    /* The windows under test come and go: a vanished one is no failure of ours. */
    XSetErrorHandler(ignore_errors);
    printf("tarnscope show\n");
    run();
    /* run returns early when a check it builds on fails, which can leave the command running. A
       child that was reaped is 0 and a failed fork is -1, and neither may reach kill. */
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    XCloseDisplay(display);
    printf(failures ? "%d check(s) failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
