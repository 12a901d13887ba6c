// Test programs that own their QApplication, as a Qt host would; the shared
// library's start-up then leaves it alone.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    // Test discovery runs the program without the tests' environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
