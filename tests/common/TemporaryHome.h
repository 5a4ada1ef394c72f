// Every test run gets a fresh HOME, so settings files land in a temporary folder and never
// in the user's own, and no display unless it was given one. Made first thing in a test main,
// before JUCE starts.
#pragma once

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace morvel::test
{
class TemporaryHome
{
public:
    TemporaryHome()
    {
        char pattern[] = "/tmp/morvel-test-home-XXXXXX";
        if (const char* made = mkdtemp (pattern))
        {
            path = made;
            setenv ("HOME", made, 1);
            unsetenv ("XDG_CONFIG_HOME");
            // JUCE asks gsettings for the desktop's theme and stops waiting after 200 ms: on a
            // busy machine the child outlives the test and writes dconf's cache into the home
            // after it was removed. In memory, it writes nothing.
            setenv ("GSETTINGS_BACKEND", "memory", 1);
        }
        // Without DISPLAY, JUCE opens ":0.0": a test meant to run without a display would use
        // whatever X server holds that number, such as one that another test started and ends.
        // A display that no server holds keeps it without one.
        if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
            setenv ("DISPLAY", ":4321", 1);
    }
    ~TemporaryHome()
    {
        if (! path.empty())
            juce::File (path).deleteRecursively();
    }
    bool isReady() const { return ! path.empty(); }

private:
    std::string path;
};
} // namespace morvel::test
