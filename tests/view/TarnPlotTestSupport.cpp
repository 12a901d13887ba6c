/*
 * Gives widget tests a running Qt application and reads back the pixels they draw. A global test
 * environment, registered during static initialisation, creates the application before the tests
 * run and deletes it after them. The other functions grab a widget as an image, list its lit rows
 * or columns, and compute the blended colour to expect.
 */
#include "tests/view/TarnPlotTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

namespace {

// Widgets need a QApplication; gtest_main has none, so the environment makes one.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Must come before the QApplication, which loads its platform plugin on construction; a
        // non-empty value already set is kept.
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QApplication::instance() == nullptr)
            app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }

private:
    // QApplication refers to argc and argv for its whole life, so they cannot be locals of SetUp.
    int argc = 1;
    char name[16] = "tarn_view_test";
    char *argv[2] = {name, nullptr};
    QApplication *app = nullptr;
};

const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

namespace TarnPlotTest {

QImage Grab(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QList<int> LitRows(const QImage &image, int x0, int x1)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        // x1 is included and neither end is clamped, so callers keep both inside the image.
        for (int x = x0; x <= x1; ++x) {
            if (IsLit(image, x, y)) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

QList<int> LitColumns(const QImage &image, int y0, int y1)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = y0; y <= y1; ++y) {
            if (IsLit(image, x, y)) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

QColor Over(const QColor &colour, const QColor &background)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(background);
    QPainter painter(&pixel);
    painter.fillRect(0, 0, 1, 1, colour);
    painter.end();
    return pixel.pixelColor(0, 0);
}

} // namespace TarnPlotTest
