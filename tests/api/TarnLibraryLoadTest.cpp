// Loading the shared library into a process that has a Qt application
// already: the library keeps the host's application and brings its own
// compiled-in resources.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

#include "tarnscope.h"

namespace {

// Loads the library into a process that already has a QCoreApplication and checks what loading
// changes: the application stays the same object, and the cursor files appear among the Qt
// resources. A second test asks for a view, which must be refused because the application is not
// one for widgets. Both share one handle, opened on first use.
void *Library()
{
    static void *library = dlopen(TARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    return library;
}

TEST(LibraryLoad, KeepsTheHostsApplicationAndRegistersTheCursors)
{
    QCoreApplication *before = QCoreApplication::instance();
    // Has to run before anything in the process calls Library(), because the resources appear at
    // load and stay; the test therefore needs to come first.
    ASSERT_FALSE(QFile::exists(":/MainWindow/Resources/xZoomIn.cur")) << "this program has no resources of its own";
    ASSERT_NE(Library(), nullptr) << dlerror();
    EXPECT_EQ(QCoreApplication::instance(), before) << "the host's application stays the only one";
    for (const char *cursor : {":/MainWindow/Resources/xZoomIn.cur", ":/MainWindow/Resources/yZoomIn.cur"})
        EXPECT_TRUE(QFile::exists(cursor)) << cursor << " registered at load";
}

TEST(LibraryLoad, ViewsNeedAWidgetApplication)
{
    ASSERT_NE(Library(), nullptr) << dlerror();
    auto createView = reinterpret_cast<decltype(&CreateView)>(dlsym(Library(), "CreateView"));
    ASSERT_NE(createView, nullptr);
    EXPECT_EQ(createView(0, 100, 100), nullptr) << "a QCoreApplication cannot hold widgets";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
