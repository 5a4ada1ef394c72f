// The standalone app's first code, on the main thread before JUCE, its window or audio start:
// the linker sends the C runtime's call of main here (-Wl,--wrap=main, this app alone). It
// answers --help and --version, and stops with one line where no display opens (JUCE crashes).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

extern "C" int __real_main (int argc, char* argv[]);
extern "C" int __wrap_main (int argc, char* argv[]);

namespace
{
const char* commandName (const char* path)
{
    if (path == nullptr || *path == '\0')
        return "morvel";
    const char* slash = std::strrchr (path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Why no window can open, or empty where it can. Tried as JUCE opens it: libX11 loaded at run
// time, DISPLAY or else ":0.0", two tries. The library stays loaded, as JUCE opens it next.
std::string displayProblem()
{
    const char* variable = std::getenv ("DISPLAY");
    const bool isSet = variable != nullptr && *variable != '\0';
    const std::string name = isSet ? variable : ":0.0";
    const std::string tried = isSet ? "could not open display \"" + name + "\""
                                    : "DISPLAY is not set, and the default display \"" + name + "\" could not be opened";

    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* error = dlerror();
        return tried + " (" + (error != nullptr ? error : "libX11.so.6 did not load") + ")";
    }
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
    if (openDisplay == nullptr || closeDisplay == nullptr)
        return tried + " (libX11.so.6 lacks XOpenDisplay)";

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (void* display = openDisplay (name.c_str()))
        {
            closeDisplay (display);
            return {};
        }
    }
    return tried;
}

int printed (const char* command)
{
    if (std::fflush (stdout) == 0 && ! std::ferror (stdout))
        return 0;
    std::fprintf (stderr, "%s: could not write to standard output\n", command);
    return 1;
}
} // namespace

int __wrap_main (int argc, char* argv[])
{
    const char* command = commandName (argc > 0 ? argv[0] : nullptr);

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help")
        {
            std::printf ("Usage: %s [-h | --help | --version]\n"
                         "%s, a polyphonic software synthesizer: opens its window and plays\n"
                         "through ALSA or JACK.\n"
                         "\n"
                         "  -h, --help     print this help and exit\n"
                         "      --version  print the version and exit\n"
                         "\n"
                         "It needs an X display: the one DISPLAY names (\":0.0\" when not set).\n",
                         command, JucePlugin_Name);
            return printed (command);
        }
        if (arg == "--version")
        {
            std::printf ("%s %s\n", JucePlugin_Name, JucePlugin_VersionString);
            return printed (command);
        }
        // JUCE's own (a web view's child process, where that is built in): JUCE reads them.
        if (arg.rfind ("--juce-", 0) == 0)
            continue;
        if (arg.size() > 1 && arg[0] == '-')
        {
            std::fprintf (stderr, "%s: unknown option \"%s\"; see \"%s --help\"\n", command, argv[i], command);
            return 2;
        }
    }

    const std::string problem = displayProblem();
    if (! problem.empty())
    {
        std::fprintf (stderr, "%s: needs an X display to open its window: %s\n", command, problem.c_str());
        return 1;
    }
    return __real_main (argc, argv);
}
