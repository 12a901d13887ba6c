// The library as a process that only computes loads it: no Qt GUI or
// widgets, no views' module, until the first view call; and without its
// module beside it, the views refuse while the computations work. The
// program links nothing of Qt, so what is loaded is the library's doing.
// One process per case (CTest runs each alone): the first view call loads
// the module for good.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarnscope.h"

namespace {

bool Loaded(const char *name)
{
    void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

template <typename Function>
Function Symbol(void *library, const char *name)
{
    void *symbol = dlsym(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function>(symbol);
}

std::string ModuleBeside(const std::string &library)
{
    return library.substr(0, library.rfind('/') + 1) + "tarnscope/views.so";
}

// Computes through the library: a band detected in a short spectrum.
void Compute(void *library)
{
    const auto detect =
        Symbol<void (*)(float *, int32_t, double, double, TarnSignalRecord *, int32_t *)>(library, "SignalDetecting");
    constexpr int kCount = 2048;
    static float spectrum[kCount];
    for (int i = 0; i < kCount; ++i)
        spectrum[i] = (i >= 800 && i < 1200) ? -40.0f : -90.0f;
    static TarnSignalRecord records[TARN_MAX_SIGNAL_RECORDS(kCount)];
    int32_t count = 0;
    detect(spectrum, kCount, 1.0, 10.0, records, &count);
    EXPECT_EQ(count, 1);
}

TEST(ViewModule, ComputingLoadsNoQtGuiNorTheModule)
{
    void *library = dlopen(TARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    Compute(library);
    EXPECT_FALSE(Loaded("libQt5Gui.so.5"));
    EXPECT_FALSE(Loaded("libQt5Widgets.so.5"));
    EXPECT_FALSE(Loaded(ModuleBeside(TARN_LIBRARY_FILE).c_str()));
}

TEST(ViewModule, WithoutItTheViewsRefuseAndTheComputationsWork)
{
    // A copy of the library in a folder of its own, without the module.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn_view_module.XXXXXX").string();
    char *folder = mkdtemp(pattern.data());
    ASSERT_NE(folder, nullptr);
    const std::string copy = std::string(folder) + "/libTarnscope.so";
    {
        std::ifstream from(TARN_LIBRARY_FILE, std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        to << from.rdbuf();
    }
    void *library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    Compute(library);

    const auto create = Symbol<TarnView *(*)(TarnHostWindow, int32_t, int32_t)>(library, "CreateView");
    EXPECT_EQ(create(0, 100, 100), nullptr);
    const auto render = Symbol<TarnStatus (*)(TarnRenderRequest *)>(library, "TarnRenderView");
    TarnRenderRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    const TarnStatus status = render(&request);
    EXPECT_EQ(status.code, TARN_ERROR_UNSUPPORTED);
    EXPECT_NE(std::strstr(status.message, "views.so"), nullptr) << status.message;
    Symbol<void (*)(TarnView *)>(library, "Clear")(nullptr);
    EXPECT_FALSE(Loaded("libQt5Widgets.so.5"));

    std::remove(copy.c_str());
    rmdir(folder);
}

TEST(ViewModule, TheFirstViewCallLoadsIt)
{
    void *library = dlopen(TARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // A view call that needs no view, nor a Qt application.
    Symbol<void (*)(TarnView *)>(library, "Clear")(nullptr);
    EXPECT_TRUE(Loaded(ModuleBeside(TARN_LIBRARY_FILE).c_str()));
    EXPECT_TRUE(Loaded("libQt5Widgets.so.5"));
}

} // namespace
