#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// Helpers shared by the plot and control tests: a QApplication for the whole
// test program and small pixel queries on rendered widgets.
namespace TarnPlotTest {

// Renders the widget (sending pending resize events first) into an RGB32 image.
QImage Grab(QWidget &widget);

// True if the pixel is anything but pure black.
inline bool IsLit(const QImage &image, int x, int y)
{
    return (image.pixel(x, y) & 0xffffffu) != 0u;
}

// Rows of the image in which at least one pixel of [x0, x1] is not black.
QList<int> LitRows(const QImage &image, int x0, int x1);
// Columns of the image in which at least one pixel of [y0, y1] is not black.
QList<int> LitColumns(const QImage &image, int y0, int y1);

// colour (with its alpha) painted over the opaque background, as Qt's raster
// engine blends it.
QColor Over(const QColor &colour, const QColor &background);

} // namespace TarnPlotTest
