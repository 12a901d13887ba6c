// A Qt host that loads the shared library before it creates its own
// QApplication (as a Python program does that imports the binding first):
// loading and computing create no application, and the host's application,
// created afterwards, is the one the views live in.

#include <gtest/gtest.h>

#include <QApplication>

#include <dlfcn.h>

#include <thread>

#include "tarnscope.h"

namespace {

template <typename Function>
Function *Symbol(void *library, const char *name)
{
    return reinterpret_cast<Function *>(dlsym(library, name));
}

TEST(LateApplication, TheHostsApplicationCreatedAfterLoadingIsTheOnlyOne)
{
    void *library = dlopen(TARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto calcFFT = Symbol<decltype(CalcFFT)>(library, "CalcFFT");
    auto createView = Symbol<decltype(CreateView)>(library, "CreateView");
    auto destroyView = Symbol<decltype(DestoryView)>(library, "DestoryView");
    ASSERT_TRUE(calcFFT && createView && destroyView);
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "loading creates no application";

    EXPECT_EQ(calcFFT("/nonexistent/tarnscope-recording", true, 10, 1), nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "computing creates no application";

    TarnView *elsewhere = nullptr;
    std::thread([&] { elsewhere = createView(0, 100, 100); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "only the loading thread may create one";

    int argc = 1;
    char name[] = "tarn_late_application_test";
    char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    TarnView *view = createView(0, 200, 100);
    EXPECT_NE(view, nullptr) << "the view lives in the host's application";
    EXPECT_EQ(QCoreApplication::instance(), &application);
    EXPECT_TRUE(application.quitOnLastWindowClosed()) << "the host's setting stays";
    destroyView(view);
}

} // namespace
