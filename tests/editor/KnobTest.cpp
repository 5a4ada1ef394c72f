/*
 * Drives the knob classes through their mouse, value and drop entry points and checks what reaches
 * the processor, the host and the event aggregator. HostLog and BoundKnob stand in for the wiring
 * a free knob gets. BoundKnob's value callback keeps calls that only show a value apart from user
 * changes, which go to the processor with host notification, and its gesture callbacks frame those
 * changes. Image knobs get a strip whose frame index is coded in the red channel, so one pixel
 * tells which frame was drawn. Drop tests wait out the drop guard before each drop.
 */
#include "EditorTestSupport.h"
#include "LockOrderBreaches.h"

#include "editor/TeskJuceKnob.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace morvel::test;

namespace
{
// What a host hears from the processor, in order.
struct HostLog : juce::AudioProcessorListener
{
    // Records a change as "value <index>" in entries and the value itself in values, so order and
    // content can be checked apart.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        entries.push_back ("value " + std::to_string (index));
        values.push_back (value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Gesture begins and ends go into the same entries list, so a test can check that value lines
    // sit between a begin and an end.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        entries.push_back ("begin " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        entries.push_back ("end " + std::to_string (index));
    }
    std::vector<std::string> entries;
    std::vector<float> values;
};

// A knob wired to a parameter as a free knob is wired: user changes go to the processor and
// the host, gestures frame them; a call only to show the value is counted.
struct BoundKnob
{
    BoundKnob (MorvelAudioProcessor& p, int parameterIndex) : processor (p), index (parameterIndex)
    {
        // The starting value is set without notification, so building the knob writes nothing
        // back.
        knob.setRange (0.0, 1.0, 0.001);
        knob.setBounds (0, 0, 40, 40);
        knob.setValue (processor.getParameter (index), juce::dontSendNotification);
        knob.setOnValueChange ([this] (TeskJuceKnob* k)
        {
            // A call that only shows the value is kept in shown instead of being written; every
            // other call writes the parameter and tells the host.
            if (k->isShowingValueOnly())
                shown.push_back (k->getValue());
            else
                processor.setParameterNotifyingHost (index, (float) k->getValue());
        }, false);
        // The gesture callbacks map straight onto the processor's begin and end, which the host
        // log records as begin and end entries.
        knob.onGestureBegin = [this] (TeskJuceKnob*) { processor.beginParameterGesture (index); };
        knob.onGestureEnd = [this] (TeskJuceKnob*) { processor.endParameterGesture (index); };
    }
    MorvelAudioProcessor& processor;
    int index;
    TeskJuceImageKnob knob { "knob", 0 };
    std::vector<double> shown;
};

// A film strip of 255 frames of size x size whose frame k is filled with red k.
juce::Image makeCodedStrip (int size)
{
    // One row of 255 square frames side by side; frame k spans x from k * size to (k + 1) * size -
    // 1.
    juce::Image strip (juce::Image::ARGB, 255 * size, size, true);
    juce::Graphics g (strip);
    for (int k = 0; k < 255; ++k)
    {
        // Only red varies and equals k, so the red of any pixel inside a drawn frame gives its
        // index.
        g.setColour (juce::Colour ((juce::uint8) k, (juce::uint8) 40, (juce::uint8) 90));
        g.fillRect (k * size, 0, size, size);
    }
    return strip;
}

void waitPastDropGuard()
{
    // Sleeps 10 ms past the guard so the next drop is taken even if a drop in this or an earlier
    // test came just before; takeDropAt is static, so the knobs share one guard.
    juce::Thread::sleep ((int) TeskJuceKnob::dropRepeatGuardMs + 10);
}
} // namespace

TEST (Knob, ImageKnobShowsTheFrameOfItsValue)
{
    // Kept at the current scale: a strip of another scale would go at the knob's first load.
    KnobImageCache::store (KnobImageCache::makeKey ("testStripbiPolar2.png", 40, 40), makeCodedStrip (40), KnobImageCache::currentScale());
    TeskJuceImageKnob knob ("knob", 1);
    knob.imageSetName = "testStrip";
    knob.setBounds (0, 0, 40, 40);
    knob.setVisible (true);
    // The cases fit frame = value * 255 truncated and held at 254: 0.5 gives 127.5 and so 127,
    // 0.002 gives 0.51 and so 0, 0.004 gives 1.02 and so 1, while 1.0 and 0.999 both give 254.
    const std::pair<double, int> cases[] = { { 0.0, 0 }, { 0.5, 127 }, { 1.0, 254 }, { 0.999, 254 }, { 0.002, 0 }, { 0.004, 1 } };
    for (const auto& [value, frame] : cases)
    {
        knob.setValue (value, juce::dontSendNotification);
        // Pixel (20, 20) is the centre of the 40 x 40 frame, so its red is the frame index.
        EXPECT_EQ (pixelAt (knob, 20, 20).getRed(), frame) << value;
    }
    // Bipolar and unipolar strips take different suffixes after the set name; an empty set name
    // leaves just the suffix.
    EXPECT_EQ (TeskJuceImageKnob::getStripFileName ("modList", true), "modListBipolar1.png");
    EXPECT_EQ (TeskJuceImageKnob::getStripFileName ("modList", false), "modListuniPolar2.png");
    EXPECT_EQ (TeskJuceImageKnob::getStripFileName ("", false), "uniPolar2.png");
}

TEST (Knob, WithoutItsStripTheKnobDrawsThroughTheLookAndFeel)
{
    EditorFixture f;
    TeskJuceImageKnob knob ("knob", 0);
    // No strip exists under this name, so the knob is drawn by the editor's look and feel, whose
    // colour scheme the pixel is checked against.
    knob.imageSetName = "noSuchStrip";
    knob.setBounds (0, 0, 60, 60);
    f.editor->getScaledContent().addAndMakeVisible (knob);
    knob.setValue (0.0, juce::dontSendNotification);
    const auto& scheme = f.editor->getVelmoraLookAndFeel().getColourScheme();
    // The body left of the pointer, which points to the lower left at 0.
    EXPECT_EQ (pixelAt (knob, 40, 20), scheme[1]);
    f.editor->getScaledContent().removeChildComponent (&knob);
}

TEST (Knob, APressAloneShowsTheValueWritesNothingAndADragIsOneGesture)
{
    MorvelAudioProcessor processor;
    const int index = params::filter::cutoff;
    // A value the knob's 0.001 step cannot show: writing it back would change it.
    processor.setParameter (index, 0.12345f);
    // Counts parameterChanged events so the test can see that a bare press writes nothing.
    EventCounter events (processor.getEventAggregator(), { EventIds::parameterChanged });
    HostLog host;
    processor.addListener (&host);
    BoundKnob bound (processor, index);
    auto& knob = bound.knob;

    const juce::Point<float> centre (20.0f, 20.0f);
    // A press and release at one spot: the knob shows its value once, and the parameter keeps the
    // value the knob's step cannot represent.
    knob.mouseDown (mouseEvent (knob, centre));
    knob.mouseUp (mouseEvent (knob, centre));
    EXPECT_EQ (processor.getParameter (index), 0.12345f);
    EXPECT_EQ (events.count (EventIds::parameterChanged), 0);
    EXPECT_TRUE (host.values.empty());
    // shown holds exactly one call, carrying the knob's own value, and the show-only flag is
    // cleared once the release is done.
    EXPECT_EQ (bound.shown, std::vector<double> { knob.getValue() });
    EXPECT_FALSE (knob.isShowingValueOnly());

    // Clears the log so the entries counted below come only from the drag.
    host.entries.clear();
    knob.mouseDown (mouseEvent (knob, centre));
    // Both flags are set by the press itself, before any drag event arrives.
    EXPECT_TRUE (knob.isMouseDown);
    EXPECT_TRUE (knob.isDragging);
    // Two drag steps upward from the centre, 10 pixels each, with the left button held; each
    // writes once, giving two value entries between one begin and one end for index 1.
    knob.mouseDrag (mouseEvent (knob, { 20.0f, 10.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), centre, true));
    knob.mouseDrag (mouseEvent (knob, { 20.0f, 0.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), centre, true));
    knob.mouseUp (mouseEvent (knob, { 20.0f, 0.0f }));
    EXPECT_FALSE (knob.isDragging);
    ASSERT_EQ (host.entries.size(), 4u);
    EXPECT_EQ (host.entries.front(), "begin 1");
    EXPECT_EQ (host.entries[1], "value 1");
    EXPECT_EQ (host.entries[2], "value 1");
    EXPECT_EQ (host.entries.back(), "end 1");
    // Dragging up raises the value above its start of 0.12345, and the processor ends with exactly
    // what the knob shows.
    EXPECT_GT (processor.getParameter (index), 0.13f);
    EXPECT_FLOAT_EQ (processor.getParameter (index), (float) knob.getValue());
    // Two events, one per drag step; the press and release add none.
    EXPECT_EQ (events.count (EventIds::parameterChanged), 2);
    processor.removeListener (&host);
}

TEST (Knob, DoubleClickResetsToTheDefaultInOneGesture)
{
    MorvelAudioProcessor processor;
    const int index = params::filter::resonance;
    processor.setParameter (index, 0.9f);
    HostLog host;
    processor.addListener (&host);
    BoundKnob bound (processor, index);
    // A press with a click count of 2 resets to the default within one gesture: begin, one value,
    // end.
    bound.knob.mouseDown (mouseEvent (bound.knob, { 20.0f, 20.0f }, 2));
    bound.knob.mouseUp (mouseEvent (bound.knob, { 20.0f, 20.0f }, 2));
    EXPECT_EQ (host.entries, (std::vector<std::string> { "begin 2", "value 2", "end 2" }));
    EXPECT_EQ (processor.getParameter (index), 0.5f);
    EXPECT_FALSE (bound.knob.isDragging);
    processor.removeListener (&host);
}

TEST (Knob, ListenerLessKnobReportsDragStepsOnlyWhenTheValueMoves)
{
    int reports = 0, shows = 0;
    // The callback counts show-only calls in shows and real changes in reports.
    TeskJuceKnob knob ("free", 0, [&] (TeskJuceKnob* k) { ++(k->isShowingValueOnly() ? shows : reports); }, true);
    knob.setBounds (0, 0, 40, 40);
    const juce::Point<float> centre (20.0f, 20.0f);
    knob.mouseMove (mouseEvent (knob, centre));
    knob.mouseDown (mouseEvent (knob, centre));
    // A drag that stays at the press point: the only call is the show from the press, and there is
    // no report because the value has not moved.
    knob.mouseDrag (mouseEvent (knob, centre, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), centre, true));
    EXPECT_EQ (reports, 0);
    EXPECT_EQ (shows, 1);
    // 15 pixels up moves the value, so exactly one report follows.
    knob.mouseDrag (mouseEvent (knob, { 20.0f, 5.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), centre, true));
    EXPECT_EQ (reports, 1);
    // The release adds neither a report nor a show.
    knob.mouseUp (mouseEvent (knob, { 20.0f, 5.0f }));
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (shows, 1);
}

TEST (Knob, ChainedCallbacksRunInOrderAndEmptyOnesAreSkipped)
{
    std::vector<int> calls;
    TeskJuceKnob knob ("k", 0);
    // An empty callback is chained first to check that it is skipped rather than called.
    knob.setOnValueChange ({}, true);
    knob.setOnValueChange ([&] (TeskJuceKnob*) { calls.push_back (1); }, true);
    knob.setOnValueChange ([&] (TeskJuceKnob*) { calls.push_back (2); }, true);
    // Added with false after the chained ones; a synchronous value change runs only 1 and 2, in
    // the order they were added.
    knob.setOnValueChange ([&] (TeskJuceKnob*) { calls.push_back (3); }, false);
    knob.setValue (0.3, juce::sendNotificationSync);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));
}

TEST (Knob, DisabledParentDrawsTheKnobAtHalfOpacity)
{
    juce::Component parent;
    TeskJuceKnob knob ("k", 0);
    parent.addAndMakeVisible (knob);
    parent.setEnabled (false);
    // A disabled parent leaves the knob at alpha 128 / 255, about 0.502; enabling the parent
    // brings it back to 1.
    EXPECT_NEAR (knob.getAlpha(), 128.0f / 255.0f, 1.0e-6f);
    parent.setEnabled (true);
    EXPECT_EQ (knob.getAlpha(), 1.0f);
}

TEST (Knob, ADropWithinFiftyMillisecondsOfTheLastIsIgnored)
{
    const auto t = juce::Time::currentTimeMillis() + 100000; // later than any real drop so far
    EXPECT_TRUE (TeskJuceKnob::takeDropAt (t));
    // The window is 50 ms inclusive: t + 50 is refused, t + 51 is taken because the refused drop
    // left the last taken time at t, and t + 60 is only 9 ms after t + 51.
    EXPECT_FALSE (TeskJuceKnob::takeDropAt (t + 50));
    EXPECT_TRUE (TeskJuceKnob::takeDropAt (t + 51)); // a refused drop did not move the guard
    EXPECT_FALSE (TeskJuceKnob::takeDropAt (t + 60));
    // A clock set back is no reason to refuse: real drops go on being taken.
    EXPECT_TRUE (TeskJuceKnob::takeDropAt (juce::Time::currentTimeMillis()));
}

TEST (Knob, DroppedSourceRoutesIntoEveryVoiceOrIntoAnAuxRouting)
{
    EditorFixture f;
    auto& editor = *f.editor;
    auto& processor = *f.processor;
    const int index = params::filter::cutoff;
    // The modulation target that the cutoff parameter maps to, used to check routes and status
    // text.
    const int target = parameterToModulationTarget (index);
    EventCounter events (f.events(), { EventIds::parameterChanged, EventIds::modulationRoutingChanged, EventIds::statusMessage });

    TeskJuceImageKnob knob ("cutoff", 0);
    knob.setBounds (0, 0, 40, 40);
    editor.getScaledContent().addAndMakeVisible (knob);
    knob.acceptsDrops = true;
    // The drop hands the parameter index to the editor, which routes whatever source is selected
    // onto it.
    knob.onDrop = [&] (const juce::DragAndDropTarget::SourceDetails&) { editor.addModulationFromSelectedSource (index); };
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails details (juce::var(), &source, { 10, 10 });

    // Runs the sequence drag and drop would run: ask interest, enter, drop; returns false if the
    // knob refuses the source.
    const auto drop = [&]
    {
        if (! knob.isInterestedInDragSource (details))
            return false;
        knob.itemDragEnter (details);
        knob.itemDropped (details);
        return true;
    };

    editor.setSelectedModulationSource (modulation::lfo1);
    waitPastDropGuard();
    {
        // The new route is announced once, after the voice-set lock is let go: handlers that
        // walk the voices take it under the dispatch lock.
        const LockOrderBreaches breaches;
        ASSERT_TRUE (drop());
        // Lock-order breaches recorded during the drop; any found are printed joined.
        const auto found = breaches.take();
        EXPECT_TRUE (found.empty()) << LockOrderBreaches::join (found);
    }
    // One status message, naming the source and the target joined by an arrow.
    EXPECT_EQ (events.count (EventIds::statusMessage), 1);
    EXPECT_EQ (getStatusMessage(), getModulationSourceName (modulation::lfo1) + " -> " + getModulationTargetName (target));
    // Dropping clears the hover state that itemDragEnter set.
    EXPECT_FALSE (knob.dragHover);
    // Sub-voices that unison builds later take the route from their masters.
    const auto& voices = processor.getAllVoices();
    EXPECT_EQ (voices.size(), 32u);
    // A unison value of 0.04 gives five voices per master: 32 become 160, and each new one carries
    // the single route of its master.
    processor.getParameterHandler().setParameter (params::voice::unison, 0.04);
    EXPECT_EQ (voices.size(), 32u * 5u);
    for (auto* voice : voices)
    {
        const auto routes = voice->getModulationList().getRoutes();
        ASSERT_EQ (routes.size(), 1u);
        EXPECT_EQ (routes[0].target, target);
        EXPECT_EQ (routes[0].source, modulation::lfo1);
        // A route made by a drop starts at an amount of 0.75.
        EXPECT_EQ (routes[0].amount, 0.75f);
    }
    // One parameterChanged event carrying the target index, and one routing change.
    EXPECT_EQ (events.valuesOf (EventIds::parameterChanged), std::vector<int> { index });
    EXPECT_EQ (events.count (EventIds::modulationRoutingChanged), 1);

    events.clear();
    // An aux source adds no voice route; it becomes an aux modulation on the parameter, with aux 2
    // stored as auxSource 1, and raises no parameterChanged.
    editor.setSelectedModulationSource (modulation::aux2);
    waitPastDropGuard();
    ASSERT_TRUE (drop());
    const auto auxRoutings = processor.getParameterHandler().getAuxParameterModulations (index);
    ASSERT_EQ (auxRoutings.size(), 1u);
    EXPECT_EQ (auxRoutings[0].auxSource, 1);
    EXPECT_EQ (getStatusMessage(), "aux 2 -> " + getModulationTargetName (target));
    for (auto* voice : voices)
        EXPECT_EQ (voice->getModulationList().getRoutes().size(), 1u);
    EXPECT_EQ (events.count (EventIds::modulationRoutingChanged), 1);
    EXPECT_EQ (events.count (EventIds::parameterChanged), 0);

    // The mod wheel as source; only the status text is checked here.
    editor.setSelectedModulationSource (modulation::modWheel);
    waitPastDropGuard();
    ASSERT_TRUE (drop());
    EXPECT_EQ (getStatusMessage(), "mod wheel -> " + getModulationTargetName (target));

    // A dropInterest that answers false refuses even with drops accepted; with acceptsDrops off
    // and no dropInterest, the knob refuses as well.
    knob.dropInterest = [] { return false; };
    EXPECT_FALSE (knob.isInterestedInDragSource (details));
    knob.acceptsDrops = false;
    knob.dropInterest = nullptr;
    EXPECT_FALSE (knob.isInterestedInDragSource (details));
    editor.getScaledContent().removeChildComponent (&knob);
}
