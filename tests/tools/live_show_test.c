/*
 * "tarnscope show -" on a stream written into its standard input at the
 * stream's own rate, against a private X server: its window appears, the
 * waterfall under the spectrum changes at least 20 times a second while
 * samples come and stands still when they stop, the spectrum's trace is
 * drawn, and closing the window ends the command.
 *
 * Usage: tarnscope_live_show_test TOOL WORKDIR [OUTDIR]
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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

#include "check_report.h"
#include "x11_input.h"
#include "x11_shot.h"

static const char *tool;
static const char *workdir;
static const char *outdir;
static Display *display;

/* ---- the stream: 8 s of cf32_le at 500 kHz, written at that rate ---- */

enum { bytesPerSecond = 500000 * 8 };
static char *samples;
/* written counts the bytes the pipe has accepted so far, and is also the offset in samples of the
   next byte to send. */
static size_t sampleBytes, written;
static long startedAt;
static int childIn = -1;
static pid_t child;

/* Has the tool generate the recording as a file, then loads it whole, so that feeding later needs
   no disk access. 8 s at 4,000,000 bytes a second come to 32,000,000 bytes. */
static bool prepare_stream(void)
{
    char data[1024], command[4096];
    snprintf(data, sizeof data, "%s/live.sigmf-data", workdir);
    snprintf(command, sizeof command,
             "'%s' generate '%s' --datatype cf32_le --sample-rate 500000 --center 433920000 --seconds 8 "
             "--signal=-100000:40000:20 --burst=120000:20000:25:1:1.2 --burst=120000:20000:25:3:3.5 --seed 3 "
             ">/dev/null",
             tool, data);
    if (system(command) != 0)
        return false;
    FILE *file = fopen(data, "rb");
    if (!file)
        return false;
    fseek(file, 0, SEEK_END);
    sampleBytes = (size_t)ftell(file);
    fseek(file, 0, SEEK_SET);
    samples = malloc(sampleBytes);
    const bool ok = samples && fread(samples, 1, sampleBytes, file) == sampleBytes;
    fclose(file);
    return ok;
}

/* Writes what is due by now at the stream's rate (none once paused). */
static void feed(bool paused)
{
    if (paused || childIn < 0)
        return;
    /* The clock gives the amount due: 4000 bytes for each millisecond since the start, so 250 ms
       make 1,000,000 bytes. A pause does not move startedAt, so the first call after one also
       sends what fell due meanwhile. */
    size_t due = (size_t)(x11_now_ms() - startedAt) * (bytesPerSecond / 1000);
    if (due > sampleBytes)
        due = sampleBytes;
    while (written < due) {
        const ssize_t put = write(childIn, samples + written, due - written);
        /* A full pipe ends the loop with EAGAIN; the unsent rest stays due and goes out with a
           later call. */
        if (put <= 0)
            break;
        written += (size_t)put;
    }
}

/* Waits in 5 ms steps, about 20,000 bytes of stream each, so that the samples arrive evenly and
   not in one lump after the wait. */
static void sleep_feeding(int ms, bool paused)
{
    const long end = x11_now_ms() + ms;
    while (x11_now_ms() < end) {
        feed(paused);
        x11_sleep_ms(5);
    }
}

static bool start_show(void)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        /* The child must not keep the write end of its own input pipe, or it would never see the
           end of the stream. */
        close(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(tool, tool, "show", "-", "--datatype", "cf32_le", "--sample-rate", "500000", "--center", "433920000",
              (char *)NULL);
        /* Reached when execl fails. _exit skips the parent's stdio buffers, which the fork copied
           and exit would print a second time. */
        _exit(127);
    }
    close(fds[0]);
    childIn = fds[1];
    /* Without this a tool that reads slowly would block feed, and with it the time limits of the
       checks. */
    fcntl(childIn, F_SETFL, O_NONBLOCK);
    startedAt = x11_now_ms();
    return true;
}

/* Polls for the child's end. Clearing child once it is reaped tells main that there is nothing
   left to kill; after a timeout it stays set. The result -1 stands for a timeout as well as for
   death by a signal. */
static int wait_exit(int timeout_ms)
{
    const long end = x11_now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (x11_now_ms() >= end)
            return -1;
        x11_sleep_ms(20);
    }
}

/* ---- the window ---- */

static const Rgb traceColour = {49, 195, 255};

/* A strip across the waterfall (the lower half) as it is now: a checksum of its pixels. */
static unsigned long waterfall_sum(Window window, int *traced)
{
    Shot shot = shot_grab(display, window);
    unsigned long sum = 0;
    /* Takes 12 rows from three quarters of the height: 300 to 311 in a window 400 high.
       Multiplying by 31 at each pixel makes the sum depend on the order, so a pattern that merely
       moves changes it too; overflow wraps, as the type is unsigned. */
    for (int y = shot.height * 3 / 4; y < shot.height * 3 / 4 + 12; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const Rgb p = shot_pixel(&shot, x, y);
            sum = sum * 31 + (unsigned long)(p.r * 65536 + p.g * 256 + p.b);
        }
    /* The trace is counted in the upper half, from the same grab as the strip. */
    if (traced) {
        *traced = 0;
        for (int y = 0; y < shot.height / 2; ++y)
            for (int x = 0; x < shot.width; ++x)
                *traced += rgb_same(shot_pixel(&shot, x, y), traceColour);
    }
    shot_release(&shot);
    return sum;
}

/* How often the waterfall changes in ms milliseconds. */
static int changes_in(Window window, int ms, bool paused)
{
    /* Compares each grab with the one before. Several repaints between two grabs count as one
       change, so the result is a lower bound for the window's rate. */
    int changes = 0;
    unsigned long last = waterfall_sum(window, NULL);
    const long end = x11_now_ms() + ms;
    while (x11_now_ms() < end) {
        feed(paused);
        x11_sleep_ms(5);
        const unsigned long sum = waterfall_sum(window, NULL);
        changes += sum != last;
        last = sum;
    }
    return changes;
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

static void run(void)
{
    if (!check(prepare_stream(), "a stream of 8 s is generated", "tarnscope generate's samples"))
        return;
    if (!check(start_show(), "tarnscope show - starts", "a child process"))
        return;
    Window window = 0;
    const long end = x11_now_ms() + 15000;
    /* The samples keep flowing while the window is awaited, so the tool gets its stream at the
       normal rate from the start. */
    while (!(window = x11_find_window(display, "tarnscope \xe2\x80\x94 standard input")) && x11_now_ms() < end)
        sleep_feeding(50, false);
    if (!check(window != 0, "its window appears, named after standard input",
               "a viewable top-level window titled \"tarnscope \xe2\x80\x94 standard input\" within 15 s"))
        return;
    sleep_feeding(1500, false);
    int traced = 0;
    waterfall_sum(window, &traced);
    check(traced > 500, "the spectrum's trace is drawn over the waterfall", "over 500 trace pixels, got %d", traced);
    const int running = changes_in(window, 1000, false);
    check(running >= 20, "the waterfall changes at least 20 times a second while samples come",
          "20 or more changes in 1 s, got %d", running);
    save(window, "live-running.png");
    /* The stream stays open but brings nothing: the picture stands. */
    sleep_feeding(300, true);
    /* Counting begins 300 ms into the pause, which gives samples already in the pipe time to be
       drawn without counting as changes. */
    const int paused = changes_in(window, 600, true);
    check(paused == 0, "it stands still while no samples come", "no change in 0.6 s, got %d", paused);
    sleep_feeding(500, false);
    const int resumed = changes_in(window, 500, false);
    check(resumed >= 8, "and moves again when they come", "8 or more changes in 0.5 s, got %d", resumed);

    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask the server delivers the event to the client that created the
       window, so no window manager is needed to close it. */
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    /* childIn is still open here, so the exit cannot come from the end of the input. */
    const int status = wait_exit(10000);
    check(status == 0, "closing the window ends show - with status 0 while the stream is open",
          "exit status 0, got %d", status);
}

static int ignore_errors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    /* Xlib's default handler ends the process, which would lose the report when the window
       vanishes between being found and being grabbed. */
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
    /* Writing to a tool that has ended would otherwise kill the test by signal; now write fails
       and feed simply stops. */
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, NULL, _IOLBF, 0);
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    printf("tarnscope show -\n");
    run();
    /* Holds for a child that was started and not yet reaped. The test for a positive value
       matters: after a failed fork child is -1, and kill would take that as every process it may
       signal. */
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    if (childIn >= 0)
        close(childIn);
    free(samples);
    XCloseDisplay(display);
    printf(failures ? "%d check(s) failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
