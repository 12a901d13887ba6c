/*
 * Turns a point in a window into a synthetic click: coordinates are translated to the root window,
 * then XTEST motion and button events are sent, with a sync and a pause between.
 */
#include "x11_input.h"

#include <time.h>

#include <X11/extensions/XTest.h>

void x11_sleep_ms(int ms)
{
    /* Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and
       500000000 ns. */
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

void x11_click(Display *display, Window window, int x, int y, unsigned button)
{
    int rootX, rootY;
    Window unused;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    x11_sleep_ms(50);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}
