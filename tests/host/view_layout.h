/* Where a view of a given size puts its parts, and the colours it paints:
 * what the host tests and the examples' tests look for in their windows. */
#ifndef TARN_VIEW_LAYOUT_H
#define TARN_VIEW_LAYOUT_H

#include <X11/Xlib.h>

#include "x11_shot.h"

/* What the views paint, and the test hosts' own window background. */
extern const Rgb controlBackground;
extern const Rgb axisBackground;
extern const Rgb axisBorder;
extern const Rgb axisEdge;
extern const Rgb traceColour;
extern const Rgb plotBlack;
extern const Rgb hostBackground;

typedef struct {
    int x, y, width, height;
} Rect;

/* A view's layout, as the control places its parts, in the coordinates of
 * the window that parents it. */
typedef struct {
    Window window;
    int width, height;
    Rect plot, freqAxis, levelAxis;
} Layout;

Layout layout_of(Window window, int width, int height);
/* Text rows of the frequency axis (below its ticks, above its bottom frame). */
Rect freq_text_area(const Layout *l);
/* The plot's interior, without the row and column the layers leave free. */
Rect plot_interior(const Layout *l);
/* Column of the plot layer, in window coordinates, that frequency f (Hz from
 * the start) falls into while the shown range is [low, high]. */
int plot_column(const Layout *l, double f, double low, double high);
/* Window x at which a press selects frequency f (Hz from the start). */
int press_x(const Layout *l, double f, double low, double high);

#endif
