/*
 * Tests of the pitch and mod wheels of the modulation panel. Each test builds a ModWheelComponent
 * on a fresh processor and drives it with made-up mouse and scroll events, or with MIDI dispatched
 * to the synthesizer from another thread. It then checks the wheel's value, the synthesizer's last
 * bend, the mod-wheel parameter and the events on the aggregator. Host input goes through
 * hostMidi, which joins its thread before returning, and tests then wait on the message loop for
 * the wheel to react.
 */
#include "../sound/SoundPanelSupport.h"

#include "panels/modulation/ModWheelComponent.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <thread>

using namespace morvel::test;

namespace
{
class Wheels : public ::testing::Test
{
protected:
    // The 21 by 70 bounds are one frame of the wheel's filmstrip, whose size the last test checks
    // as 255 * 21 by 70.
    std::unique_ptr<ModWheelComponent> makeWheel (bool pitch)
    {
        auto wheel = std::make_unique<ModWheelComponent> (pitch ? "pitchWheel" : "modWHeel", pitch, processor.getEventAggregator(),
                                                          &processor);
        wheel->setBounds (0, 0, 21, 70);
        wheel->setVisible (true);
        return wheel;
    }
    // The synthesizer's last pitch-wheel value on MIDI channel 1, in the 0 to 16383 range, where
    // 8192 is the centre.
    int lastBend() { return processor.getSynthesizer().getLastPitchWheelValue (1); }
    // The newest normalised value of the mod-wheel parameter, so the top controller value 127
    // reads back as 1.0.
    double modWheelParameter() { return processor.getParameterHandler().getNewestValue (params::aux::modWheel); }

    // Wheel messages as the synthesizer takes them from the host, on the audio thread.
    void hostMidi (const std::vector<juce::MidiMessage>& messages)
    {
        // Dispatching from a thread other than the message thread makes the wheel take these
        // messages as it would from the host's audio callback.
        std::thread audio ([&]
        {
            for (const auto& m : messages)
                processor.getSynthesizer().dispatchMidiMessage (m);
        });
        // Joining here means every message has reached the synthesizer before the test starts
        // waiting on the message loop.
        audio.join();
    }

    MorvelAudioProcessor processor;
};
} // namespace

TEST_F (Wheels, ThePitchWheelBendsWhileDraggedAndSpringsBackOnRelease)
{
    auto wheel = makeWheel (true);
    EventCounter events (processor.getEventAggregator(), { EventIds::pitchWheelMoved });
    const juce::Point<float> start (10.0f, 35.0f);
    wheel->mouseDown (mouseEvent (*wheel, start));
    wheel->mouseDrag (dragTo (*wheel, start, { 60.0f, 35.0f }));
    // A 50 px drag to the side leaves the pitch wheel at its centre, 0.5.
    EXPECT_EQ (wheel->getValue(), 0.5); // sideways does nothing
    wheel->mouseDrag (dragTo (*wheel, start, { 10.0f, -15.0f }));
    EXPECT_GT (wheel->getValue(), 0.6);
    // The bend is the value scaled to 0..16383 and rounded, so 0.5 gives floor (8191.5 + 0.5) =
    // 8192.
    EXPECT_EQ (lastBend(), (int) std::floor (16383.0 * wheel->getValue() + 0.5));
    wheel->mouseUp (mouseEvent (*wheel, { 10.0f, -15.0f }));
    EXPECT_EQ (wheel->getValue(), 0.5);
    // On release the pitch wheel springs back to its centre and sends the centre bend.
    EXPECT_EQ (lastBend(), 8192);
    EXPECT_EQ (events.valuesOf (EventIds::pitchWheelMoved).back(), 8192);

    // The wheel's own messages come back from the synthesizer and move nothing.
    runFor (100);
    // After 100 ms of message loop the wheel is still at 0.5.
    EXPECT_EQ (wheel->getValue(), 0.5);
}

TEST_F (Wheels, AScrollStepLeavesNoBendButMovesTheModWheel)
{
    // A single non-smooth upward step of 0.1, with no horizontal part.
    juce::MouseWheelDetails step;
    step.deltaX = 0.0f;
    step.deltaY = 0.1f;
    step.isReversed = false;
    step.isSmooth = false;
    step.isInertial = false;
    const auto scroll = [&] (ModWheelComponent& wheel)
    {
        wheel.mouseWheelMove (mouseEvent (wheel, { 10.0f, 35.0f }, 1, juce::ModifierKeys()), step);
        // Lets anything the scroll posted reach the wheel and the synthesizer before the checks.
        runFor (100);
    };

    auto pitch = makeWheel (true);
    scroll (*pitch);
    EXPECT_EQ (pitch->getValue(), 0.5);
    EXPECT_EQ (lastBend(), 8192);

    auto mod = makeWheel (false);
    scroll (*mod);
    EXPECT_GT (mod->getValue(), 0.0);
    EXPECT_GT (modWheelParameter(), 0.0);
}

TEST_F (Wheels, TheModWheelStaysWhereItIsLeftAndSendsTheTopValue)
{
    auto wheel = makeWheel (false);
    EXPECT_EQ (wheel->getValue(), 0.0);
    const juce::Point<float> start (10.0f, 60.0f);
    wheel->mouseDown (mouseEvent (*wheel, start));
    // Dragging far past the top clamps the mod wheel at 1.0, and after the release it stays there
    // with no spring back.
    wheel->mouseDrag (dragTo (*wheel, start, { 10.0f, -400.0f }));
    wheel->mouseUp (mouseEvent (*wheel, { 10.0f, -400.0f }));
    EXPECT_EQ (wheel->getValue(), 1.0);
    EXPECT_EQ (modWheelParameter(), 1.0); // 127 / 127
    // Values map onto 255 frames, numbered 0 to 254.
    EXPECT_EQ (wheel->frameFor (1.0), 254);
    EXPECT_EQ (wheel->frameFor (0.0), 0);

    // A double click sets the middle, which sends 64.
    wheel->mouseDown (mouseEvent (*wheel, start, 2));
    // A click count of 2 on press and release makes it a double click.
    wheel->mouseUp (mouseEvent (*wheel, start, 2));
    EXPECT_EQ (wheel->getValue(), 0.5);
    // 64 / 127 is about 0.504, so the middle is sent as controller value 64.
    EXPECT_FLOAT_EQ ((float) modWheelParameter(), 64.0f / 127.0f);
}

TEST_F (Wheels, ABurstOfHostMessagesMovesTheWheelOnceAndSendsNothingBack)
{
    auto wheel = makeWheel (false);
    EventCounter events (processor.getEventAggregator(), { EventIds::modWheelMoved });
    std::vector<juce::MidiMessage> burst;
    // Ten controller 1 messages on channel 1, with values 13, 23, and so on up to 103.
    for (int value = 13; value <= 103; value += 10)
        burst.push_back (juce::MidiMessage::controllerEvent (1, 1, value));
    hostMidi (burst);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return wheel->getValue() != 0.0; }, 2000));
    // The first tick shows the newest message; none of the older ones follows it.
    const double shown = wheel->getValue();
    // 103 / 127 is about 0.811, the newest value of the burst.
    EXPECT_NEAR (shown, 103.0 / 127.0, 0.0005);
    runFor (150);
    EXPECT_EQ (wheel->getValue(), shown);
    // Only the host's ten messages: the wheel sent none back, and the parameter holds the
    // host's exact value rather than a rounded copy.
    EXPECT_EQ (events.count (EventIds::modWheelMoved), 10);
    EXPECT_FLOAT_EQ ((float) modWheelParameter(), 103.0f / 127.0f);
}

TEST_F (Wheels, AHostBendIsShownWithoutBeingEchoed)
{
    auto wheel = makeWheel (true);
    EventCounter events (processor.getEventAggregator(), { EventIds::pitchWheelMoved });
    // A single bend of 10000, above the centre of 8192.
    hostMidi ({ juce::MidiMessage::pitchWheel (1, 10000) });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return wheel->getValue() != 0.5; }, 2000));
    EXPECT_NEAR (wheel->getValue(), 0.610, 1e-9);
    runFor (100);
    EXPECT_EQ (lastBend(), 10000);
    // One event, the host's own, so the wheel echoed nothing to the synthesizer.
    EXPECT_EQ (events.count (EventIds::pitchWheelMoved), 1);

    // A wheel made while the host holds a bend opens at it and sends nothing.
    auto reopened = makeWheel (true);
    // A wheel built while the synthesizer holds the bend starts at it.
    EXPECT_NEAR (reopened->getValue(), 0.610, 1e-9);
    runFor (100);
    EXPECT_EQ (lastBend(), 10000);
    EXPECT_EQ (events.count (EventIds::pitchWheelMoved), 1);
}

TEST_F (Wheels, TheWheelDrawsTheFrameOfItsValue)
{
    auto wheel = makeWheel (false);
    ASSERT_TRUE (wheel->wheelImage.isValid());
    EXPECT_EQ (wheel->wheelImage.getWidth(), 255 * 21);
    EXPECT_EQ (wheel->wheelImage.getHeight(), 70);
    const auto frameAt = [&] (double value)
    {
        // With dontSendNotification, setting the value tells no listener.
        wheel->setValue (value, juce::dontSendNotification);
        return wheel->createComponentSnapshot (wheel->getLocalBounds());
    };
    const auto bottom = frameAt (0.0);
    const auto top = frameAt (1.0);
    int differing = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 21; ++x)
            differing += bottom.getPixelAt (x, y) != top.getPixelAt (x, y) ? 1 : 0;
    // More than 20 of the 1470 pixels must change between the bottom and top frames.
    EXPECT_GT (differing, 20);
}
