// Replays every kept input through its fuzz target: the hostile inputs found so far
// (regressions/<target>/, one test per file) and the seed corpora (seeds/<target>/, one test
// per target).
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Changes with the list of regression files (see CMakeLists.txt).
[[maybe_unused]] constexpr const char* keptInputs = MORVEL_FUZZ_INPUTS_HASH;

struct Input
{
    std::string target;
    fs::path file;
    std::string testName;
};

// gtest names a failing parameter by this.
[[maybe_unused]] void PrintTo (const Input& input, std::ostream* out)
{
    *out << input.file;
}

fs::path fuzzFolder()
{
    if (const char* overridden = std::getenv ("MORVEL_FUZZ_DIR"))
        return overridden;
    return MORVEL_FUZZ_DIR;
}

std::string identifier (const std::string& text)
{
    std::string id;
    for (const char c : text)
        id += std::isalnum ((unsigned char) c) != 0 ? c : '_';
    return id;
}

std::vector<fs::path> filesIn (const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_directory (folder, error))
        for (const auto& entry : fs::directory_iterator (folder, error))
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                files.push_back (entry.path());
    std::sort (files.begin(), files.end());
    return files;
}

std::vector<Input> regressions()
{
    std::vector<Input> inputs;
    for (const auto& target : morvel::fuzz::targets())
        for (const auto& file : filesIn (fuzzFolder() / "regressions" / target.name))
        {
            auto name = identifier (std::string (target.name) + "_" + file.filename().string());
            // Names that differ only in punctuation still make distinct tests.
            while (std::any_of (inputs.begin(), inputs.end(), [&name] (const Input& i) { return i.testName == name; }))
                name += "_";
            inputs.push_back ({ target.name, file, name });
        }
    return inputs;
}

std::vector<std::string> targetNames()
{
    std::vector<std::string> names;
    for (const auto& target : morvel::fuzz::targets())
        names.emplace_back (target.name);
    return names;
}

std::string readAll (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

std::string replay (const std::string& targetName, const fs::path& file)
{
    const auto* target = morvel::fuzz::findTarget (targetName);
    const auto bytes = readAll (file);
    return target->run (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
}

class Regression : public testing::TestWithParam<Input>
{
};

TEST_P (Regression, ReplaysCleanly)
{
    const auto& input = GetParam();
    EXPECT_EQ (replay (input.target, input.file), "") << input.file;
}

std::string nameOf (const testing::TestParamInfo<Input>& info)
{
    return info.param.testName;
}

class SeedCorpus : public testing::TestWithParam<std::string>
{
};

TEST_P (SeedCorpus, ReplaysCleanly)
{
    const auto files = filesIn (fuzzFolder() / "seeds" / GetParam());
    EXPECT_FALSE (files.empty()) << "no seeds for " << GetParam();
    const int acceptedBefore = morvel::fuzz::acceptedWaveTableCount();
    const int editorFilesBefore = morvel::fuzz::acceptedEditorFileCount (GetParam());
    for (const auto& file : files)
        EXPECT_EQ (replay (GetParam(), file), "") << file;
    // Every wave-file seed is a valid table: refused ones would leave the oscillator unfuzzed.
    if (GetParam() == "wavefile")
    {
        EXPECT_EQ (morvel::fuzz::acceptedWaveTableCount() - acceptedBefore, (int) files.size());
    }
    // The same for the editor's files: every seed loads (an archive brings at least one preset).
    // Folder-list seeds include refused texts on purpose.
    if (GetParam() == "preset" || GetParam() == "archive" || GetParam() == "shape" || GetParam() == "formulaeditor")
    {
        EXPECT_EQ (morvel::fuzz::acceptedEditorFileCount (GetParam()) - editorFilesBefore, (int) files.size());
    }
}

// The targets' shared objects go before the test main shuts JUCE down.
class ReleaseSharedObjects : public testing::Environment
{
public:
    void TearDown() override { morvel::fuzz::releaseProcessObjects(); }
};
const auto* const releaser = testing::AddGlobalTestEnvironment (new ReleaseSharedObjects());

INSTANTIATE_TEST_SUITE_P (Fuzz, Regression, testing::ValuesIn (regressions()), nameOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (Regression);
INSTANTIATE_TEST_SUITE_P (Fuzz, SeedCorpus, testing::ValuesIn (targetNames()),
                          [] (const testing::TestParamInfo<std::string>& param) { return param.param; });
} // namespace
