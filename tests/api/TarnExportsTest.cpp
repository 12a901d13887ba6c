// The shared library as a host sees it: loaded with dlopen, its dynamic
// symbol table, and the computation functions called through it. The program
// brings its own QCoreApplication, which the library keeps (an application the
// library made itself would outlive the program's leak check).

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tarnscope.h"
#include "tests/dsp/TarnTestSamples.h"

namespace {

// Opens the shared library once and compares what it exports with what the public header declares.
// The header's text is stripped and searched for declarations, nm lists the dynamic symbols, and
// the two sets of names must match in both directions. A further test resolves the computation
// functions with dlsym and runs a short calculation through the pointers. main creates the
// QCoreApplication before any test loads the library, and the handle stays open until the program
// ends.
void *Library()
{
    static void *library = dlopen(TARN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    return library;
}

// The names of the functions the public header declares with TARN_API.
std::set<std::string> HeaderFunctions()
{
    std::ifstream file(TARN_SOURCE_DIR "/include/tarnscope.h");
    std::stringstream text;
    text << file.rdbuf();
    std::string source = text.str();
    // Comments and preprocessor lines (the TARN_API definitions) are no declarations.
    source = std::regex_replace(source, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
    // Block comments are gone by now, so this pass has just the line comments left to remove.
    source = std::regex_replace(source, std::regex(R"(//[^\n]*)"), " ");
    // The leading newline is matched too and put back, which keeps the lines around a removed one
    // apart.
    source = std::regex_replace(source, std::regex(R"((^|\n)[ \t]*#[^\n]*)"), "\n");
    std::set<std::string> names;
    // Skips the return type after TARN_API and captures the last identifier before the opening
    // parenthesis: "TARN_API float *CalcFFT(" yields CalcFFT. Excluding ; { and parentheses keeps
    // a match from running on into the next declaration.
    const std::regex declaration(R"(\bTARN_API\b[^;{()]*?\b([A-Za-z_]\w*)\s*\()");
    for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

struct DynamicSymbols
{
    std::set<std::string> functions; // defined, global or weak, code
    std::set<std::string> others;    // any other defined global symbol
};

// Runs nm on the library and sorts the names by their type letter. If the command cannot be
// started both sets stay empty, which the caller must check for.
DynamicSymbols ReadDynamicSymbols()
{
    DynamicSymbols symbols;
    const std::string command = std::string(TARN_NM) + " -D --defined-only '" + TARN_LIBRARY_FILE + "'";
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines without an address, a type and a name, such as blank ones, are passed over.
        if (!(fields >> address >> type >> name)) {
            continue;
        }
        // T is global code, W a weak symbol and i an indirect function, which has to be named here
        // because its letter is lowercase. Other uppercase letters mark global symbols that are
        // not code; absolute ones (A) are left out.
        if (type == "T" || type == "W" || type == "i")
            symbols.functions.insert(name);
        else if (type != "A" && std::isupper(static_cast<unsigned char>(type[0])))
            symbols.others.insert(name + " (" + type + ")");
    }
    pclose(pipe);
    return symbols;
}

std::string Join(const std::set<std::string> &names)
{
    std::string text;
    for (const std::string &n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

TEST(Exports, HeaderDeclaresTheComputationFunctions)
{
    const std::set<std::string> header = HeaderFunctions();
    // Also guards the header search itself: if it found nothing, the loop that resolves each
    // declared name would pass without checking one.
    for (const char *name : {"Init", "CalcFFT", "SignalDetecting", "freeBuffer"})
        EXPECT_EQ(header.count(name), 1u) << name << " must be declared with TARN_API; found: " << Join(header);
}

TEST(Exports, EveryHeaderFunctionResolvesUndecorated)
{
    ASSERT_NE(Library(), nullptr) << dlerror();
    // dlsym takes the name literally, so a function exported under a mangled C++ name would not be
    // found.
    for (const std::string &name : HeaderFunctions())
        EXPECT_NE(dlsym(Library(), name.c_str()), nullptr) << name << " must resolve under exactly that name";
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheHeaderFunctions)
{
    const DynamicSymbols symbols = ReadDynamicSymbols();
    const std::set<std::string> header = HeaderFunctions();
    // Without this, a failed nm run would be reported as a long list of missing exports.
    ASSERT_FALSE(symbols.functions.empty()) << "no symbols read from " << TARN_LIBRARY_FILE;
    std::set<std::string> missing, extra;
    for (const std::string &name : header) {
        if (symbols.functions.count(name) == 0)
            missing.insert(name);
    }
    for (const std::string &name : symbols.functions) {
        if (header.count(name) == 0)
            extra.insert(name);
    }
    EXPECT_TRUE(missing.empty()) << "declared but not exported: " << Join(missing);
    EXPECT_TRUE(extra.empty()) << "exported but not declared: " << Join(extra);
    EXPECT_TRUE(symbols.others.empty()) << "no data may be exported: " << Join(symbols.others);
}

// Takes the function type from the header's declaration through decltype. The cast checks nothing,
// so the header must match the loaded library; a name that is not found gives null, to be tested
// before the call.
template <typename Function>
Function *Resolve(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(Library(), name));
}

TEST(Exports, ComputationWorksThroughTheLoadedLibrary)
{
    ASSERT_NE(Library(), nullptr) << dlerror();
    auto init = Resolve<decltype(Init)>("Init");
    auto calcFFT = Resolve<decltype(CalcFFT)>("CalcFFT");
    auto signalDetecting = Resolve<decltype(SignalDetecting)>("SignalDetecting");
    auto release = Resolve<decltype(freeBuffer)>("freeBuffer");
    ASSERT_TRUE(init && calcFFT && signalDetecting && release);

    init();
    init();
    release(nullptr);

    TarnTestSamples::Files files;
    ASSERT_TRUE(files.Valid());
    // 2048 values are one complex frame at power 10. Two frames are asked for, and the second,
    // having no samples of its own, reuses the silent first.
    const std::string path = files.Add(std::vector<std::int16_t>(2048, 0));
    float *silence = calcFFT(path.c_str(), true, 10, 2);
    ASSERT_NE(silence, nullptr);
    EXPECT_EQ(std::vector<float>(silence, silence + 1024), std::vector<float>(1024, 0.0f))
        << "silence reads 0 dB in every bin";

    TarnSignalRecord records[1];
    int32_t found = -1;
    signalDetecting(silence, 1024, 1.0, 6.0, records, &found);
    EXPECT_EQ(found, 0);
    // The buffer goes back through the library's own function, and only after the detection, which
    // works on it in place.
    release(silence);

    EXPECT_EQ(calcFFT(files.Missing().c_str(), false, 10, 1), nullptr) << "a file that cannot be opened gives NULL";
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the first call to Library(), so that the library finds an application when
    // it loads.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
