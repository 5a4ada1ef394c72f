// Points HOME at a new folder under /tmp, so that a benchmark's settings files are those of a
// fresh installation and never the user's own. Call once, before anything reads settings.
#pragma once

#include <cstdlib>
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
    return home;
}
