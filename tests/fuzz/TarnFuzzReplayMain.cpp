// Runs a fuzz target on every file of its committed corpus, one test per
// file, in the regular and sanitizer builds.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
// Weak, so the address is null when the target does not define it; main tests for that.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    std::error_code error;
    // With the error argument a missing directory gives an empty list instead of an exception.
    for (const auto &entry : std::filesystem::directory_iterator(TARN_FUZZ_CORPUS, error))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting keeps the order of the tests stable.
    std::sort(files.begin(), files.end());
    return files;
}

class TarnFuzzReplay : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TarnFuzzReplay, InputKeepsEveryProperty)
{
    std::ifstream file(std::string(TARN_FUZZ_CORPUS) + "/" + GetParam(), std::ios::binary);
    ASSERT_TRUE(file) << "corpus file " << GetParam() << " should be readable";
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A broken property aborts the program with the property's message.
    EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
}

std::string TestName(const ::testing::TestParamInfo<std::string> &info)
{
    // GoogleTest accepts only letters, digits and underscores here, so a-1.bin becomes a_1_bin.
    // File names that differ only in replaced characters would clash.
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, TarnFuzzReplay, ::testing::ValuesIn(CorpusFiles()), TestName);
// Without this an empty corpus would count as a test failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TarnFuzzReplay);

} // namespace

int main(int argc, char **argv)
{
    // The target's own setup has to come before any input is run.
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
