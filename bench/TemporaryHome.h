// Points HOME at a new folder under /tmp, so that a benchmark's settings files are those of a
// fresh installation and never the user's own. Call once, before anything reads settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// The folder, or "" when none could be made (HOME is left as it was then).
inline std::string makeTemporaryHome()
{
    char pattern[] = "/tmp/morvel-bench-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return {};
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    // JUCE asks gsettings for the desktop's theme and stops waiting after 200 ms: the child may
    // outlive the benchmark and write dconf's cache into the removed home. In memory, it does not.
    setenv ("GSETTINGS_BACKEND", "memory", 1);
    return home;
}

// For a benchmark whose main is the library's: made with the process's statics, removed at its exit.
struct ProcessTemporaryHome
{
    const std::string path = makeTemporaryHome();
    ~ProcessTemporaryHome()
    {
        std::error_code ignored;
        if (! path.empty())
            std::filesystem::remove_all (path, ignored);
    }
};
