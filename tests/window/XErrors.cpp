// Apart from the tests: Xlib's macros (KeyPress, None, Bool) would rename JUCE's words.
#include <X11/Xlib.h>

namespace
{
// Xlib's own handler ends the program on an error, and bare Xvfb answers some of JUCE's
// requests with harmless ones (the atoms of a window manager it does not run).
int ignore (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreXErrors()
{
    XSetErrorHandler (ignore);
}
