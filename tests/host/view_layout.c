/*
 * Derives the rectangles of a view's parts from its size, using fixed margins, and converts
 * frequencies to x positions in the plot.
 */
#include "view_layout.h"

#include <math.h>

const Rgb controlBackground = {15, 18, 23};
const Rgb axisBackground = {65, 71, 81};
const Rgb axisBorder = {174, 181, 190};
const Rgb axisEdge = {43, 47, 54};
const Rgb traceColour = {49, 195, 255};
const Rgb plotBlack = {0, 0, 0};
const Rgb hostBackground = {128, 64, 128};

Layout layout_of(Window window, int width, int height)
{
    Layout l = {window, width, height, {6, 0, width - 54, height - 27},
                {6, height - 27, width - 53, 19}, {width - 48, 0, 41, height - 26}};
    return l;
}

Rect freq_text_area(const Layout *l)
{
    Rect r = {l->freqAxis.x + 2, l->freqAxis.y + 5, l->freqAxis.width - 4, 11};
    return r;
}

Rect plot_interior(const Layout *l)
{
    Rect r = {l->plot.x + 1, l->plot.y + 1, l->plot.width - 1, l->plot.height - 1};
    return r;
}

int plot_column(const Layout *l, double f, double low, double high)
{
    /* high must differ from low. With plot.x 6, plot.width 101 and range 0 to 1000, f = 256
       truncates to 7 + 25 = 32. */
    const double perPixel = (high - low) / (l->plot.width - 1);
    return l->plot.x + 1 + (int)((f - low) / perPixel);
}

int press_x(const Layout *l, double f, double low, double high)
{
    /* Rounds to the nearest pixel: in that example 254 gives 31, plot_column 32. */
    return l->plot.x + (int)lround((f - low) * (l->plot.width - 1) / (high - low));
}
