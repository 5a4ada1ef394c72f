/*
 * Drives the editor's choice, text button and segmented button widgets with hand-made mouse events
 * and menu results, then checks their selection, callbacks, posted events and drawn pixels. Most
 * tests build a widget alone with null font and aggregator. Some place it in an EditorFixture
 * editor so it draws with the editor's colour scheme. Pixel checks go through pixelAt, which
 * snapshots the component, so each one reflects state at that moment. Widgets added to the
 * editor's content are removed before the test ends.
 */
#include "EditorTestSupport.h"
#include "JuceAssertions.h"

#include "editor/MultiChoice.h"
#include "editor/TeskJuceKnob.h"
#include "editor/TeskTextButton.h"
#include "editor/TeskTextMultiButton.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
// Modifier set for the right-button presses that must neither toggle nor call back.
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

struct MenuEntry
{
    int id;
    juce::String text;
    bool ticked;
};

// Flattens a popup menu into id, text and tick triples so tests can compare them without showing
// the menu.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        entries.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });
    return entries;
}

// Presses on the left or right half of a choice 100 pixels wide.
void press (MultiChoice& choice, bool right)
{
    // The right half (x 75) steps forward and the left half (x 25) steps back, assuming bounds 100
    // wide as each caller sets.
    const juce::Point<float> at (right ? 75.0f : 25.0f, 10.0f);
    choice.mouseDown (mouseEvent (choice, at));
    choice.mouseUp (mouseEvent (choice, at));
}
} // namespace

// The same steps run once bound to the filter type parameter and once unbound (-1). Only the bound
// pass must post choiceChanged, with the parameter index as value.
TEST (MultiChoice, HalvesStepAndWrapAndABoundChoicePostsItsParameter)
{
    MorvelAudioProcessor processor;
    const int index = params::filter::type;
    // A value of 0.02 is index 2 over a hundred, so the bound choice starts on "c" while the
    // unbound one starts on 0.
    processor.setParameter (index, 0.02f);
    EventCounter events (processor.getEventAggregator(), { EventIds::choiceChanged });
    for (bool bound : { true, false })
    {
        SCOPED_TRACE (bound);
        events.clear();
        MultiChoice choice ("type", nullptr, bound ? index : -1, processor.getEventAggregator(),
                            &processor.getParameterHandler());
        int changes = 0;
        choice.setOnChange ([&] (MultiChoice*) { ++changes; });
        choice.setBounds (0, 0, 100, 20);
        choice.setItems ({ "a", "b", "c" });
        choice.setMenuItems ({ "a", "b", "c" });
        EXPECT_EQ (choice.getSelectedIndex(), bound ? 2 : 0);

        // Set directly so both passes start from index 2. The final count of 3 shows this call
        // fires no change callback.
        choice.setSelectedIndex (2);
        // Right from the last index wraps: 2 becomes 0. Then left wraps 0 to 2, and left again
        // gives 1.
        press (choice, true);
        EXPECT_EQ (choice.getSelectedIndex(), 0);
        EXPECT_EQ (choice.getDisplayText(), "a");
        press (choice, false);
        EXPECT_EQ (choice.getSelectedIndex(), 2);
        press (choice, false);
        EXPECT_EQ (choice.getSelectedIndex(), 1);
        // Index 1 gives 1/100 computed in float, so the exact double is that of 0.01f, not 0.01.
        EXPECT_EQ (choice.getValue(), (double) 0.01f);
        EXPECT_EQ (changes, 3);
        EXPECT_EQ (events.valuesOf (EventIds::choiceChanged), bound ? std::vector<int> (3, index) : std::vector<int>());
    }
}

// With no items, a press must leave value and text alone and only call onClickWithoutItems. The
// first press runs before that callback is set and must not fail.
TEST (MultiChoice, WithoutItemsShowsItsCaptionAndAPressChangesNothing)
{
    MultiChoice choice ("c", nullptr, -1, nullptr, nullptr);
    choice.setBounds (0, 0, 100, 20);
    // Shown instead of an item because there are none.
    choice.caption = "load";
    int clicks = 0;
    press (choice, true);
    choice.onClickWithoutItems = [&] { ++clicks; };
    press (choice, true);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (choice.getValue(), 0.0);
    EXPECT_EQ (choice.getDisplayText(), "load");
}

// Menu ids are 1-based: entry i has id i + 1. The tick sits on the selected index 1. A result of 0
// is a dismissal and changes nothing, while result 3 picks index 2.
TEST (MultiChoice, MenuTicksTheShownEntryAndItsResultSelects)
{
    MultiChoice choice ("c", nullptr, -1, nullptr, nullptr);
    choice.setItems ({ "a", "b", "c" });
    choice.setMenuItems ({ "a", "b", "c", "d", "e" });
    choice.setSelectedIndex (1);
    const auto entries = entriesOf (choice.createMenu());
    ASSERT_EQ (entries.size(), 5u);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].id, (int) i + 1);
        EXPECT_EQ (entries[i].ticked, i == 1);
    }

    int changes = 0;
    choice.setOnChange ([&] (MultiChoice*) { ++changes; });
    choice.handleMenuResult (0);
    EXPECT_EQ (changes, 0);
    choice.handleMenuResult (3);
    EXPECT_EQ (choice.getDisplayText(), "c");
    EXPECT_EQ (changes, 1);
    // An entry beyond the items shows nothing and falls back to the first.
    choice.handleMenuResult (5);
    EXPECT_EQ (choice.getDisplayText(), "");
    EXPECT_EQ (choice.getDisplayText(), "a");

    // None of these texts equals the shown one, and no entry comes out ticked.
    choice.setMenuItems ({ "long a", "long b", "long c" });
    for (const auto& e : entriesOf (choice.createMenu()))
        EXPECT_FALSE (e.ticked);
}

// Hovering the right half fills it with colour 1. After the menu ends, by a pick (2) or a
// dismissal (0), it must be back to the idle fill 4 without any mouseExit.
TEST (MultiChoice, NoHighlightStaysOnceItsMenuCloses)
{
    MultiChoice choice ("c", nullptr, -1, nullptr, nullptr);
    choice.setBounds (0, 0, 100, 20);
    choice.setItems ({ "a", "b", "c" });
    choice.setMenuItems ({ "a", "b", "c" });
    const auto& scheme = choice.getColourScheme();
    // The right half's fill and the middle of its arrow.
    const auto idle = [&]
    {
        EXPECT_EQ (pixelAt (choice, 70, 4), scheme[4]);
        EXPECT_EQ (pixelAt (choice, 92, 8), scheme[4]);
    };
    const juce::Point<float> right (75.0f, 10.0f);
    for (int result : { 2, 0 })
    {
        SCOPED_TRACE (result);
        // The pointer rests on the choice as the right button opens its menu; the pick (or
        // the dismissal) happens off the choice, which hears of the pointer only when it
        // comes back.
        choice.mouseMove (mouseEvent (choice, right));
        EXPECT_EQ (pixelAt (choice, 70, 4), scheme[1]);
        choice.handleMenuResult (result);
        idle();
    }
}

// The index round-trips through its value. Index 1 maps to exactly (double) 0.01f.
TEST (MultiChoice, ValueIsTheIndexOverAHundredInSinglePrecision)
{
    EXPECT_EQ (MultiChoice::indexFromValue (MultiChoice::valueFromIndex (7)), 7);
    EXPECT_EQ (MultiChoice::valueFromIndex (1), 0.009999999776482582);
}

// A right-button press neither toggles nor calls. Each left press toggles and calls. The drawn
// fill follows toggle and hover state, and a disabled button dims and ignores presses.
TEST (TeskTextButton, PressesToggleCallAndRightClicksDoNot)
{
    EditorFixture f;
    int clicks = 0;
    TeskTextButton button ("b", f.editor->getLabelFont(), f.events(), [&] (TeskTextButton*) { ++clicks; }, true, false, false);
    button.setBounds (10, 10, 60, 30);
    f.editor->getScaledContent().addAndMakeVisible (button);
    const auto& scheme = f.editor->getVelmoraLookAndFeel().getColourScheme();
    const juce::Point<float> inside (30.0f, 15.0f);

    button.mouseDown (mouseEvent (button, inside, 1, rightButton));
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (button.toggleState);

    button.mouseDown (mouseEvent (button, inside));
    button.mouseUp (mouseEvent (button, inside));
    // Moving the pointer away first so the pixel shows the on fill rather than the hover fill.
    button.mouseExit (mouseEvent (button, { 100.0f, 100.0f }));
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.toggleState);
    EXPECT_EQ (pixelAt (button, 30, 15), scheme[2]); // on, with the mouse elsewhere

    button.mouseDown (mouseEvent (button, inside));
    button.mouseUp (mouseEvent (button, inside));
    button.mouseMove (mouseEvent (button, inside));
    EXPECT_FALSE (button.toggleState);
    EXPECT_EQ (pixelAt (button, 30, 15), scheme[1]); // hovered

    // What the main component shows under the button.
    button.setVisible (false);
    // Snapshot of the editor with the button hidden, taken as the base the dimmed button is drawn
    // over.
    const auto under = pixelAt (*f.editor, 40, 25);
    button.setVisible (true);
    button.setEnabled (false);
    button.mouseDown (mouseEvent (button, inside));
    // Still 2, from the two enabled presses; the disabled press adds none.
    EXPECT_EQ (clicks, 2);
    // Expected dimmed look: a 0x30 black layer, then colour 4 at 20% alpha, over what lies
    // beneath. Red and green are compared within 2 steps.
    const auto dimmed = under.overlaidWith (juce::Colour (0x30000000)).overlaidWith (scheme[4].withAlpha (0.2f));
    const auto shown = pixelAt (*f.editor, 40, 25);
    EXPECT_NEAR (shown.getRed(), dimmed.getRed(), 2);
    EXPECT_NEAR (shown.getGreen(), dimmed.getGreen(), 2);
    EXPECT_FALSE (button.isHovered);

    // No font, no callback and not toggling: a press must still mark it pressed without calling
    // anything.
    TeskTextButton silent ("s", nullptr, f.events(), {}, false, false, false);
    silent.setBounds (0, 0, 10, 10);
    silent.mouseDown (mouseEvent (silent, { 5.0f, 5.0f }));
    EXPECT_TRUE (silent.isPressed);
    f.editor->getScaledContent().removeChildComponent (&button);
}

TEST (TeskTextButton, MultiLineLabelIsOneCharacterPerLineAndFoldButtonToggles)
{
    EXPECT_EQ (TeskTextButton::makeMultiLineText ("abc"), "a\nb\nc");
    EXPECT_EQ (TeskTextButton::makeMultiLineText (""), "");

    int folds = 0;
    // The callback sees the state after the toggle. The first press turns it on (+1) and the
    // second turns it off (+10), giving 11.
    FoldButton fold ("fold", nullptr, [&] (TeskTextButton* b) { folds += b->toggleState ? 1 : 10; });
    fold.setBounds (0, 0, 12, 12);
    fold.mouseDown (mouseEvent (fold, { 6.0f, 6.0f }));
    fold.mouseDown (mouseEvent (fold, { 6.0f, 6.0f }));
    EXPECT_EQ (folds, 11);
}

// Four texts over 200 pixels give segments 50 wide.
TEST (TeskTextMultiButton, SegmentsSelectSwitchesFlipAndOneDragPerPress)
{
    EditorFixture f;
    int selects = 0;
    std::vector<std::tuple<int, bool, int>> toggles;
    TeskTextMultiButton tabs ("tabs", f.editor->getLabelFont(), f.events(), [&] { ++selects; },
                              [&] (int s, bool on, int x) { toggles.emplace_back (s, on, x); });
    tabs.setTexts ({ "one", "two", "three", "four" });
    tabs.setBounds (10, 10, 200, 20);
    f.editor->getScaledContent().addAndMakeVisible (tabs);
    const auto& scheme = f.editor->getVelmoraLookAndFeel().getColourScheme();

    // x 120 falls in segment 2 (100..150), which selects "three" and calls the select callback
    // once.
    tabs.mouseDown (mouseEvent (tabs, { 120.0f, 10.0f }));
    tabs.mouseUp (mouseEvent (tabs, { 120.0f, 10.0f }));
    EXPECT_EQ (tabs.getSelectedIndex(), 2);
    EXPECT_EQ (tabs.getSelectedText(), "three");
    EXPECT_EQ (selects, 1);
    // The selected segment draws the pressed fill 2, and segment 1 draws the idle fill 4.
    EXPECT_EQ (pixelAt (tabs, 105, 16), scheme[2]);
    EXPECT_EQ (pixelAt (tabs, 55, 16), scheme[4]);

    tabs.hasToggles = true;
    // With toggles on, this press flips segment 1's switch and reports it. It leaves the selection
    // at 2 and makes no select call.
    tabs.mouseDown (mouseEvent (tabs, { 55.0f, 10.0f })); // in segment 1's switch square
    EXPECT_EQ (tabs.getSelectedIndex(), 2);
    EXPECT_EQ (selects, 1);
    ASSERT_EQ (toggles.size(), 1u);
    EXPECT_EQ (toggles[0], std::make_tuple (1, true, 55));
    EXPECT_TRUE (tabs.getToggle (0));
    EXPECT_TRUE (tabs.getToggle (1));
    EXPECT_FALSE (tabs.getToggle (2));
    // A text index past the four segments reads as empty.
    EXPECT_EQ (tabs.getText (9), "");

    // A drag from a segment tells the owner once per press (the drag container itself
    // starts nothing without a display).
    struct Container : juce::Component, juce::DragAndDropContainer
    {
    } container;
    // Tabs must sit under a DragAndDropContainer for a drag to start, so it moves out of the
    // editor.
    container.setBounds (0, 0, 300, 100);
    f.editor->getScaledContent().removeChildComponent (&tabs);
    container.addAndMakeVisible (tabs);
    int drags = 0;
    const juce::Point<float> down (190.0f, 10.0f);
    // The made-up events come from no real mouse drag, which JUCE's drag start asserts on.
    morvel::test::ExpectJuceAssertions fakeMouse;
    // The press lands at x 190, in segment 3.
    tabs.mouseDown (mouseEvent (tabs, down));
    tabs.mouseDrag (mouseEvent (tabs, { 150.0f, 10.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), down, true));
    // The drag in this press comes before any drag-start callback is set, so nothing is counted.
    EXPECT_EQ (drags, 0); // not a source yet
    tabs.setOnDragStart ([&] { ++drags; });
    tabs.mouseDrag (mouseEvent (tabs, { 150.0f, 10.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), down, true));
    tabs.mouseDrag (mouseEvent (tabs, { 140.0f, 10.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), down, true));
    // Two drags in the same press report only one start.
    EXPECT_EQ (drags, 1);
    tabs.mouseUp (mouseEvent (tabs, { 140.0f, 10.0f }));
    tabs.mouseDown (mouseEvent (tabs, down));
    tabs.mouseDrag (mouseEvent (tabs, { 150.0f, 10.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), down, true));
    // A fresh press resets the once-per-press rule, so its first drag counts again.
    EXPECT_EQ (drags, 2);
    container.removeChildComponent (&tabs);
}

// Images are taken only when their count equals the text count, and one larger than its segment is
// not drawn. With two texts over 100 pixels, segment 0 spans 0..50, and pixel (25, 9) lies inside
// a centred 10×10 image.
TEST (TeskTextMultiButton, ImagesAreTakenOnlyOnePerText)
{
    TeskTextMultiButton tabs ("tabs", nullptr, nullptr, {}, {});
    tabs.setTexts ({ "a", "b" });
    tabs.setBounds (0, 0, 100, 20);
    juce::Image red (juce::Image::ARGB, 10, 10, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::Image huge (juce::Image::ARGB, 80, 80, true);
    huge.clear (huge.getBounds(), juce::Colours::blue);
    tabs.setImages ({ red });
    // One image for two texts: none is taken.
    EXPECT_NE (pixelAt (tabs, 25, 9), juce::Colours::red);
    tabs.setImages ({ red, huge });
    EXPECT_EQ (pixelAt (tabs, 25, 9), juce::Colours::red);
    EXPECT_NE (pixelAt (tabs, 75, 9), juce::Colours::blue); // larger than its segment: not drawn
}

// Widgets built without callbacks, fonts or aggregator must handle drags, double clicks, drops,
// toggles and menu results without calling anything.
TEST (EmptyCallbacks, AreSkippedByEveryWidget)
{
    TeskJuceImageKnob knob ("k", 0);
    knob.setBounds (0, 0, 40, 40);
    knob.acceptsDrops = true;
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails details (juce::var(), &source, { 1, 1 });
    knob.mouseDown (mouseEvent (knob, { 20.0f, 20.0f }));
    knob.mouseDrag (mouseEvent (knob, { 20.0f, 0.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 20.0f, 20.0f }, true));
    knob.mouseUp (mouseEvent (knob, { 20.0f, 0.0f }));
    knob.mouseDown (mouseEvent (knob, { 20.0f, 20.0f }, 2));
    // After a 20-pixel upward drag and a double click, the knob reads 0.5.
    EXPECT_EQ (knob.getValue(), 0.5);
    // Waits past the drop repeat guard so the drop below is not turned away by it.
    juce::Thread::sleep ((int) TeskJuceKnob::dropRepeatGuardMs + 10);
    knob.itemDragEnter (details);
    knob.itemDropped (details);

    TeskTextMultiButton tabs ("tabs", nullptr, nullptr, {}, {});
    tabs.setBounds (0, 0, 90, 20);
    tabs.hasToggles = true;
    tabs.mouseDown (mouseEvent (tabs, { 5.0f, 10.0f }));
    tabs.mouseDown (mouseEvent (tabs, { 50.0f, 10.0f }));
    // With no texts, a press at x 50 of 90 still selects index 1.
    EXPECT_EQ (tabs.getSelectedIndex(), 1);

    MultiChoice choice ("c", nullptr, -1, nullptr, nullptr);
    choice.setBounds (0, 0, 100, 20);
    choice.setItems ({ "a", "b" });
    choice.setMenuItems ({ "a", "b" });
    choice.showChoiceInStatus = true;
    // The right-half press steps 0 to 1, then menu result 1 picks index 0. Neither has an
    // aggregator to post to.
    press (choice, true);
    choice.handleMenuResult (1);
    EXPECT_EQ (choice.getSelectedIndex(), 0);
}
