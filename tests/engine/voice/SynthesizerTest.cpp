// The synthesizer's MIDI handling: voice allocation in the three play modes, the held keys
// of the monophonic mode, wheels and their events, and where in a block a note starts.
#include "VoiceBlockFixture.h"
#include "VoiceTestSupport.h"

using namespace voicetest;

// A fresh 32-voice synthesizer of saw oscillators for each test, with helpers that render MIDI
// straight into it and find voices by the note they report.
class SynthesizerTest : public VoiceFixture
{
protected:
    void SetUp() override
    {
        VoiceFixture::SetUp();
        buildSynthesizer (32, ClassicOscillator::saw);
    }

    // Setting requestedNoteMode alone changes nothing. The synthesizer adopts the mode at its next
    // block, as AModeChangeStopsEveryVoiceAtTheNextBlock shows, so a 256-sample render comes
    // before noteMode is checked.
    void setMode (int mode)
    {
        synth->requestedNoteMode = mode;
        render (256);
        ASSERT_EQ (synth->noteMode.load(), mode);
    }

    // Bypasses the processor and calls renderNextBlock with start 0 and n samples on a cleared
    // stereo buffer, so only this block's events in [0, n) play.
    juce::AudioBuffer<float> renderMidi (const juce::MidiBuffer& midi, int n = 1024)
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        synth->renderNextBlock (out, midi, 0, n);
        return out;
    }

    // Counts every voice that reports a note of 0 or above. A releasing voice still reports its
    // note, so it counts too, as the final check of the monophonic test expects.
    int countPlaying()
    {
        int count = 0;
        for (auto* v : synth->getMorvelVoices())
            count += v->getCurrentlyPlayingNote() >= 0 ? 1 : 0;
        return count;
    }

    // Returns the first voice reporting the note, or nullptr when none does.
    MorvelVoice* findVoicePlaying (int note)
    {
        for (auto* v : synth->getMorvelVoices())
            if (v->getCurrentlyPlayingNote() == note)
                return v;
        return nullptr;
    }

    // In the monophonic mode every note is expected on this one voice.
    MorvelVoice& monoVoice() { return voice (MorvelSynthesizer::monophonicVoice); }
};

TEST_F (SynthesizerTest, PolyphonicPlays32NotesAndDropsThe33rd)
{
    // Notes 40 to 71 take all 32 voices; the 33rd, note 72, finds no free voice and is dropped,
    // while 71 keeps its voice.
    for (int n = 0; n < 33; ++n)
        synth->noteOn (1, 40 + n, 1.0f);
    EXPECT_EQ (countPlaying(), 32);
    EXPECT_EQ (findVoicePlaying (72), nullptr);
    EXPECT_NE (findVoicePlaying (71), nullptr);
}

TEST_F (SynthesizerTest, MonophonicReturnsToTheLatestHeldKeyByArrival)
{
    setMode (MorvelSynthesizer::monophonic);
    // Three keys in one block, at one position: only their order tells them apart.
    juce::MidiBuffer midi;
    for (int note : { 60, 72, 64 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    renderMidi (midi);
    EXPECT_EQ (countPlaying(), 1);
    // Of the three keys, the last to arrive, 64, sounds.
    EXPECT_EQ (monoVoice().getCurrentlyPlayingNote(), 64);
    const float velocity = monoVoice().getVelocity();

    // With 64 released, 60 and 72 stay held; 72 arrived later, so it sounds, whatever the pitch
    // order.
    synth->noteOff (1, 64, 0.0f, true);
    EXPECT_EQ (monoVoice().getCurrentlyPlayingNote(), 72);
    // A legato return keeps the note's velocity and glides.
    EXPECT_EQ (monoVoice().getVelocity(), velocity);
    EXPECT_FALSE (monoVoice().getEnvelope (0).isReleasing());

    // Releasing a key that is not sounding restarts the sounding one.
    synth->noteOn (1, 48, 1.0f);
    synth->noteOff (1, 72, 0.0f, true);
    EXPECT_EQ (monoVoice().getCurrentlyPlayingNote(), 48);
    // By now 72 and 48 are released, which leaves 60 as the only held key.
    synth->noteOff (1, 48, 0.0f, true);
    EXPECT_EQ (monoVoice().getCurrentlyPlayingNote(), 60);

    synth->noteOff (1, 60, 0.0f, true);
    // -1 is the value for no held key; the voice then releases instead of changing notes.
    EXPECT_EQ (synth->getLatestHeldNote(), -1);
    EXPECT_TRUE (monoVoice().getEnvelope (0).isReleasing());
    EXPECT_EQ (countPlaying(), 1);
}

TEST_F (SynthesizerTest, MonophonicReturnsToNoteZero)
{
    setMode (MorvelSynthesizer::monophonic);
    // Note 0 must count as a held key like any other, distinct from the -1 that means none.
    synth->noteOn (1, 0, 1.0f);
    synth->noteOn (1, 5, 1.0f);
    synth->noteOff (1, 5, 0.0f, true);
    EXPECT_EQ (monoVoice().getCurrentlyPlayingNote(), 0);
}

TEST_F (SynthesizerTest, HeldKeysAreForgottenByAllNotesOffAllSoundOffAndModeChanges)
{
    const char* ways[] = { "all notes off", "all sound off", "mode change" };
    for (const std::string way : ways)
    {
        // Rebuilt on each pass so that no held key or mode carries over from the previous way.
        buildSynthesizer (32, ClassicOscillator::saw);
        setMode (MorvelSynthesizer::monophonic);
        synth->noteOn (1, 60, 1.0f);
        if (way == "mode change")
        {
            setMode (MorvelSynthesizer::polyphonic);
            // The release comes in the polyphonic mode, so only the mode change can clear 60 from
            // the monophonic held keys.
            synth->noteOff (1, 60, 0.0f, true);
            setMode (MorvelSynthesizer::monophonic);
        }
        else
        {
            juce::MidiBuffer midi;
            // MIDI controller 123 is All Notes Off and 120 is All Sound Off.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, way == "all notes off" ? 123 : 120, 0), 0);
            renderMidi (midi);
        }
        EXPECT_FALSE (synth->isNoteHeld (60)) << way;

        // A new key released must not bring the old one back.
        synth->noteOn (1, 67, 1.0f);
        synth->noteOff (1, 67, 0.0f, true);
        EXPECT_EQ (monoVoice().getCurrentlyPlayingNote(), 67) << way;
        EXPECT_TRUE (monoVoice().getEnvelope (0).isReleasing()) << way;
    }
}

TEST_F (SynthesizerTest, MonophonicNoteOffOutsideTheKeyRangeIsIgnored)
{
    setMode (MorvelSynthesizer::monophonic);
    synth->noteOn (1, 60, 1.0f);
    // Below 0, above 127, and the int minimum are all ignored: 60 stays held and keeps sounding
    // unreleased.
    for (int note : { -1, 128, 1000, std::numeric_limits<int>::min() })
        synth->noteOff (1, note, 0.0f, true);
    EXPECT_TRUE (synth->isNoteHeld (60));
    EXPECT_EQ (monoVoice().getCurrentlyPlayingNote(), 60);
    EXPECT_FALSE (monoVoice().getEnvelope (0).isReleasing());
}

TEST_F (SynthesizerTest, RetriggerReleasesSoundingVoicesBeforeTheNewNote)
{
    setMode (MorvelSynthesizer::retrigger);
    synth->noteOn (1, 60, 1.0f);
    // The render lets the first note's envelope run before the second note arrives.
    render (1024);
    synth->noteOn (1, 64, 1.0f);
    auto* first = findVoicePlaying (60);
    auto* second = findVoicePlaying (64);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first, second);
    EXPECT_TRUE (first->getEnvelope (0).isReleasing());
    EXPECT_FALSE (second->getEnvelope (0).isReleasing());
}

TEST_F (SynthesizerTest, AModeChangeStopsEveryVoiceAtTheNextBlock)
{
    synth->noteOn (1, 60, 1.0f);
    synth->noteOn (1, 64, 1.0f);
    render (1024);
    // Only requested: the two voices and the polyphonic mode stay as they are until the next
    // render.
    synth->requestedNoteMode = MorvelSynthesizer::retrigger;
    EXPECT_EQ (countPlaying(), 2);
    EXPECT_EQ (synth->noteMode.load(), MorvelSynthesizer::polyphonic);
    const auto out = render (256);
    EXPECT_EQ (countPlaying(), 0);
    // A magnitude of exactly 0 shows the voices stopped at the block's start rather than fading in
    // a release.
    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (synth->noteMode.load(), MorvelSynthesizer::retrigger);
}

TEST_F (SynthesizerTest, ModWheelAndPitchWheelMessages)
{
    // Records the pitch-wheel and mod-wheel events with their values, in the order they are
    // posted.
    EventLog log (aggregator, { EventIds::pitchWheelMoved, EventIds::modWheelMoved });
    synth->noteOn (1, 69, 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    // A repeated value is announced again, as the expected log's two 127 entries show.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 20);
    // 8192 is the pitch wheel's centre and 16383 its top. The ratio below, 2^(2/12), means the
    // full bend reaches two semitones up.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 30);
    renderMidi (midi);
    EXPECT_EQ (handler.getModulatedValue (ParameterHandler::modWheelParameter), 1.0);
    const std::vector<std::pair<int, int>> expected { { EventIds::modWheelMoved, 127 }, { EventIds::modWheelMoved, 127 },
                                                      { EventIds::pitchWheelMoved, 8192 }, { EventIds::pitchWheelMoved, 16383 } };
    EXPECT_EQ (log.events, expected);
    EXPECT_EQ (synth->getLastPitchWheelValue (1), 16383);
    auto* playing = findVoicePlaying (69);
    ASSERT_NE (playing, nullptr);
    EXPECT_NEAR (playing->getBendRatio(), std::pow (2.0, 2.0 / 12.0), 1.0e-12);

    // The editor's wheels, from the message thread without the synthesizer's lock: announced
    // and read back at once, the bend taken up by the voices at the next block, which does
    // not announce it again.
    log.events.clear();
    synth->injectModWheel (64);
    // 0 is the wheel's bottom, so after the next block the ratio becomes 2^(-2/12), two semitones
    // down.
    synth->injectPitchWheel (0);
    const std::vector<std::pair<int, int>> injected { { EventIds::modWheelMoved, 64 }, { EventIds::pitchWheelMoved, 0 } };
    EXPECT_EQ (log.events, injected);
    // The mod wheel value is read back scaled to 0..1: 64 / 127 ≈ 0.504.
    EXPECT_NEAR (handler.getModulatedValue (ParameterHandler::modWheelParameter), 64.0 / 127.0, 1.0e-6);
    EXPECT_EQ (synth->getLastPitchWheelValue (1), 0);
    EXPECT_NEAR (playing->getBendRatio(), std::pow (2.0, 2.0 / 12.0), 1.0e-12);
    render (256);
    EXPECT_NEAR (playing->getBendRatio(), std::pow (2.0, -2.0 / 12.0), 1.0e-12);
    EXPECT_EQ (log.events, injected);
}

TEST_F (SynthesizerTest, ANoteOnAtSamplePSoundsAtP)
{
    for (int p : { 0, 1, 255, 256, 257, 700, 1023 })
    {
        // A fresh synthesizer for each position, so earlier notes add no sound; the positions
        // include both sides of 256 and the last sample of 1024.
        buildSynthesizer (32, ClassicOscillator::saw);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), p);
        const auto out = renderMidi (midi, 2048);
        int first = -1;
        for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
            if (out.getSample (0, i) != 0.0f)
                first = i;
        // The first non-zero sample may fall at p or one sample later, but never before p.
        EXPECT_GE (first, p);
        EXPECT_LE (first, p + 1) << p;
    }
}

TEST_F (SynthesizerTest, EventsAtOrAfterTheBlockEndAreNotPlayed)
{
    juce::MidiBuffer midi;
    // Both positions are at or past n = 1024, outside the block [0, 1024).
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1024);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 2000);
    renderMidi (midi, 1024);
    EXPECT_EQ (countPlaying(), 0);
}

TEST_F (SynthesizerTest, EventsAtOnePositionAreDispatchedInOrder)
{
    juce::MidiBuffer midi;
    // All three events share position 100, so only the order of insertion decides how they are
    // dispatched.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 100);
    renderMidi (midi);
    // The first note took the first voice and was released at once; the second found that
    // voice still busy.
    EXPECT_EQ (findVoicePlaying (60), nullptr);
    // voice (1) is the fixture's second voice, the one after the voice that note 60 took.
    EXPECT_EQ (findVoicePlaying (62), &voice (1));
    EXPECT_FALSE (voice (1).getEnvelope (0).isReleasing());
}

TEST_F (SynthesizerTest, MalformedAndIgnoredMessagesPlayNothing)
{
    juce::MidiBuffer midi;
    // The note-on lacks its velocity byte. The second message has a data byte with the top bit
    // set. A sysex, a program change and both kinds of pressure follow; none of them should start
    // a note.
    const juce::uint8 shortNoteOn[] = { 0x90, 60 };
    const juce::uint8 badDataByte[] = { 0x90, 0x80 | 60, 100 };
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    midi.addEvent (shortNoteOn, 2, 0);
    midi.addEvent (badDataByte, 3, 0);
    midi.addEvent (sysex, 6, 0);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 0);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 100), 0);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 100), 0);
    renderMidi (midi);
    EXPECT_EQ (countPlaying(), 0);
}
