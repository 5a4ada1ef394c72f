#include "ArchitecturePage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using morvel::test::architecturePage;
using morvel::test::markedSection;
using morvel::test::readSourceFile;

std::string describe (const std::map<int, std::string>& events)
{
    std::ostringstream text;
    for (const auto& [id, name] : events)
        text << "\n  " << id << " " << name;
    return text.str();
}
} // namespace

// Every id of EventIds is a row of the page's events table, and every row an id.
TEST (ArchitecturePage, TheEventsTableListsEveryEventIdOfTheCode)
{
    const auto header = readSourceFile ("services/Events.h");
    const auto from = header.find ("namespace EventIds");
    ASSERT_NE (from, std::string::npos);
    const auto enumBody = header.substr (from, header.find ('}', from) - from);
    std::map<int, std::string> inCode, inPage;
    const std::regex enumerator (R"((\w+) = (\d+))"), row (R"(\n\| (\d+) \| `(\w+)` \|)");
    for (std::sregex_iterator it (enumBody.begin(), enumBody.end(), enumerator), end; it != end; ++it)
        inCode[std::stoi ((*it)[2])] = (*it)[1];
    const auto table = "\n" + markedSection (architecturePage(), "events");
    for (std::sregex_iterator it (table.begin(), table.end(), row), end; it != end; ++it)
        inPage[std::stoi ((*it)[1])] = (*it)[2];
    ASSERT_FALSE (inCode.empty());
    EXPECT_EQ (inPage, inCode) << "docs/architecture.md's events table (between its markers) lists:" << describe (inPage)
                               << "\nservices/Events.h has:" << describe (inCode);
}

// Every class of Morvel's layers that is a thread, directly or through a base of its own, or
// that a device calls on its own threads, is named in the page's threads table; and every name
// the table puts in backticks is still in the code (a capitalised one a class or struct that
// the code defines, a member or lower-case one a word of the code), so a row outlives no class.
TEST (ArchitecturePage, TheThreadsTableNamesEveryThreadClassAndNothingTheCodeLacks)
{
    const auto table = markedSection (architecturePage(), "threads");
    ASSERT_FALSE (table.empty()) << "no threads table between its markers in docs/architecture.md";

    std::string code;
    for (const char* layer : { "expression", "services", "engine", "plugin", "editor", "panels", "window" })
        for (const auto& entry : std::filesystem::recursive_directory_iterator (std::string (MORVEL_SOURCE_DIR) + "/" + layer))
        {
            const auto extension = entry.path().extension();
            if (extension == ".h" || extension == ".cpp")
                code += readSourceFile (std::filesystem::relative (entry.path(), MORVEL_SOURCE_DIR).string()) + "\n";
        }

    // Each defined class or struct with the bases it names (nested and out-of-line ones by their own name).
    std::map<std::string, std::vector<std::string>> bases;
    const std::regex definition (R"(\b(?:class|struct)\s+(?:\w+::)*(\w+)(?:\s+final)?\s*(?::(?!:)([^{;]*))?\{)"),
        qualifiedName (R"((?:\w+::)*\w+)");
    for (std::sregex_iterator it (code.begin(), code.end(), definition), end; it != end; ++it)
    {
        auto& names = bases[(*it)[1]];
        const std::string list = (*it)[2];
        for (std::sregex_iterator b (list.begin(), list.end(), qualifiedName); b != end; ++b)
            names.push_back (b->str());
    }
    const auto lastPart = [] (const std::string& name) { return name.substr (name.rfind (':') == std::string::npos ? 0 : name.rfind (':') + 1); };
    std::set<std::string> threadClasses;
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& [name, its] : bases)
            for (const auto& base : its)
                if (! threadClasses.count (name)
                    && (base == "juce::Thread" || base == "juce::AudioIODeviceCallback" || threadClasses.count (lastPart (base))))
                    grew = threadClasses.insert (name).second;
    }
    EXPECT_GE (threadClasses.size(), 5u) << "the search for thread classes found too few: is the pattern still right?";
    for (const auto& name : threadClasses)
        EXPECT_TRUE (table.find ("`" + name + "`") != std::string::npos) << name << " is missing from docs/architecture.md's threads table";

    std::set<std::string> words;
    for (std::size_t i = 0; i < code.size();)
    {
        const auto isWordChar = [&code] (std::size_t at) { return std::isalnum ((unsigned char) code[at]) || code[at] == '_'; };
        std::size_t j = i;
        while (j < code.size() && isWordChar (j))
            ++j;
        if (j > i)
            words.insert (code.substr (i, j - i));
        i = j + 1;
    }
    const std::regex quoted (R"(`([\w:]+)(?:\(\))?`)");
    for (std::sregex_iterator it (table.begin(), table.end(), quoted), end; it != end; ++it)
    {
        const std::string name = (*it)[1];
        const auto first = name.substr (0, name.find (':'));
        if (std::isupper ((unsigned char) first[0]))
            EXPECT_TRUE (bases.count (first)) << "`" << first << "` in docs/architecture.md's threads table is no class of the code";
        else
            EXPECT_TRUE (words.count (first)) << "`" << first << "` in docs/architecture.md's threads table is nowhere in the code";
        if (name.size() > first.size())
            EXPECT_TRUE (words.count (lastPart (name))) << "`" << name << "` in docs/architecture.md's threads table: its member is nowhere in the code";
    }
}
