/*
 * Finds a test's window among the root's children and clicks in it with synthetic pointer events.
 * The calls keep no state between them, and the click relies on the sleep to space its motion from
 * its press.
 */
#include "x11_input.h"

#include <string.h>
#include <time.h>

#include <X11/extensions/XTest.h>

void x11_sleep_ms(int ms)
{
    /* 1500 ms becomes 1 s and 500000000 ns, because nanosleep rejects a nanosecond part of a full
       second or more. */
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

long x11_now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

Window x11_find_window(Display *display, const char *prefix)
{
    Window root, parent, *children = NULL, found = 0;
    unsigned count = 0;
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *value = NULL;
        /* A window without the property still returns Success but leaves value NULL, hence the
           second test. Xlib ends the data with a zero byte, so strncmp can read it as a string. */
        if (XGetWindowProperty(display, children[i], name, 0, 256, False, utf8, &type, &format, &items, &after,
                               &value) == Success && value) {
            XWindowAttributes a;
            if (strncmp((const char *)value, prefix, strlen(prefix)) == 0
                && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(value);
        }
    }
    if (children)
        XFree(children);
    return found;
}

void x11_click(Display *display, Window window, int x, int y, unsigned button)
{
    int rootX, rootY;
    Window unused;
    /* XTEST motion takes root coordinates, not window ones. */
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    /* Sends the queued motion before the sleep; otherwise it could sit in Xlib's buffer and reach
       the server together with the press. */
    XSync(display, False);
    x11_sleep_ms(50);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}
