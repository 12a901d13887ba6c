/* Screenshots of X11 windows for the tests: pixels as 8-bit RGB, saved as PNG. */
#ifndef TARN_X11_SHOT_H
#define TARN_X11_SHOT_H

#include <stdbool.h>

#include <X11/Xlib.h>

typedef struct {
    int r, g, b;
} Rgb;

typedef struct {
    XImage *image;
    int width, height;
} Shot;

bool rgb_near(Rgb a, Rgb b, int tolerance);
bool rgb_same(Rgb a, Rgb b);

/* The window's whole area as it is now; image is NULL when it cannot be read. */
Shot shot_grab(Display *display, Window window);
void shot_release(Shot *shot);
/* The pixel at (x, y), or {-1, -1, -1} outside the shot. */
Rgb shot_pixel(const Shot *shot, int x, int y);
/* Writes the shot as a PNG and prints its path; false when it could not. */
bool shot_save(const Shot *shot, const char *path);

#endif
