// The voices inside the processor: how they are built and reached, the services that walk
// them, and notes through the audio frame.
#include "../WaitUntil.h"

#include "engine/modulation/TempoDivisionTable.h"
#include "engine/modulation/ModulationSources.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/HostTiming.h"
#include "services/SharedObjects.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
std::string expressionName (const std::string& formula)
{
    return morvel::expressionPrefix + formula;
}
} // namespace

class ProcessorVoices : public testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }
    void TearDown() override { HostTiming::hostSampleRate = 44100.0f; }

    juce::AudioBuffer<float> process (const juce::MidiBuffer& midi, int channels = 2, int n = 512)
    {
        juce::AudioBuffer<float> buffer (channels, n);
        buffer.clear();
        juce::MidiBuffer copy (midi);
        processor.processBlock (buffer, copy);
        return buffer;
    }

    static juce::MidiBuffer noteOn (int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        return midi;
    }

    MorvelAudioProcessor processor;
};

TEST_F (ProcessorVoices, AreBuiltWithTheProcessor)
{
    const auto& masters = processor.getMasterVoices();
    const auto& all = processor.getAllVoices();
    ASSERT_EQ (masters.size(), 32u);
    // Sub-voices come once the unison count asks for them, after every master.
    ASSERT_EQ (all.size(), 32u);
    processor.getParameterHandler().setParameter (params::voice::unison, 0.04); // five voices
    ASSERT_EQ (all.size(), 160u);
    EXPECT_EQ (processor.getFirstVoice(), masters[0]);
    auto& synth = processor.getSynthesizer();
    EXPECT_EQ (synth.getNumVoices(), 32);
    EXPECT_EQ (synth.getNumSounds(), 1);
    EXPECT_FALSE (synth.isNoteStealingEnabled());
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (synth.getVoice (i), masters[(size_t) i]);
        EXPECT_EQ (masters[(size_t) i]->getVoiceId(), i);
        EXPECT_EQ (all[(size_t) i], masters[(size_t) i]);
        for (int k = 0; k < 4; ++k)
        {
            auto* sub = all[32 + (size_t) i * 4 + (size_t) k];
            EXPECT_EQ (sub, masters[(size_t) i]->getSubVoices()[(size_t) k].get());
            EXPECT_EQ (sub->getVoiceId(), i + 100 * k);
            EXPECT_EQ (sub->getSplineEnvelopeWrapper(), masters[(size_t) i]->getSplineEnvelopeWrapper());
        }
    }
    // The default formula table is in every slot of every voice.
    for (auto* voice : all)
        for (int osc = 0; osc < 3; ++osc)
            ASSERT_EQ (voice->getOscillatorWaveTableName (osc), expressionName (WaveTableStore::defaultFormula));
}

TEST_F (ProcessorVoices, FilterTypeReachesEveryMasterVoice)
{
    EXPECT_EQ (processor.getFilterType(), 1);
    processor.setFilterType (5);
    for (auto* voice : processor.getMasterVoices())
    {
        EXPECT_EQ (voice->getFilter (0).getType(), 5);
        EXPECT_EQ (voice->getFilter (1).getType(), 5);
    }
    EXPECT_EQ (processor.getFilterType(), 5);
}

TEST_F (ProcessorVoices, EnvelopeParameterChangesReachSoundingVoices)
{
    process (noteOn (60));
    auto* sounding = processor.getFirstVoice();
    ASSERT_TRUE (sounding->isAmpEnvelopeActive());
    EXPECT_FALSE (sounding->areEnvelopeRatesDirty());
    // A silent voice keeps whatever it had: it reads the envelope parameters at its next note.
    auto* silent = processor.getMasterVoices()[5];
    const bool silentBefore = silent->areEnvelopeRatesDirty();
    for (int parameter : { 10, 15, 23, 55 })
    {
        processor.setParameter (parameter, 0.3f);
        EXPECT_TRUE (sounding->areEnvelopeRatesDirty()) << parameter;
        EXPECT_EQ (silent->areEnvelopeRatesDirty(), silentBefore);
        process ({});
        EXPECT_FALSE (sounding->areEnvelopeRatesDirty());
    }
    processor.setParameter (16, 0.3f);
    EXPECT_FALSE (sounding->areEnvelopeRatesDirty());
}

TEST_F (ProcessorVoices, EventHandlersAndServicesNeverWaitForTheSynthesizerLock)
{
    // The audio thread holds the synthesizer's lock for a whole block and posts events meanwhile.
    const RankedLockView::ScopedLockType sl (processor.getSynthesizer().getLock());
    auto other = std::async (std::launch::async, [this]
    {
        processor.setParameter (12, 0.4f);
        processor.setParameter (310, 0.4f);
        processor.getEventAggregator()->postEvent (EventIds::modulationRoutingChanged, 0);
        processor.getEventAggregator()->postEvent (EventIds::stateRestored, 0);
        processor.setFilterType (3);
        processor.getSplines().setSplineEnvelopeCycleMode (2, 3);
        return processor.getFilterType();
    });
    ASSERT_EQ (other.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    EXPECT_EQ (other.get(), 3);
}

TEST_F (ProcessorVoices, SubVoicesBuiltLaterTakeWhatTheirMastersHold)
{
    // What the editor or a restore gave every voice before unison was raised: routes (one
    // with an aux amount), a wave table and a classic shape.
    const std::string formula = "sin(w*2*pi)";
    processor.getWaveTables().loadWaveTable (1, expressionName (formula));
    const int target = parameterToModulationTarget (params::filter::cutoff);
    {
        const RankedLock::ScopedLockType voices (processor.getVoiceSetLock());
        for (auto* voice : processor.getAllVoices())
        {
            voice->getModulationList().addModulationUnannounced (target, modulation::lfo2, 0.5f);
            voice->getSlot (2).getClassicOscillator().shape = ClassicOscillator::square;
        }
    }
    auto& handler = processor.getParameterHandler();
    ASSERT_TRUE (handler.addSlotAuxModulation (target, modulation::lfo2, 0));
    handler.setSlotAuxAmount ({ target, modulation::lfo2 }, 0, 1.0f);
    handler.setParameter (params::aux::index (0), 0.3);

    for (const double unison : { 0.02, 0.04 }) // three voices, then five
    {
        handler.setParameter (params::voice::unison, unison);
        for (auto* master : processor.getMasterVoices())
            for (const auto& sub : master->getSubVoices())
            {
                EXPECT_EQ (sub->getOscillatorWaveTableName (1), expressionName (formula));
                EXPECT_EQ (sub->getSlot (2).getClassicOscillator().shape.load(), (int) ClassicOscillator::square);
                const RankedLock::ScopedLockType sl (master->getLock());
                EXPECT_TRUE (sub->getModulationList().sumsLike (target, master->getModulationList()));
                EXPECT_EQ (sub->getModulationList().getStoredRoutes().size(), master->getModulationList().getStoredRoutes().size());
            }
    }
    EXPECT_EQ (processor.getAllVoices().size(), 160u);
}

TEST_F (ProcessorVoices, UnisonRaisedOnTheAudioThreadPlaysOnceTheWorkerBuiltItsVoices)
{
    // Host automation on the audio thread builds nothing there: the next blocks play the
    // voices built so far, and the table worker builds the rest at the block's request.
    {
        const realtime::Scope audioThread;
        processor.getParameterHandler().setParameter (params::voice::unison, 0.01); // two voices
    }
    auto* master = processor.getMasterVoices()[0];
    EXPECT_TRUE (master->getSubVoices().empty());
    process (noteOn (60));
    EXPECT_TRUE (testwait::waitUntil ([&] { return master->getSubVoices().size() == 1; }));
    const auto out = process ({});
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_NE (out.getSample (0, 100), out.getSample (1, 100));
}

TEST_F (ProcessorVoices, WaveTablesLoadIntoEveryVoice)
{
    const std::string formula = "sin(w*2*pi)";
    processor.getWaveTables().loadWaveTable (1, expressionName (formula));
    for (auto* voice : processor.getAllVoices())
        ASSERT_EQ (voice->getOscillatorWaveTableName (1), expressionName (formula));
    EXPECT_TRUE (processor.getWaveTables().isExpressionWaveTable (1));
    EXPECT_FALSE (processor.getWaveTables().isExpressionWaveTable (3));
    EXPECT_EQ (processor.getWaveTables().getWaveTableExpression (1), juce::String (formula));
    EXPECT_EQ (processor.getWaveTables().getLastExpression (1), formula);
    EXPECT_EQ (processor.getWaveTables().getRememberedWaveTablePath (1), expressionName (formula));

    // Nothing for an empty name; a converter's table is played but not remembered.
    processor.getWaveTables().loadWaveTable (1, "");
    processor.getWaveTables().loadWaveTable (1, morvel::splineToWavePrefix + "1");
    EXPECT_EQ (processor.getWaveTables().getRememberedWaveTablePath (1), expressionName (formula));

    // Choosing the wave-table type again brings the remembered table back.
    for (auto* voice : processor.getAllVoices())
        voice->getSlot (1).getWaveTableOscillator().setWaveTable (expressionName ("saw(w)"));
    processor.getWaveTables().setOscillatorType (1, 2);
    EXPECT_EQ (processor.getParameterHandler().getStoredValue (121), (double) 0.02f);
    for (auto* voice : processor.getAllVoices())
        ASSERT_EQ (voice->getOscillatorWaveTableName (1), expressionName (formula));
}

TEST_F (ProcessorVoices, LfosInUseFollowTheFirstVoicesRoutesAndRenderTheirTables)
{
    for (bool used : processor.getSplines().getUsedLfos())
        EXPECT_FALSE (used);
    processor.getFirstVoice()->getModulationList().addModulation (0, 1, 0.5f);
    processor.getEventAggregator()->postEvent (EventIds::modulationRoutingChanged, 0);
    const auto used = processor.getSplines().getUsedLfos();
    EXPECT_EQ (used, (std::array<bool, 5> { false, true, false, false, false }));
    EXPECT_EQ (processor.getSplines().getSplineEnvelope (1)->getTableLength(), 0);
    // In real time the table is rendered off the audio thread and played from a later block.
    EXPECT_TRUE (testwait::waitUntil ([&]
    {
        process ({});
        return processor.getSplines().getSplineEnvelope (1)->getTableLength() == SplineEnvelope::lfoTableLength;
    }));
    EXPECT_EQ (processor.getSplines().getSplineEnvelope (0)->getTableLength(), 0);

    // Offline, the block that first uses an LFO plays its table.
    processor.setNonRealtime (true);
    processor.getFirstVoice()->getModulationList().addModulation (0, 3, 0.5f);
    processor.getEventAggregator()->postEvent (EventIds::modulationRoutingChanged, 0);
    EXPECT_EQ (processor.getSplines().getSplineEnvelope (3)->getTableLength(), 0);
    process ({});
    EXPECT_EQ (processor.getSplines().getSplineEnvelope (3)->getTableLength(), SplineEnvelope::lfoTableLength);
}

TEST_F (ProcessorVoices, AnOfflineBlockWaitsForTheSubVoicesThatAnotherThreadKeepsItFromBuilding)
{
    // Another thread holds the voice set while the unison count rises, so no build gets
    // through; offline, the next block waits for it and plays its notes in full unison.
    processor.setNonRealtime (true);
    std::promise<void> holding, blockStarts;
    std::thread holder ([&]
    {
        const RankedLock::ScopedLockType voices (processor.getVoiceSetLock());
        holding.set_value();
        // Held until the block starts, however late the test thread gets there, and a moment
        // into it, so that the block finds it held.
        blockStarts.get_future().wait();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    });
    holding.get_future().wait();
    processor.getParameterHandler().setParameter (params::voice::unison, 0.04); // five voices
    EXPECT_TRUE (processor.getFirstVoice()->getSubVoices().empty());
    blockStarts.set_value();
    process (noteOn (60));
    EXPECT_EQ (processor.getFirstVoice()->getSubVoices().size(), 4u);
    holder.join();
}

TEST_F (ProcessorVoices, NotesSoundThroughTheFrameInStereoAndMono)
{
    const auto stereo = process (noteOn (69), 2, 4096);
    EXPECT_GT (stereo.getMagnitude (0, 0, 4096), 0.01f);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (stereo.getSample (0, i), stereo.getSample (1, i));
    const auto mono = process (noteOn (72), 1, 4096);
    EXPECT_GT (mono.getMagnitude (0, 0, 4096), 0.01f);
}

TEST_F (ProcessorVoices, HostTempoMovesTheTempoDivisions)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (90.0);
            info.setPpqPosition (0.0);
            return info;
        }
    } head;
    processor.setPlayHead (&head);
    process ({});
    processor.setPlayHead (nullptr);
    const auto& division = TempoDivisionTable::getInstance().getDivisions().front();
    EXPECT_NEAR (division.getRateHz(), 90.0 / 60.0 / division.getCycleBeats(), 1.0e-9);
    HostTiming::hostTempo = 120.0;
}

TEST_F (ProcessorVoices, SplineOscillatorsPlayTheirConvertedShape)
{
    processor.getWaveTables().setOscillatorType (0, 1);
    process (noteOn (60));
    const auto splineName = morvel::splineToWavePrefix + "0";
    testwait::waitUntil ([&] {
        if (processor.getFirstVoice()->getOscillatorWaveTableName (0) == splineName)
            return true;
        process ({});
        return false;
    }, std::chrono::milliseconds (10));
    EXPECT_EQ (processor.getFirstVoice()->getOscillatorWaveTableName (0), splineName);
    EXPECT_GT (processor.getSplines().getSplineToWaveConverter (0)->getJobCount(), 0);
}

namespace
{
// Whether the page holding p is resident in memory.
bool isResident (const float* p)
{
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    unsigned char flag = 0;
    return mincore (reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (p) / page * page), 1, &flag) == 0 && (flag & 1) != 0;
}
} // namespace

TEST_F (ProcessorVoices, VoicesTakeMemoryOnlyAsNotesComeNearThem)
{
    // A prepared instance keeps the blocks of the voices a first chord may take; a chord that
    // comes near the end of them has the table worker keep the next ones, while voices no
    // note has come near stay unwritten.
    const auto& masters = processor.getMasterVoices();
    const auto blockOf = [&] (int voice) { return masters[(size_t) voice]->getSlot (0).getOutput(); };
    EXPECT_TRUE (isResident (blockOf (0)));
    EXPECT_TRUE (isResident (blockOf (7)));
    EXPECT_FALSE (isResident (blockOf (8)));
    EXPECT_FALSE (isResident (blockOf (31)));
    // The LFOs' (and envelopes') blocks lie with the voice's.
    const auto lfoBlockOf = [&] (int voice) { return masters[(size_t) voice]->getSplineEnvelopeWrapper()->getOutputBlock (4); };
    EXPECT_TRUE (isResident (lfoBlockOf (7)));
    EXPECT_FALSE (isResident (lfoBlockOf (31)));

    juce::MidiBuffer chord;
    for (int k = 0; k < 6; ++k)
        chord.addEvent (juce::MidiMessage::noteOn (1, 48 + k, (juce::uint8) 100), 0);
    process (chord);
    EXPECT_TRUE (testwait::waitUntil ([&] { return isResident (blockOf (13)); }));
    EXPECT_FALSE (isResident (blockOf (14)));
    EXPECT_FALSE (isResident (blockOf (31)));

    // The default sound plays its first slot only: the others' rows stay unwritten, in the
    // voices that played too.
    for (int voice : { 0, 5, 13 })
        for (int slot : { 1, 2 })
            EXPECT_FALSE (isResident (masters[(size_t) voice]->getSlot (slot).getOutput())) << voice << " " << slot;

    // A chord beyond them still sounds in full: its voices' pages fault in as they render.
    juce::MidiBuffer more;
    for (int k = 0; k < 20; ++k)
        more.addEvent (juce::MidiMessage::noteOn (1, 60 + k, (juce::uint8) 100), 0);
    process (more);
    const auto out = process ({});
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_TRUE (masters[25]->isVoiceActive());
}

TEST_F (ProcessorVoices, SlotsTakeMemoryOnlyOnceTheyAreInUse)
{
    const auto& masters = processor.getMasterVoices();
    const auto rowsOf = [&] (int voice, int slot)
    {
        const float* out = masters[(size_t) voice]->getSlot (slot).getOutput();
        // The slot's last row: its pending steps.
        return std::vector<const float*> { out, out + (OscillatorSlot::bufferRows - 1) * OscillatorSlot::maxBlockSize };
    };
    const auto resident = [&] (int voice, int slot)
    {
        const auto rows = rowsOf (voice, slot);
        return std::all_of (rows.begin(), rows.end(), [] (const float* p) { return isResident (p); });
    };
    ASSERT_TRUE (resident (0, 0));
    ASSERT_FALSE (isResident (rowsOf (0, 2)[0]));

    // A volume raised from the editor or a host thread: the worker finds the slot's rows in,
    // in the voices a chord may reach, before a note plays it.
    processor.getParameterHandler().setParameter (params::oscillator::index (2, params::oscillator::volume), 0.5);
    EXPECT_TRUE (testwait::waitUntil ([&] { return resident (0, 2) && resident (7, 2); }));
    EXPECT_FALSE (isResident (rowsOf (8, 2)[0]));
    EXPECT_FALSE (isResident (rowsOf (0, 1)[0]));

    // A slot that renders at volume 0, as a route's source: it faults its own rows in, and
    // its first block asks for them in the other voices.
    const std::vector<ModulationList::StoredRoute> routes { { 51, modulation::oscillator2, 0.5f, {}, {} } };
    for (auto* master : masters)
        master->getModulationList().replaceRoutes (routes);
    ASSERT_FALSE (isResident (rowsOf (7, 1)[0]));
    process (noteOn (60));
    EXPECT_TRUE (masters[0]->getSlot (1).active);
    EXPECT_TRUE (testwait::waitUntil ([&] { return resident (8, 1); }));
    EXPECT_FALSE (isResident (rowsOf (9, 1)[0]));
}

TEST_F (ProcessorVoices, SubVoicesTakeMemoryOnlyOnceUnisonAsksForThem)
{
    // A master's blocks are resident from the start; a sub-voice's only once the unison
    // count includes it, and then before any chord plays.
    auto* master = processor.getMasterVoices()[3];
    EXPECT_TRUE (master->getSubVoices().empty());
    EXPECT_TRUE (isResident (master->getSlot (0).getOutput()));

    processor.getParameterHandler().setParameter (params::voice::unison, 0.02); // three voices
    ASSERT_EQ (master->getSubVoices().size(), 2u);
    const auto blockOf = [&] (int sub) { return master->getSubVoices()[(size_t) sub]->getSlot (0).getOutput(); };
    // The pending steps of a slot lie in its rows too.
    const auto stepsOf = [&] (int sub) { return blockOf (sub) + OscillatorSlot::blockRows * OscillatorSlot::maxBlockSize; };
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_TRUE (isResident (blockOf (k))) << k;
        EXPECT_TRUE (isResident (stepsOf (k))) << k;
    }
    // Where the third one's rows would lie stays unwritten.
    EXPECT_FALSE (isResident (blockOf (1) + (blockOf (1) - blockOf (0))));
    EXPECT_TRUE (std::all_of (blockOf (1), blockOf (1) + 256, [] (float v) { return v == 0.0f; }));

    // A chord then sounds on both sides, as a unison chord does.
    process (noteOn (60));
    const auto out = process ({});
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_NE (out.getSample (0, 100), out.getSample (1, 100));
}
