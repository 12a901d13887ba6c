/* Pointer input for the X11 tests, through the XTEST extension. */
#ifndef TARN_X11_INPUT_H
#define TARN_X11_INPUT_H

#include <X11/Xlib.h>

void x11_sleep_ms(int ms);
/* Moves the pointer to (x, y) of window, waits 50 ms for the motion to
 * arrive, then presses and releases button there. */
void x11_click(Display *display, Window window, int x, int y, unsigned button);

#endif
