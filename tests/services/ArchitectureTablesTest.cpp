#include "ArchitecturePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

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

// Every class of Morvel's layers that is a thread, or that a device calls on its own
// threads, is named in the page's threads table.
TEST (ArchitecturePage, TheThreadsTableNamesEveryThreadClassOfTheCode)
{
    const auto table = markedSection (architecturePage(), "threads");
    ASSERT_FALSE (table.empty()) << "no threads table between its markers in docs/architecture.md";
    const std::regex threadClass (R"(class\s+(?:\w+::)*(\w+)(\s+final)?\s*:(?!:)[^{;]*\b(juce::Thread|juce::AudioIODeviceCallback)\b)");
    std::set<std::string> found;
    for (const char* layer : { "expression", "services", "engine", "plugin", "editor", "panels", "window" })
        for (const auto& entry : std::filesystem::recursive_directory_iterator (std::string (MORVEL_SOURCE_DIR) + "/" + layer))
        {
            const auto extension = entry.path().extension();
            if (extension != ".h" && extension != ".cpp")
                continue;
            const auto text = readSourceFile (std::filesystem::relative (entry.path(), MORVEL_SOURCE_DIR).string());
            for (std::sregex_iterator it (text.begin(), text.end(), threadClass), end; it != end; ++it)
                found.insert ((*it)[1]);
        }
    EXPECT_GE (found.size(), 5u) << "the search for thread classes found too few: is the pattern still right?";
    for (const auto& name : found)
        EXPECT_NE (table.find ("`" + name + "`"), std::string::npos) << name << " is missing from docs/architecture.md's threads table";
}
