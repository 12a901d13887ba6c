/* Pointer input for the X11 tests, through the XTEST extension, and the
 * waiting and window lookup they share. */
#ifndef TARN_X11_INPUT_H
#define TARN_X11_INPUT_H

#include <X11/Xlib.h>

void x11_sleep_ms(int ms);
/* Milliseconds on the monotonic clock. */
long x11_now_ms(void);
/* The viewable top-level window whose _NET_WM_NAME starts with prefix, or 0. */
Window x11_find_window(Display *display, const char *prefix);
/* Moves the pointer to (x, y) of window, waits 50 ms for the motion to
 * arrive, then presses and releases button there. */
void x11_click(Display *display, Window window, int x, int y, unsigned button);

#endif
