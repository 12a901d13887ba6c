// A Qt host that loads the shared library before it creates its own
// QApplication (as a Python program does that imports the binding first):
// loading and computing create no application, and the host's application,
// created afterwards, is the one the views live in; until then no handle is a
// live view.

#include <gtest/gtest.h>

#include <QApplication>

#include <dlfcn.h>

#include <string>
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

// Calls the function at symbol with a request of its size, naming a handle
// no view ever had.
template <typename Request, typename Function>
TarnStatus CallWith(void *symbol)
{
    Request request{};
    request.size = sizeof request;
    request.view = reinterpret_cast<TarnView *>(0x1000);
    return reinterpret_cast<Function *>(symbol)(&request);
}

// Before there is any application, and so any view, a function taking a
// view's handle refuses it as no live view on the loading thread, and as a
// call from the wrong thread on any other; neither creates an application.
TEST(LateApplication, BeforeAnyViewAHandleIsNoLiveView)
{
    void *library = dlopen(TARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const struct {
        const char *function;
        TarnStatus (*call)(void *symbol);
    } cases[] = {
        {"TarnRenderView", CallWith<TarnRenderRequest, decltype(TarnRenderView)>},
        {"TarnShowHoldTrace", CallWith<TarnHoldTraceRequest, decltype(TarnShowHoldTrace)>},
        {"TarnGetViewState", CallWith<TarnViewStateRequest, decltype(TarnGetViewState)>},
        {"TarnResizeSpectrogramView", CallWith<TarnSpectrogramViewRequest, decltype(TarnResizeSpectrogramView)>},
        {"TarnLinkSpectrogramView", CallWith<TarnSpectrogramViewRequest, decltype(TarnLinkSpectrogramView)>},
        {"TarnDestroySpectrogramView", CallWith<TarnSpectrogramViewRequest, decltype(TarnDestroySpectrogramView)>},
        {"TarnFeedSpectrogramView", CallWith<TarnSpectrogramFeed, decltype(TarnFeedSpectrogramView)>},
        {"TarnMarkSpectrogramView", CallWith<TarnSpectrogramMarks, decltype(TarnMarkSpectrogramView)>},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        void *symbol = dlsym(library, c.function);
        ASSERT_NE(symbol, nullptr);
        const TarnStatus here = c.call(symbol);
        EXPECT_EQ(here.code, TARN_ERROR_INVALID_ARGUMENT) << here.message;
        EXPECT_NE(std::string(here.message).find("not a live view: no view has been created"), std::string::npos)
            << here.message;
        TarnStatus elsewhere = {};
        std::thread([&] { elsewhere = c.call(symbol); }).join();
        EXPECT_EQ(elsewhere.code, TARN_ERROR_UNSUPPORTED) << elsewhere.message;
        EXPECT_NE(std::string(elsewhere.message).find("thread"), std::string::npos) << elsewhere.message;
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

} // namespace
