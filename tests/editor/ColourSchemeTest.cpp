/*
 * Checks the nine colour schemes: how select maps any integer onto them, the colours and flag each
 * carries, and the fills a button and a choice draw under each scheme inside an editor. A
 * component outside any editor must fall back to the default scheme without broadcasting. The
 * pixel checks snapshot components added to the editor's content, removing them at the end.
 */
#include "EditorTestSupport.h"

#include "editor/ColourScheme.h"
#include "editor/MultiChoice.h"
#include "editor/TeskTextButton.h"
#include "editor/VelmoraLookAndFeel.h"

#include <gtest/gtest.h>

using namespace morvel::test;

TEST (ColourScheme, SelectWrapsAndRotates)
{
    // n is the number passed to select; index, colours 0 and 11, and the flag are what it must
    // yield.
    struct Case
    {
        int n, index;
        juce::uint32 colour0, colour11;
        bool pressedTextInTextColour;
    };
    // Indices wrap modulo nine both ways: 9 gives 0, 12 gives 3, 15 gives 6, -1 gives 8 and -9
    // gives 0. Only scheme 6 has the flag false.
    const Case cases[] = {
        { 0, 0, 0xffe6f0ff, 0xff000000, true },  { 9, 0, 0xffe6f0ff, 0xff000000, true },
        { 2, 2, 0xff8282ff, 0xffe4e4dc, true },  { 3, 3, 0xff82ff82, 0xffe4dce4, true },
        { 12, 3, 0xff82ff82, 0xffe4dce4, true }, { 4, 4, 0xffff8282, 0xffdce4e4, true },
        { 6, 6, 0xffa5beff, 0xffffe6eb, false }, { 15, 6, 0xffa5beff, 0xffffe6eb, false },
        { 8, 8, 0xff192d37, 0xfffafafa, true },  { -1, 8, 0xff192d37, 0xfffafafa, true },
        { -9, 0, 0xffe6f0ff, 0xff000000, true },
    };
    ColourScheme scheme;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        scheme.select (6); // a scheme whose flag differs, so each select sets it afresh
        scheme.select (c.n);
        EXPECT_EQ (scheme.index, c.index);
        EXPECT_EQ (scheme[0].getARGB(), c.colour0);
        EXPECT_EQ (scheme[11].getARGB(), c.colour11);
        EXPECT_EQ (scheme.pressedTextInTextColour, c.pressedTextInTextColour);
    }
}

TEST (ColourScheme, EachSchemeDrawsBackgroundIdleAndPressedFills)
{
    // Colours 3 (background), 4 (idle fill) and 2 (pressed fill) of the nine schemes.
    const juce::uint32 expected[9][3] = {
        { 0xff5a788c, 0xff41535f, 0xffe6a064 }, { 0xff643030, 0xff282828, 0xffb49646 },
        { 0xff1e1e1e, 0xff464646, 0xff9696a0 }, { 0xff1e1e1e, 0xff464646, 0xff96a096 },
        { 0xff1e1e1e, 0xff464646, 0xffa09696 }, { 0xff304664, 0xff282828, 0xffb4a858 },
        { 0xff340815, 0xff55557d, 0xffa06e8a }, { 0xff141e32, 0xff323232, 0xffb4a858 },
        { 0xffa0a096, 0xff413c37, 0xff55aab9 },
    };
    EditorFixture f;
    auto& content = f.editor->getScaledContent();
    TeskTextButton idle ("idle", f.editor->getLabelFont(), f.events(), {}, false, false, false);
    TeskTextButton toggled ("on", f.editor->getLabelFont(), f.events(), {}, true, false, false);
    toggled.toggleState = true;
    MultiChoice choice ("choice", f.editor->getLabelFont(), -1, f.events(), nullptr);
    idle.setBounds (10, 10, 60, 30);
    toggled.setBounds (80, 10, 60, 30);
    choice.setBounds (150, 10, 80, 24);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &idle, &toggled, &choice })
        content.addAndMakeVisible (c);

    // Each pass selects scheme s on the editor's look-and-feel, asks for a full refresh, then
    // reads back pixels of the idle button, the toggled button and the choice.
    for (int s = 0; s < 9; ++s)
    {
        SCOPED_TRACE (s);
        f.editor->getVelmoraLookAndFeel().setColourScheme (s);
        // The main component redraws its background and section boxes on a full refresh.
        f.events()->postEvent (EventIds::refreshDisplay, 1);
        EXPECT_EQ (f.editor->getVelmoraLookAndFeel().getColourScheme()[3].getARGB(), expected[s][0]);
        // The editor's pixel at (500, 400) must take colour 7 of the selected scheme once
        // refreshed.
        EXPECT_EQ (pixelAt (*f.editor, 500, 400), f.editor->getVelmoraLookAndFeel().getColourScheme()[7]);
        EXPECT_EQ (pixelAt (idle, 30, 15).getARGB(), expected[s][1]);
        // The choice's left part draws the same idle fill as the idle button.
        EXPECT_EQ (pixelAt (choice, 5, 12).getARGB(), expected[s][1]);
        EXPECT_EQ (pixelAt (toggled, 30, 15).getARGB(), expected[s][2]);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> { &idle, &toggled, &choice })
        content.removeChildComponent (c);
}

// A button never added to an editor uses the default scheme. Its fill 0xff41535f is scheme 0's
// idle colour, and the aggregator sees no refreshDisplay from it.
TEST (ColourScheme, ComponentOutsideAnEditorDrawsWithSchemeZeroAndBroadcastsNothing)
{
    EditorFixture f;
    EventCounter refreshes (f.events(), { EventIds::refreshDisplay });
    TeskTextButton loose ("loose", nullptr, f.events(), {}, false, false, false);
    loose.setBounds (0, 0, 40, 20);
    EXPECT_EQ (&loose.getColourScheme(), &Colorable::getDefaultScheme());
    EXPECT_EQ (pixelAt (loose, 20, 10).getARGB(), 0xff41535fu);
    EXPECT_EQ (refreshes.count (EventIds::refreshDisplay), 0);
}
