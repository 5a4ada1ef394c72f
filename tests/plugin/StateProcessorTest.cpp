/*
 * Drives save and restore through a whole MorvelAudioProcessor, using restore and stateOf from the
 * test support to move documents in and out. Two lock holders take the processor's state lock on
 * another thread, as a save or restore in progress does, and EventCount tallies events posted
 * through the processor's event aggregator. The ProcessorState fixture prepares one processor at
 * 48 kHz with 256-sample blocks and measures output peaks. The tests cover refused documents,
 * shape documents, blocks skipped under the lock, what a restore resets or keeps, wave-table
 * naming, restores split into a prepare step outside the state lock and an install under it, aux
 * and routing merges, and offline rendering.
 */
#include "StateTestSupport.h"
#include "engine/shapes/BuiltInShapes.h"
#include "engine/modulation/SplineEnvelope.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/Base64.h"
#include "services/ModulationIds.h"
#include "services/SafeXml.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>

namespace
{
using morvel::test::restore;
using morvel::test::stateOf;

// Holds the state lock on another thread, as a save or restore does, while it lives.
class StateLockHolder
{
public:
    // The constructor returns only once the thread owns the lock, and the destructor releases it
    // and joins, so the lock is held for exactly the holder's lifetime.
    explicit StateLockHolder (RankedLock& lock)
        : thread ([this, &lock]
                  {
                      const RankedLock::ScopedLockType sl (lock);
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
    // Declared before thread, so both flags are initialized before the thread starts and reads
    // them.
    std::atomic<bool> locked { false }, release { false };
    std::thread thread;
};

// Holds a lock on another thread until released, or until a bound far beyond any expected
// wait: a test whose thread needs the lock meanwhile then fails instead of hanging.
class BoundedLockHolder
{
public:
    explicit BoundedLockHolder (RankedLock& lock)
        : thread ([this, &lock]
                  {
                      const RankedLock::ScopedLockType sl (lock);
                      locked = true;
                      // Thirty seconds, far beyond any expected wait; past it the thread lets the
                      // lock go on its own.
                      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
                      while (! release && std::chrono::steady_clock::now() < giveUp)
                          juce::Thread::sleep (1);
                      // True only if release came before the bound ran out.
                      heldUntilReleased = release.load();
                  })
    {
        while (! locked)
            juce::Thread::sleep (1);
    }
    ~BoundedLockHolder() { letGo(); }

    // Whether the lock was held until now.
    bool letGo()
    {
        // A second call, as from the destructor after an explicit letGo, skips the join and
        // returns the stored flag.
        release = true;
        if (thread.joinable())
            thread.join();
        return heldUntilReleased;
    }

private:
    std::atomic<bool> locked { false }, release { false }, heldUntilReleased { false };
    std::thread thread;
};

struct EventCount : EventListener
{
    // Subscribes on construction and stops listening in the destructor, so no event arrives after
    // values is gone.
    EventCount (std::shared_ptr<EventAggregator> agg, int eventId) : EventListener (std::move (agg)), id (eventId)
    {
        aggregator->subscribe (id, this);
    }
    ~EventCount() override { stopListening(); }
    // Counts events by their value, so a test can check which values were posted and how often.
    void onEvent (int, int value) override { ++values[value]; }
    const int id;
    std::map<int, int> values;
};

std::string waveTableState (int osc, const std::string& name)
{
    // A document holding one Base64 name for oscillator osc and nothing else.
    return "<Morvel wave_table_" + std::to_string (osc) + "=\"" + Base64::encode (name) + "\"/>";
}

std::string sumOf (const std::string& term, int count)
{
    // count terms joined by '+': count 3 gives "x+x+x"; count 1000 gives 1999 characters.
    std::string text = term;
    for (int i = 1; i < count; ++i)
        text += "+" + term;
    return text;
}

std::string auxRecords (int aux, int parameter, const std::string& amount, int count)
{
    std::string text;
    // count identical records, for testing merging and the record cap.
    for (int i = 0; i < count; ++i)
        text += "<auxMod auxSource=\"" + std::to_string (aux) + "\" moddedParam=\"" + std::to_string (parameter)
                + "\" amount=\"" + amount + "\"/>";
    return text;
}

bool anyKeyDown (MorvelAudioProcessor& processor, int note)
{
    // Only master voices are consulted.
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

    // The block's peak.
    float process (const juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        // processBlock takes the MIDI buffer by non-const reference, so a copy keeps the caller's
        // buffer as given.
        auto copy = midi;
        processor.processBlock (buffer, copy);
        // Peak over both channels of the whole block.
        return buffer.getMagnitude (0, buffer.getNumSamples());
    }

    float playNote()
    {
        juce::MidiBuffer noteOn;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        float peak = process (noteOn);
        // 21 blocks in all, 5,376 samples, about 112 ms at 48 kHz.
        for (int i = 0; i < 20; ++i)
            peak = std::max (peak, process ({}));
        return peak;
    }

    std::string tableName (int osc) { return processor.getFirstVoice()->getOscillatorWaveTableName (osc); }

    MorvelAudioProcessor processor;
};

TEST_F (ProcessorState, AnUnreadableDocumentChangesNothingNotEvenTheRamps)
{
    const auto before = stateOf (processor);
    ASSERT_TRUE (processor.getParameterHandler().areRampsEnabled());
    // Beyond what a document may hold: more distinct names, more bytes.
    std::string crowded = "<Morvel><params><data_1 value=\"0.5\"/></params>";
    for (int i = 0; i < SafeXml::maxDistinctNames; ++i)
        crowded += "<n" + std::to_string (i) + "/>";
    crowded += "</Morvel>";
    // The A's alone fill maxDocumentBytes, so with the surrounding markup the document is longer
    // than allowed.
    const auto huge = "<Morvel comments=\"" + std::string (SafeXml::maxDocumentBytes, 'A') + "\"/>";
    for (const std::string& text : { std::string(), std::string ("garbage"), std::string ("<Morvel><params>"),
                                    std::string ("<Morvel comments=\"\xff\"/>"), crowded, huge })
    {
        restore (processor, text);
        // A refused restore leaves ramps enabled as before.
        EXPECT_TRUE (processor.getParameterHandler().areRampsEnabled());
        EXPECT_EQ (stateOf (processor), before);
    }
    // A null pointer with a nonzero size also changes nothing.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (stateOf (processor), before);
}

TEST_F (ProcessorState, SplineShapeDocumentsRoundTrip)
{
    const auto sine = getFactorySplineShapeXml ("sine");
    const auto triangle = getFactorySplineShapeXml ("triangle");
    // The flag picks one of two separate sets: below, table 0 with false holds sine while table 0
    // with true holds triangle.
    processor.getSplines().loadSplineFromXml (2, sine, true);
    EXPECT_EQ (processor.getSplines().getSplineAsXml (2, true), sine);
    processor.getSplines().loadSplineFromXml (1, triangle, false);
    EXPECT_EQ (processor.getSplines().getSplineAsXml (1, false), triangle);

    // Indices out of range name table 0.
    processor.getSplines().loadSplineFromXml (9, sine, false);
    EXPECT_EQ (processor.getSplines().getSplineAsXml (0, false), sine);
    EXPECT_EQ (processor.getSplines().getSplineAsXml (-1, false), sine);
    processor.getSplines().loadSplineFromXml (-3, triangle, true);
    EXPECT_EQ (processor.getSplines().getSplineAsXml (7, true), triangle);
    EXPECT_EQ (processor.getSplines().getSplineAsXml (0, true), triangle);

    // Text that cannot be read, or has no shape in it, changes nothing.
    for (const std::string& bad : { std::string ("not a shape"), std::string ("<Spline><other/></Spline>"),
                                   std::string ("<Spline><spline><data_1 value=\"1\"/>") })
    {
        // Each bad text is loaded into table 2 of the true set, which keeps the sine.
        processor.getSplines().loadSplineFromXml (2, bad, true);
        EXPECT_EQ (processor.getSplines().getSplineAsXml (2, true), sine) << bad;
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
        // While the holder owns the lock, both blocks are skipped, and the note-off from the first
        // must be kept for later.
        const StateLockHolder save (processor.getStateLock());
        process (noteOff);
        process (none);
    }
    // The note is still held right after the lock is freed.
    EXPECT_TRUE (anyKeyDown (processor, 60));
    // The first block after that delivers the kept note-off.
    process (none);
    EXPECT_FALSE (anyKeyDown (processor, 60));
}

TEST_F (ProcessorState, ARestoreEmptiesTheModWheelAndKeepsWhatTheDocumentLacks)
{
    auto& handler = processor.getParameterHandler();
    processor.setParameter (364, 0.8f);
    processor.setParameter (2, 0.3f);
    // A document with a params section resets every index it lacks to 0, and index 364 is zeroed
    // as well.
    restore (processor, "<Morvel><params><data_1 value=\"0.5\"/></params></Morvel>");
    EXPECT_EQ (handler.getStoredValue (364), 0.0);
    EXPECT_EQ (handler.getStoredValue (2), 0.0);
    EXPECT_EQ (handler.getStoredValue (1), 0.5);

    processor.setParameter (2, 0.3f);
    // A document without a params section keeps the parameters and applies only what it holds.
    restore (processor, "<Morvel filter_type=\"2\"/>");
    // FLOAT_EQ because the value was set as float 0.3 and is read back as double.
    EXPECT_FLOAT_EQ ((float) handler.getStoredValue (2), 0.3f);
    EXPECT_EQ (processor.getFilterType(), 2);
}

TEST_F (ProcessorState, ANameForAnOscillatorOfAnotherTypeWaitsUntilTheTypeIsChosen)
{
    // The default state leaves every oscillator of type classic.
    const std::string formula = "expression_sin(2*pi*x)";
    restore (processor, "<Morvel wave_table_1=\"" + Base64::encode (formula) + "\"/>");
    // The name is remembered though not applied.
    EXPECT_EQ (processor.getWaveTables().getRememberedWaveTablePath (1), formula);
    EXPECT_NE (processor.getFirstVoice()->getOscillatorWaveTableName (1), formula);

    // A converter's table is never taken for the oscillator's own.
    restore (processor, "<Morvel wave_table_1=\"" + Base64::encode (std::string ("spline_to_wave_osc_1")) + "\"/>");
    // The remembered formula is unchanged by the converter name.
    EXPECT_EQ (processor.getWaveTables().getRememberedWaveTablePath (1), formula);

    // Choosing the wave-table type applies the remembered name.
    processor.getWaveTables().setOscillatorType (1, OscillatorSlot::waveTableType);
    EXPECT_EQ (processor.getFirstVoice()->getOscillatorWaveTableName (1), formula);
}

TEST_F (ProcessorState, ARestoredPlayModeIsSavedBeforeAndAfterABlockAdoptsIt)
{
    restore (processor, "<Morvel note_mode=\"2\"/>");
    // The restored mode is in the document before any block has run, and again after one.
    EXPECT_NE (stateOf (processor).find ("note_mode=\"2\""), std::string::npos);
    process ({});
    EXPECT_NE (stateOf (processor).find ("note_mode=\"2\""), std::string::npos);
}

TEST_F (ProcessorState, LfoFreeRatesAndRangesTravelToAnotherInstanceAndDefaultsKeepTheBytes)
{
    const auto fresh = stateOf (processor);
    processor.getSplines().setSplineEnvelopeFreeRate (1, true);
    processor.getSplines().getSplineEnvelope (3)->setUnipolar (true);
    const auto saved = stateOf (processor);

    MorvelAudioProcessor other;
    // What the document leaves out is the default, whatever the instance had.
    other.getSplines().setSplineEnvelopeFreeRate (0, true);
    other.getSplines().getSplineEnvelope (0)->setUnipolar (true);
    // The other instance's own flags on LFO 0 are cleared because the document lacks them.
    restore (other, saved);
    for (int l = 0; l < 5; ++l)
    {
        EXPECT_EQ (other.getSplines().isSplineEnvelopeFreeRate (l), l == 1) << l;
        EXPECT_EQ (other.getSplines().getSplineEnvelope (l)->isUnipolar(), l == 3) << l;
    }
    EXPECT_EQ (stateOf (other), saved);

    // Set back to the defaults, the document is the fresh one to the byte, and a document
    // without them (as every older one) brings the defaults back.
    processor.getSplines().setSplineEnvelopeFreeRate (1, false);
    processor.getSplines().getSplineEnvelope (3)->setUnipolar (false);
    // Defaults are not written, so undoing both changes gives back the fresh document byte for
    // byte.
    EXPECT_EQ (stateOf (processor), fresh);
    restore (other, fresh);
    for (int l = 0; l < 5; ++l)
    {
        EXPECT_FALSE (other.getSplines().isSplineEnvelopeFreeRate (l)) << l;
        EXPECT_FALSE (other.getSplines().getSplineEnvelope (l)->isUnipolar()) << l;
    }
}

TEST_F (ProcessorState, AFormulaBeyondTheCapIsRefusedWithAStatusAndTheInstancePlaysOn)
{
    processor.getWaveTables().setOscillatorType (0, OscillatorSlot::waveTableType);
    const auto before = tableName (0);
    // A formula of 1000 terms, 1999 characters after its prefix.
    restore (processor, waveTableState (0, "expression_" + sumOf ("x", 1000)));
    // The status numbers oscillators from 1, so index 0 appears as "osc 1".
    EXPECT_EQ (getStatusMessage(), "failed to load wavetable for osc 1: formula too complex");
    // The previous table stays in place.
    EXPECT_EQ (tableName (0), before);
    EXPECT_GT (playNote(), 0.01f);
}

TEST_F (ProcessorState, TablesArePreparedWithoutTheStateLockAndInstalledUnderIt)
{
    processor.getWaveTables().setOscillatorType (0, OscillatorSlot::waveTableType);
    const std::string name = "expression_sin(2*pi*w*(1+z*3))*window2";
    const auto text = waveTableState (0, name);
    const auto saved = stateOf (processor);

    // The audio thread only try-locks the state lock: what the restore computes while it is
    // held elsewhere cannot silence a block.
    std::unique_ptr<MorvelAudioProcessor::PreparedState> prepared;
    {
        // If prepareState waited for this lock, it would get it only after the holder gave up at
        // the 30-second bound, and letGo would then return false.
        BoundedLockHolder audioLock (processor.getStateLock());
        prepared = processor.prepareState (StateFormat::readState (text.data(), text.size()));
        EXPECT_TRUE (audioLock.letGo()) << "the preparation waited for the state lock";
    }
    ASSERT_NE (prepared, nullptr);
    const auto& table = prepared->waveTables[0];
    ASSERT_TRUE (table.has_value());
    ASSERT_NE (table->table, nullptr);
    // The prepared table is not yet in the store.
    EXPECT_FALSE (table->stored);
    EXPECT_EQ (processor.getWaveTables().getStore().find (name), nullptr);
    EXPECT_EQ (stateOf (processor), saved) << "preparing changes nothing";

    // Installing computes nothing: every voice plays the very table prepared.
    processor.installState (*prepared);
    // The store holds the very pointer prepared.
    EXPECT_EQ (processor.getWaveTables().getStore().find (name), table->table);
    for (auto* voice : processor.getAllVoices())
        ASSERT_EQ (voice->getSlot (0).getWaveTableOscillator().getCurrentTable(), table->table);
    EXPECT_GT (playNote(), 0.01f);
}

TEST_F (ProcessorState, ASaveDuringARestoreWritesTheNamesItGave)
{
    processor.getWaveTables().setOscillatorType (0, OscillatorSlot::waveTableType);
    const std::string name = "expression_tri(w*(2+z))";
    const auto text = waveTableState (0, name);
    std::string saved;
    {
        // The restore prepares, then waits for the state lock, holding its own.
        BoundedLockHolder stateLock (processor.getStateLock());
        // The restore runs on its own thread and blocks on the state lock held above.
        std::thread restoring ([&] { restore (processor, text); });
        auto& restoreLock = processor.getRestoreLock();
        // A successful tryEnter means the restore lock is still free, so it is released and polled
        // again until the restoring thread owns it.
        while (restoreLock.tryEnter())
        {
            restoreLock.exit();
            juce::Thread::sleep (1);
        }
        // The save starts while the restore is midway and must end up writing the name the restore
        // installs.
        std::thread saving ([&] { saved = stateOf (processor); });
        // Releasing the state lock lets the restore install, then the save proceeds.
        EXPECT_TRUE (stateLock.letGo());
        restoring.join();
        saving.join();
    }
    EXPECT_NE (saved.find ("wave_table_0=\"" + Base64::encode (name) + "\""), std::string::npos);
    EXPECT_EQ (tableName (0), name);
}

TEST_F (ProcessorState, AuxRecordsOfOnePairSoundAsTheirSumAndMoveTheirTargetOnce)
{
    // 5,000 records of 2^-13 onto the resonance sum exactly to 0.6103515625.
    restore (processor, "<Morvel><parameterHandler>" + auxRecords (4, 2, "0.0001220703125", 5000)
                            + auxRecords (4, 3, "0.25", 2) + "</parameterHandler></Morvel>");
    auto& handler = processor.getParameterHandler();
    // The 5000 records of the pair (4, 2) merge into one modulation.
    ASSERT_EQ (handler.getAuxParameterModulations (2).size(), 1u);
    // Exact equality holds because each step of 2^-13 adds exactly in float.
    EXPECT_EQ (handler.getAuxParameterModulationAmount (4, 2), 0.6103515625f);

    EventCount changes (processor.getEventAggregator(), EventIds::parameterChanged);
    // Source 4 follows the mod wheel here, as the expected modulated value shows.
    handler.setModWheel (0.5f);
    EXPECT_EQ (handler.getModulatedValue (2), handler.getStoredValue (2) + 0.6103515625 * 0.5);
    // One change per target, 2 and 3, however many records named it.
    EXPECT_EQ (changes.values, (std::map<int, int> { { 2, 1 }, { 3, 1 } }));

    // Saved as one record each.
    const auto saved = stateOf (processor);
    // Each pair is saved as one record with its summed amount.
    EXPECT_NE (saved.find ("moddedParam=\"2\" amount=\"0.6103515625\""), std::string::npos);
    EXPECT_NE (saved.find ("moddedParam=\"3\" amount=\"0.5\""), std::string::npos);
}

TEST_F (ProcessorState, RecordsBeyondTheCapAreLeftOutWithAStatus)
{
    const int cap = ParameterHandler::maxStoredRecords;
    // 100 records more than the cap, each adding 0.25 to the pair (0, 1).
    restore (processor, "<Morvel><parameterHandler>" + auxRecords (0, 1, "0.25", cap + 100) + "</parameterHandler></Morvel>");
    EXPECT_EQ (getStatusMessage(), ParameterHandler::tooManyRecordsMessage);
    // Only cap records are counted, so the amount is 0.25 times cap.
    EXPECT_EQ (processor.getParameterHandler().getAuxParameterModulationAmount (0, 1), 0.25f * (float) cap);
    // The instance still plays after the status.
    EXPECT_GT (playNote(), 0.01f);
}

TEST_F (ProcessorState, TheModulationListIsReadOnceIntoEveryVoice)
{
    // A route read again keeps its place and takes the later amount; what no voice can
    // hold is left out. The routes are announced once for all voices.
    EventCount statusPosts (processor.getEventAggregator(), EventIds::statusMessage);
    EventCount routingPosts (processor.getEventAggregator(), EventIds::modulationRoutingChanged);
    restore (processor, "<Morvel><ModulationList>"
                        "<slot target=\"51\"><source amount=\"0.75\" sourceID=\"0\"/><source amount=\"-0.5\" sourceID=\"5\"/></slot>"
                        "<slot target=\"52\"><source amount=\"1\" sourceID=\"12\"/><source amount=\"1\" sourceID=\"13\"/></slot>"
                        "<slot target=\"51\"><source amount=\"0.25\" sourceID=\"0\"/></slot>"
                        "<slot target=\"160\"><source amount=\"1\" sourceID=\"1\"/></slot>"
                        "</ModulationList></Morvel>");
    // The second (51, 0) route keeps the first one's place with the later amount 0.25; (52, 13)
    // and (160, 1) are left out.
    const auto expected = std::vector<std::tuple<int, int, float>> { { 51, 0, 0.25f }, { 51, 5, -0.5f }, { 52, 12, 1.0f } };
    // Every voice holds the same list.
    for (auto* voice : processor.getAllVoices())
    {
        std::vector<std::tuple<int, int, float>> routes;
        for (const auto& route : voice->getModulationList().getRoutes())
            routes.emplace_back (route.target, route.source, route.amount);
        ASSERT_EQ (routes, expected);
    }
    EXPECT_EQ (getStatusMessage(), "osc 3 -> filter resonance");
    EXPECT_EQ (statusPosts.values[1], 3); // the three routes added
    // The routing change is posted once, with value 0, for all voices.
    EXPECT_EQ (routingPosts.values[0], 1);
}

TEST (OfflineRender, TheFirstBlockPlaysTheTablesTheSoundNames)
{
    // A sound with a spline oscillator (its table converted in the background), a formula
    // table (band-limited in the background) and a note-triggered LFO on the pitch (its table
    // rendered in the background). Offline, the first block, right after the restore, plays
    // them all as an instance that had all the time it needed plays them.
    std::string sound;
    {
        // Built in its own scope so this instance is gone before the two copies play the saved
        // sound.
        MorvelAudioProcessor source;
        source.prepareToPlay (48000.0, 256);
        source.getWaveTables().setOscillatorType (0, OscillatorSlot::splineType);
        source.getWaveTables().setOscillatorType (1, OscillatorSlot::waveTableType);
        restore (source, waveTableState (1, "expression_sin(2*pi*x)*(1-z)+tri(x*3)*z"));
        source.getSplines().loadSplineFromXml (0, getFactorySplineShapeXml ("triangle"), true);
        source.getSplines().setSplineEnvelopeCycleMode (0, SplineEnvelopeCycleMode::noteTriggeredLoop);
        // Routes LFO1 to target 0 at 0.4 in the first voice, which the saved document then
        // carries.
        source.getFirstVoice()->getModulationList().addModulation (0, modulation::lfo1, 0.4f);
        sound = stateOf (source);
    }
    const auto firstNoteBlock = [&sound] (MorvelAudioProcessor& processor, bool waitFirst)
    {
        processor.prepareToPlay (48000.0, 256);
        restore (processor, sound);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto* converter = processor.getSplines().getSplineToWaveConverter (0);
        // The live instance runs up to 5000 blocks with 2 ms pauses until the converter is
        // current, the low-pass pool is idle (checked with a zero timeout) and envelope 0 holds
        // the full LFO table.
        for (int block = 0; waitFirst && block < 5000; ++block)
        {
            processor.processBlock (buffer, midi);
            if (converter->isCurrent() && processor.getWaveTables().getLowPassingThreadPool().waitUntilIdle (0)
                && processor.getSplines().getSplineEnvelope (0)->getTableLength() == SplineEnvelope::lfoTableLength)
                break;
            juce::Thread::sleep (2);
        }
        // Note 57 at the block's first sample.
        midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
        return buffer;
    };

    MorvelAudioProcessor offline, live;
    // Only the offline instance is non-realtime, and it plays at once without waiting.
    offline.setNonRealtime (true);
    const auto rendered = firstNoteBlock (offline, false);
    const auto expected = firstNoteBlock (live, true);
    // The reference block is audible.
    EXPECT_GT (expected.getMagnitude (0, 0, 256), 0.01f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (rendered.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}
