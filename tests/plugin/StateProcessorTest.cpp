#include "StateTestSupport.h"
#include "engine/BuiltInShapes.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/Base64.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
using morvel::test::restore;
using morvel::test::stateOf;

// Holds the state lock on another thread, as a save or restore does, while it lives.
class StateLockHolder
{
public:
    explicit StateLockHolder (juce::CriticalSection& lock)
        : thread ([this, &lock]
                  {
                      const juce::ScopedLock sl (lock);
                      locked = true;
                      while (! release)
                          juce::Thread::sleep (1);
                  })
    {
        while (! locked)
            juce::Thread::sleep (1);
    }
    ~StateLockHolder()
    {
        release = true;
        thread.join();
    }

private:
    std::atomic<bool> locked { false }, release { false };
    std::thread thread;
};

bool anyKeyDown (MorvelAudioProcessor& processor, int note)
{
    for (auto* voice : processor.getMasterVoices())
        if (voice->isKeyDown() && voice->getCurrentlyPlayingNote() == note)
            return true;
    return false;
}
} // namespace

class ProcessorState : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 256); }

    void process (const juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        auto copy = midi;
        processor.processBlock (buffer, copy);
    }

    MorvelAudioProcessor processor;
};

TEST_F (ProcessorState, AnUnreadableDocumentChangesNothingNotEvenTheRamps)
{
    const auto before = stateOf (processor);
    ASSERT_TRUE (processor.getParameterHandler().areRampsEnabled());
    for (const std::string& text : { std::string(), std::string ("garbage"), std::string ("<Morvel><params>"),
                                    std::string ("<Morvel comments=\"\xff\"/>") })
    {
        restore (processor, text);
        EXPECT_TRUE (processor.getParameterHandler().areRampsEnabled());
        EXPECT_EQ (stateOf (processor), before);
    }
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (processor), before);
}

TEST_F (ProcessorState, SplineShapeDocumentsRoundTrip)
{
    const auto sine = getFactorySplineShapeXml ("sine");
    const auto triangle = getFactorySplineShapeXml ("triangle");
    processor.loadSplineFromXml (2, sine, true);
    EXPECT_EQ (processor.getSplineAsXml (2, true), sine);
    processor.loadSplineFromXml (1, triangle, false);
    EXPECT_EQ (processor.getSplineAsXml (1, false), triangle);

    // Indices out of range name table 0.
    processor.loadSplineFromXml (9, sine, false);
    EXPECT_EQ (processor.getSplineAsXml (0, false), sine);
    EXPECT_EQ (processor.getSplineAsXml (-1, false), sine);
    processor.loadSplineFromXml (-3, triangle, true);
    EXPECT_EQ (processor.getSplineAsXml (7, true), triangle);
    EXPECT_EQ (processor.getSplineAsXml (0, true), triangle);

    // Text that cannot be read, or has no shape in it, changes nothing.
    for (const std::string& bad : { std::string ("not a shape"), std::string ("<Spline><other/></Spline>"),
                                   std::string ("<Spline><spline><data_1 value=\"1\"/>") })
    {
        processor.loadSplineFromXml (2, bad, true);
        EXPECT_EQ (processor.getSplineAsXml (2, true), sine) << bad;
    }
}

TEST_F (ProcessorState, ANoteOffInABlockSkippedForASaveStillEndsTheNote)
{
    juce::MidiBuffer noteOn, noteOff, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 60), 20);

    process (noteOn);
    ASSERT_TRUE (anyKeyDown (processor, 60));
    {
        const StateLockHolder save (processor.getStateLock());
        process (noteOff);
        process (none);
    }
    EXPECT_TRUE (anyKeyDown (processor, 60));
    process (none);
    EXPECT_FALSE (anyKeyDown (processor, 60));
}

TEST_F (ProcessorState, ARestoreEmptiesTheModWheelAndKeepsWhatTheDocumentLacks)
{
    auto& handler = processor.getParameterHandler();
    processor.setParameter (364, 0.8f);
    processor.setParameter (2, 0.3f);
    restore (processor, "<Morvel><params><data_1 value=\"0.5\"/></params></Morvel>");
    EXPECT_EQ (handler.getStoredValue (364), 0.0);
    EXPECT_EQ (handler.getStoredValue (2), 0.0);
    EXPECT_EQ (handler.getStoredValue (1), 0.5);

    processor.setParameter (2, 0.3f);
    restore (processor, "<Morvel filter_type=\"2\"/>");
    EXPECT_FLOAT_EQ ((float) handler.getStoredValue (2), 0.3f);
    EXPECT_EQ (processor.getFilterType(), 2);
}

TEST_F (ProcessorState, ANameForAnOscillatorOfAnotherTypeWaitsUntilTheTypeIsChosen)
{
    // The default state leaves every oscillator of type classic.
    const std::string formula = "expression_sin(2*pi*x)";
    restore (processor, "<Morvel wave_table_1=\"" + Base64::encode (formula) + "\"/>");
    EXPECT_EQ (processor.getRememberedWaveTablePath (1), formula);
    EXPECT_NE (processor.getFirstVoice()->getOscillatorWaveTableName (1), formula);

    // A converter's table is never taken for the oscillator's own.
    restore (processor, "<Morvel wave_table_1=\"" + Base64::encode (std::string ("spline_to_wave_osc_1")) + "\"/>");
    EXPECT_EQ (processor.getRememberedWaveTablePath (1), formula);

    processor.setOscillatorType (1, OscillatorSlot::waveTableType);
    EXPECT_EQ (processor.getFirstVoice()->getOscillatorWaveTableName (1), formula);
}

TEST_F (ProcessorState, ARestoredPlayModeIsSavedOnceABlockAdoptedIt)
{
    restore (processor, "<Morvel note_mode=\"2\"/>");
    EXPECT_NE (stateOf (processor).find ("note_mode=\"0\""), std::string::npos);
    process ({});
    EXPECT_NE (stateOf (processor).find ("note_mode=\"2\""), std::string::npos);
}
