/*
 * Checks how MorvelAudioProcessor behaves toward its host: when blocks are skipped and left
 * silent, which channel counts are processed, how play-head tempo and position reach the host
 * timing, how sample rates and block sizes from prepareToPlay are accepted or kept, how parameter
 * writes through every entry are clamped, how effect flags rise and clear, and what the host can
 * ask of it. EventCounter counts one event id on a processor's aggregator, TestPlayHead supplies a
 * movable ppq and bpm, and renderNote strikes a note and checks the output. ProcessorFrame
 * prepares a fresh processor at 48 kHz with 512-sample blocks before each test. Tests that change
 * the process-wide HostTiming::hostTempo set it back to 120 at the end, so later tests start from
 * that value.
 */
#include "plugin/DescribingProcessor.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/HostTiming.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

namespace
{
// Subscribes to one event id in the constructor and counts each onEvent; stopListening in the
// destructor ends its subscription along with the object.
struct EventCounter : EventListener
{
    EventCounter (std::shared_ptr<EventAggregator> agg, int id) : EventListener (agg) { aggregator->subscribe (id, this); }
    ~EventCounter() override { stopListening(); }
    void onEvent (int, int) override { ++count; }
    int count = 0;
};

// A play head whose position the test moves.
struct TestPlayHead : juce::AudioPlayHead
{
    // Reports only ppq and bpm; every other field of the position is left unset.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        return info;
    }
    double ppq = 0.0;
    double bpm = 120.0;
};

// Silent means every channel's peak is exactly zero; any leftover input or any sound fails.
bool isSilent (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        if (b.getMagnitude (c, 0, b.getNumSamples()) != 0.0f)
            return false;
    return true;
}

// Filled with 0.5 rather than zeros, so a silent result shows the processor cleared the buffer
// instead of leaving the input in it.
juce::AudioBuffer<float> filledBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, samples);
    return b;
}

// finite turns false at the first NaN or infinity; audible turns true at any finite sample that is
// not zero.
struct Rendered
{
    bool finite = true;
    bool audible = false;
};

// Blocks of 256 samples, the first striking a note.
Rendered renderNote (MorvelAudioProcessor& p, int note, int blocks)
{
    Rendered result;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = buffer.getSample (c, i);
                result.finite = result.finite && std::isfinite (x);
                result.audible = result.audible || (std::isfinite (x) && x != 0.0f);
            }
    }
    return result;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

class ProcessorFrame : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }
    MorvelAudioProcessor processor;
};

TEST_F (ProcessorFrame, SkippedBlocksAreSilent)
{
    juce::MidiBuffer midi;
    {
        // A state save or restore on another thread holds the state lock.
        std::atomic<bool> locked { false }, release { false };
        // The holder takes the state lock and keeps it until release is set; the main thread waits
        // for locked, so processBlock runs while the lock is held elsewhere.
        std::thread holder ([&]
        {
            const RankedLock::ScopedLockType sl (processor.getStateLock());
            locked = true;
            while (! release)
                juce::Thread::sleep (1);
        });
        while (! locked)
            juce::Thread::sleep (1);
        auto buffer = filledBuffer (2, 256);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (isSilent (buffer));
        // Released only after the check, so the lock was held for the whole processBlock call.
        release = true;
        holder.join();
    }
    {
        auto buffer = filledBuffer (3, 256);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (isSilent (buffer));
    }
    // At both rates the 0.5-filled input must not reach the output.
    for (const double rate : { 39999.0, 40000.0 })
    {
        processor.prepareToPlay (rate, 512);
        auto buffer = filledBuffer (2, 256);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (isSilent (buffer)) << rate;
    }
}

// A jump back is counted only for blocks that are processed: the 3-channel block at ppq 0 after
// ppq 16 posts nothing, the mono block at ppq 0 posts the single jump, and the stereo block that
// follows at the same position posts none.
TEST_F (ProcessorFrame, MonoIsProcessedAndTooManyChannelsAreNot)
{
    TestPlayHead head;
    processor.setPlayHead (&head);
    EventCounter jumps (processor.getEventAggregator(), EventIds::playPositionJumpedBack);
    juce::MidiBuffer midi;

    const auto runAt = [&] (double ppq, int channels)
    {
        head.ppq = ppq;
        auto buffer = filledBuffer (channels, 128);
        processor.processBlock (buffer, midi);
        return buffer;
    };
    runAt (16.0, 2);
    runAt (0.0, 3);
    EXPECT_EQ (jumps.count, 0);
    const auto mono = runAt (0.0, 1);
    EXPECT_EQ (jumps.count, 1);
    EXPECT_TRUE (isSilent (mono));
    runAt (0.0, 2);
    EXPECT_EQ (jumps.count, 1);
    // Detached before head goes out of scope.
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorFrame, HostTimingFollowsThePlayHeadAndKeepsValuesItDoesNotReport)
{
    TestPlayHead head;
    head.bpm = 90.0;
    head.ppq = 3.0;
    processor.setPlayHead (&head);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 64);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (HostTiming::hostTempo.load(), 90.0);
    EXPECT_EQ (HostTiming::lastPlayPosition.load(), 3.0);

    // Returns an empty optional, so neither tempo nor position is reported, and the values from
    // the previous block must survive.
    struct SilentHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return {}; }
    } silent;
    processor.setPlayHead (&silent);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (HostTiming::hostTempo.load(), 90.0);
    EXPECT_EQ (HostTiming::lastPlayPosition.load(), 3.0);
    processor.setPlayHead (nullptr);
    // Puts the process-wide tempo back to its starting value for later tests.
    HostTiming::hostTempo = 120.0;
}

// Two instances in one process, one of them far into its song: each keeps its own tempo and
// position, and neither reads the other's position as a jump back.
TEST (ProcessorInstances, EachKeepsItsOwnHostTiming)
{
    // Blocks 0 to 7 end the first head at ppq 64 + 7 = 71 and the second at 0.5 × 7 = 3.5; both
    // positions only move forward, so neither instance may post a jump back.
    MorvelAudioProcessor first, second;
    TestPlayHead firstHead, secondHead;
    firstHead.bpm = 90.0;
    secondHead.bpm = 140.0;
    EventCounter firstJumps (first.getEventAggregator(), EventIds::playPositionJumpedBack);
    EventCounter secondJumps (second.getEventAggregator(), EventIds::playPositionJumpedBack);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 64);
    for (auto* p : { &first, &second })
        p->prepareToPlay (48000.0, 64);
    first.setPlayHead (&firstHead);
    second.setPlayHead (&secondHead);
    for (int block = 0; block < 8; ++block)
    {
        firstHead.ppq = 64.0 + block;
        secondHead.ppq = 0.5 * block;
        first.processBlock (buffer, midi);
        second.processBlock (buffer, midi);
    }
    EXPECT_EQ (firstJumps.count, 0);
    EXPECT_EQ (secondJumps.count, 0);
    ASSERT_NE (first.getHostTiming(), nullptr);
    ASSERT_NE (second.getHostTiming(), nullptr);
    EXPECT_EQ (first.getHostTiming()->tempo.load(), 90.0);
    EXPECT_EQ (second.getHostTiming()->tempo.load(), 140.0);
    EXPECT_EQ (first.getHostTiming()->lastPlayPosition.load(), 71.0);
    EXPECT_EQ (second.getHostTiming()->lastPlayPosition.load(), 3.5);
    first.setPlayHead (nullptr);
    second.setPlayHead (nullptr);
    HostTiming::hostTempo = 120.0;
}

TEST (ProcessorInstances, OneFirstPreparedAfterAnotherMovedTheRateSetsItsChorusForTheNewRate)
{
    // Both built while the process ran at 44.1 kHz; preparing the first moves it to 48 kHz
    // before the second is prepared (a host loading a session prepares its instances in turn).
    HostTiming::processWide.sampleRate = 44100.0f;
    HostTiming::processWide.previousSampleRate = 44100.0;
    MorvelAudioProcessor first, second;
    first.prepareToPlay (48000.0, 256);
    second.prepareToPlay (48000.0, 256);
    // Built and prepared after the move to 48 kHz, so its chorus response serves as the reference.
    MorvelAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 256);

    // The chorus alone on an impulse: what each instance's chorus is set to.
    const auto chorusResponse = [] (MorvelAudioProcessor& p)
    {
        for (const auto& [index, value] : { std::pair { 395, 0.0f }, { 379, 0.0f }, { 389, 0.0f }, { 403, 0.0f },
                                            { 397, 0.5f }, { 398, 0.5f } })
            p.setParameter (index, value);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 256);
        // One block lets the parameter writes take effect before the effects chain is run directly
        // on the impulse.
        p.processBlock (block, midi);
        juce::AudioBuffer<float> impulse (2, 4800);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        // processEffects is called on the chain alone, so only the effects shape the impulse and
        // the comparison below can be sample-exact.
        p.getEffects().processEffects (impulse.getArrayOfWritePointers(), impulse.getNumSamples());
        return impulse;
    };
    const auto expected = chorusResponse (fresh);
    const auto heard = chorusResponse (second);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (heard.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST_F (ProcessorFrame, TheEchoFollowsAHostTempoChangeWithoutAKnobMoving)
{
    // Everything but the echo passes the signal unchanged; the echo repeats it after
    // time × 2 beats with mix × feedback.
    for (const auto& [index, value] : { std::pair { 395, 0.0f }, { 397, 0.0f }, { 379, 0.0f }, { 403, 0.0f },
                                        { 389, 0.5f }, { 385, 0.5f }, { 386, 0.25f }, { 387, 0.0f },
                                        { 388, 0.5f }, { 390, 0.0f }, { 391, 0.0f } })
        processor.setParameter (index, value);

    TestPlayHead head;
    processor.setPlayHead (&head);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 256);
    // The first block runs at the play head's 120 bpm, the second at 60 bpm, with no parameter
    // written in between.
    processor.processBlock (block, midi);
    head.bpm = 60.0;
    processor.processBlock (block, midi);

    juce::AudioBuffer<float> impulse (2, 30000);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    processor.getEffects().processEffects (impulse.getArrayOfWritePointers(), impulse.getNumSamples());
    // The search starts at sample 1 to skip the impulse itself; 0.01 separates the echo from
    // silence.
    int firstEcho = -1;
    for (int i = 1; i < impulse.getNumSamples() && firstEcho < 0; ++i)
        if (std::abs (impulse.getSample (0, i)) > 0.01f)
            firstEcho = i;
    // At 60 bpm a beat is 48000 samples, and time 0.25 × 2 gives half a beat, so 24000; the level
    // is mix 0.5 × feedback 0.5 = 0.25.
    EXPECT_EQ (firstEcho, 24000) << "half a beat at 60 bpm and 48 kHz";
    EXPECT_NEAR (impulse.getSample (0, 24000), 0.25f, 1.0e-6f);

    processor.setPlayHead (nullptr);
    HostTiming::hostTempo = 120.0;
}

// A 200000-sample block with a note at sample 150000 must be rendered in pieces, with the note
// landing in a later piece; every sample must come out finite.
TEST_F (ProcessorFrame, HugeHostBlocksAreRenderedInPieces)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 150000);
    juce::AudioBuffer<float> buffer (2, 200000);
    processor.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
}

// Only an actual change posts: 48000 to 44100 posts once, the same rate again posts nothing, and a
// rate of 0 is refused while its block size of 128 is still taken.
TEST_F (ProcessorFrame, SampleRateChangesPostOnce)
{
    EventCounter changes (processor.getEventAggregator(), EventIds::sampleRateChanged);
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (changes.count, 1);
    processor.prepareToPlay (44100.0, 256);
    EXPECT_EQ (changes.count, 1);
    processor.prepareToPlay (0.0, 128);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (HostTiming::hostBlockSize.load(), 128);
    EXPECT_EQ (HostTiming::hostSampleRate.load(), 44100.0f);
}

// Non-finite, zero, negative and absurdly large rates keep 48000 and post nothing; 39999 is stored
// and posted, yet its blocks are skipped, so the note is inaudible.
TEST_F (ProcessorFrame, PrepareToPlayKeepsTheLastGoodRate)
{
    struct Case
    {
        double rate;
        float stored;
        bool renders; // else the audio callback skips blocks: rate below 40 kHz
    };
    const Case cases[] = {
        { infinity, 48000.0f, true },  { -infinity, 48000.0f, true }, { notANumber, 48000.0f, true },
        { 0.0, 48000.0f, true },       { -44100.0, 48000.0f, true },  { 1.0e12, 48000.0f, true },
        { 39999.0, 39999.0f, false },  { 44100.0, 44100.0f, true },   { 192000.0, 192000.0f, true },
    };
    int note = 40;
    for (const auto& c : cases)
    {
        // Each case starts from 48000 with a new counter made after that reset, so the counter
        // sees only the case's own prepareToPlay.
        processor.prepareToPlay (48000.0, 256);
        EventCounter changes (processor.getEventAggregator(), EventIds::sampleRateChanged);
        processor.prepareToPlay (c.rate, 256);
        EXPECT_EQ (HostTiming::hostSampleRate.load(), c.stored) << c.rate;
        EXPECT_EQ (changes.count, c.stored != 48000.0f ? 1 : 0) << c.rate;
        const auto rendered = renderNote (processor, note++, 16);
        EXPECT_TRUE (rendered.finite) << c.rate;
        EXPECT_EQ (rendered.audible, c.renders) << c.rate;
    }

    // A block size the host cannot mean keeps the last good one; a huge one is held to the
    // longest piece the frame renders at once.
    processor.prepareToPlay (48000.0, 512);
    // Zero and negative sizes keep 512, while INT_MAX is held to maxHostSamplesPerPiece; a note
    // still renders finite at that size.
    for (const int size : { 0, -1, std::numeric_limits<int>::min() })
    {
        processor.prepareToPlay (48000.0, size);
        EXPECT_EQ (HostTiming::hostBlockSize.load(), 512) << size;
    }
    processor.prepareToPlay (48000.0, std::numeric_limits<int>::max());
    EXPECT_EQ (HostTiming::hostBlockSize.load(), MorvelAudioProcessor::maxHostSamplesPerPiece);
    EXPECT_TRUE (renderNote (processor, note, 4).finite);
}

TEST_F (ProcessorFrame, EveryEntryClampsWhatItWritesAndTheRenderStaysFinite)
{
    auto& handler = processor.getParameterHandler();
    // A routing and a slot scaling are set up first, so the two amount entries have a modulation
    // to write to.
    ASSERT_TRUE (handler.addAuxParameterModulation (0, 1));
    ASSERT_TRUE (handler.addSlotAuxModulation (51, 0, 0));
    const ParameterHandler::SlotKey slot { 51, 0 };
    const auto allParameters = [] (auto&& write)
    {
        for (int i = 0; i < ParameterHandler::numParameters; ++i)
            write (i);
    };

    struct Entry
    {
        const char* name;
        std::function<void (double)> write;
        std::function<double()> read;
        bool isAmount; // amounts are not normalised: only what is not finite becomes 0
    };
    const Entry entries[] = {
        { "processor", [&] (double v) { allParameters ([&] (int i) { processor.setParameter (i, (float) v); }); },
          [&] { return (double) processor.getParameter (200); }, false },
        { "host parameter", [&] (double v) { allParameters ([&] (int i) { processor.getParameters()[i]->setValue ((float) v); }); },
          [&] { return (double) processor.getParameter (1); }, false },
        { "handler", [&] (double v) { allParameters ([&] (int i) { handler.setParameter (i, v); }); },
          [&] { return handler.getNewestValue (385); }, false },
        { "aux value", [&] (double v) { handler.setAuxValue (2, v); }, [&] { return handler.getAuxValue (2); }, false },
        { "mod wheel", [&] (double v) { handler.setModWheel ((float) v); }, [&] { return handler.getAuxValue (4); }, false },
        { "aux routing amount", [&] (double v) { handler.setAuxParameterModulationAmount (0, 1, (float) v); },
          [&] { return (double) handler.getAuxParameterModulationAmount (0, 1); }, true },
        { "aux scaling amount", [&] (double v) { handler.setSlotAuxAmount (slot, 0, (float) v); },
          [&] { return (double) handler.getSlotAuxAmount (slot, 0); }, true },
    };
    struct Value
    {
        double written, normalised, amount;
    };
    // Each row gives the written value, what a normalised entry must read back and what an amount
    // must read back: -0.5 reads 0 or stays -0.5, and 1e30 as an amount reads as the float 1e30f
    // because it is stored in a float.
    const Value values[] = {
        { notANumber, 0.0, 0.0 }, { infinity, 1.0, 0.0 }, { -infinity, 0.0, 0.0 }, { 1.0e30, 1.0, (double) 1.0e30f },
        { -1.0e30, 0.0, (double) -1.0e30f }, { 2.0, 1.0, 2.0 }, { -0.5, 0.0, -0.5 },
    };

    int note = 30;
    for (const auto& v : values)
        for (const auto& entry : entries)
        {
            entry.write (v.written);
            EXPECT_EQ (entry.read(), entry.isAmount ? v.amount : v.normalised) << entry.name << " given " << v.written;
            // The modulo keeps the note numbers within the MIDI range of 0 to 127.
            EXPECT_TRUE (renderNote (processor, note++ % 100, 2).finite) << entry.name << " given " << v.written;
        }
    // Whatever was written, every stored parameter value must end up between 0 and 1.
    for (int i = 0; i < ParameterHandler::numParameters; ++i)
        ASSERT_TRUE (handler.getStoredValue (i) >= 0.0 && handler.getStoredValue (i) <= 1.0) << i;
}

TEST_F (ProcessorFrame, ResetToDefaultStateRecoversFromHostileWrites)
{
    for (const double v : { notANumber, infinity, -infinity })
    {
        for (int i = 0; i < ParameterHandler::numParameters; ++i)
            processor.setParameter (i, (float) v);
        renderNote (processor, 60, 4);
    }
    // After NaN and infinite writes to every parameter, each with a note rendered, the reset must
    // match a fresh instance value for value and still sound.
    processor.resetToDefaultState();

    MorvelAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 512);
    for (int i = 0; i < ParameterHandler::numParameters; ++i)
        EXPECT_EQ (processor.getParameter (i), fresh.getParameter (i)) << i;
    const auto rendered = renderNote (processor, 64, 16);
    EXPECT_TRUE (rendered.finite);
    EXPECT_TRUE (rendered.audible);
}

TEST_F (ProcessorFrame, PeakLevelsHoldUntilRead)
{
    float left = -1, right = -1;
    // The first read must report false and the second true, with both levels at zero because
    // nothing has played.
    EXPECT_FALSE (processor.getOutputStage().getPeakLevels (left, right));
    EXPECT_TRUE (processor.getOutputStage().getPeakLevels (left, right));
    EXPECT_EQ (left, 0.0f);
    EXPECT_EQ (right, 0.0f);
}

TEST_F (ProcessorFrame, ChunkHelpersCutAt256Samples)
{
    std::vector<float> left (600), right (600);
    std::vector<int> sizes;
    // 600 samples are cut into 256, 256 and 88, and 512 into two whole chunks of 256.
    EffectsChain::processStereoInChunks (left.data(), right.data(), 600, [&] (float*, float*, int n) { sizes.push_back (n); });
    EXPECT_EQ (sizes, (std::vector<int> { 256, 256, 88 }));
    sizes.clear();
    EffectsChain::processMonoInChunks (left.data(), 512, [&] (float*, int n) { sizes.push_back (n); });
    EXPECT_EQ (sizes, (std::vector<int> { 256, 256 }));
    // An empty std::function throws when called, which shows the callback is invoked even for a
    // 10-sample input.
    EXPECT_THROW (EffectsChain::processMonoInChunks (left.data(), 10, {}), std::bad_function_call);
}

TEST_F (ProcessorFrame, DisplayCallbacksRunAtMostEvery33Ms)
{
    int calls = 0;
    // Two callbacks are registered, yet within 33 ms the two calls together may raise the count by
    // only one.
    processor.setDisplayCallback ([&] { ++calls; }, 1);
    processor.setDisplayCallback ([&] { ++calls; }, 3);
    const auto start = juce::Time::currentTimeMillis();
    processor.callDisplayCallbacks();
    processor.callDisplayCallbacks();
    // A loaded machine may stall between the two calls for longer than the interval.
    if (juce::Time::currentTimeMillis() - start <= 33)
        EXPECT_EQ (calls, 1);
    else
        EXPECT_GE (calls, 1);
    // After a 40 ms pause, past the interval, one more call must add exactly one.
    calls = 1;
    juce::Thread::sleep (40);
    processor.callDisplayCallbacks();
    EXPECT_EQ (calls, 2);
    processor.setDisplayCallback ({}, 1);
}

TEST_F (ProcessorFrame, HostOperations)
{
    // Index 423 is one past the 423 published parameters and reads 0.
    EXPECT_EQ (processor.getParameter (423), 0.0f);
    EXPECT_LE (processor.getParameterText (1, 3).length(), 3);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_EQ (processor.getName(), "Morvel");
    EXPECT_EQ (processor.getParameters().size(), 423);

    using Set = juce::AudioChannelSet;
    const auto layoutWith = [] (Set output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };
    // Mono and stereo outputs are accepted and 5.1 is refused, which matches the processing test
    // above that skips 3-channel blocks.
    EXPECT_TRUE (processor.isBusesLayoutSupported (layoutWith (Set::mono())));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layoutWith (Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layoutWith (Set::create5point1())));

    processor.setParameter (1, 0.25f);
    EXPECT_FLOAT_EQ (processor.getParameter (1), 0.25f);
    EXPECT_FLOAT_EQ (processor.getParameters()[1]->getValue(), 0.25f);
}

TEST_F (ProcessorFrame, AHugeAnnouncedBlockTakesNoMoreRampMemoryThanAPiece)
{
    // Blocks are rendered in pieces, so the rows never need to be longer than one piece.
    processor.prepareToPlay (48000.0, 1 << 20);
    // 4 × 96000 = 384000, and the next power of two is 524288, that is 1 << 19.
    const int pieceRows = 1 << 19; // the power of two above 4 x 96,000
    EXPECT_LE (processor.getParameterHandler().getRampCapacity (1), pieceRows);
    auto buffer = filledBuffer (2, 2048);
    juce::MidiBuffer midi;
    // Rendering a real block must not grow the rows beyond one piece either.
    processor.processBlock (buffer, midi);
    EXPECT_LE (processor.getParameterHandler().getRampCapacity (1), pieceRows);
}

TEST_F (ProcessorFrame, HostValuesStayInTheNormalisedRange)
{
    // Parameter 1 (cutoff) is ramped and 375 (reverb size) is read raw by the reverb.
    auto* cutoff = processor.getParameters()[1];
    auto* reverbSize = processor.getParameters()[375];
    // NaN and values below 0 store 0, values above 1 and infinity store 1, and 0.25 stays 0.25;
    // text follows the same rule, so "3" reads back as 1.
    const struct { float sent, stored; } cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { -0.5f, 0.0f }, { 7.0f, 1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f }, { 0.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        cutoff->setValue (c.sent);
        reverbSize->setValue (c.sent);
        EXPECT_EQ (processor.getParameter (1), c.stored) << c.sent;
        EXPECT_EQ (processor.getParameterHandler().getStoredValue (375), (double) c.stored) << c.sent;
    }
    EXPECT_EQ (cutoff->getValueForText ("nan"), 0.0f);
    EXPECT_EQ (cutoff->getValueForText ("0.5"), 0.5f);
    EXPECT_EQ (cutoff->getValueForText ("3"), 1.0f);
}

TEST_F (ProcessorFrame, EffectParameterWritesRaiseTheirEffectsFlagForTheNextBlock)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 64);
    struct Case { int parameter; EffectsChain::EffectFlag flag; };
    const Case cases[] = {
        { 375, EffectsChain::reverbFlag }, { 378, EffectsChain::reverbFlag },
        { 385, EffectsChain::echoFlag }, { 391, EffectsChain::echoFlag },
        { 397, EffectsChain::chorusFlag }, { 398, EffectsChain::chorusFlag },
        { 399, EffectsChain::compressorFlag }, { 403, EffectsChain::compressorFlag },
    };
    for (const auto& c : cases)
    {
        // A block first clears any flag left by the previous case, and the check that follows
        // confirms that none is still set.
        processor.processBlock (buffer, midi);
        for (int f = 0; f < EffectsChain::numEffectFlags; ++f)
            ASSERT_FALSE (processor.getEffects().hasChanged ((EffectsChain::EffectFlag) f));
        // As a host automates it: through the published parameter object.
        processor.getParameters()[c.parameter]->setValue (0.3f);
        for (int f = 0; f < EffectsChain::numEffectFlags; ++f)
            EXPECT_EQ (processor.getEffects().hasChanged ((EffectsChain::EffectFlag) f), f == c.flag) << c.parameter;
        // The next block consumes the flag that the write raised.
        processor.processBlock (buffer, midi);
        EXPECT_FALSE (processor.getEffects().hasChanged (c.flag));
    }
    // A write to parameter 379 must raise no effect flag at all.
    processor.getParameters()[379]->setValue (0.3f);
    for (int f = 0; f < EffectsChain::numEffectFlags; ++f)
        EXPECT_FALSE (processor.getEffects().hasChanged ((EffectsChain::EffectFlag) f));
}

TEST (DescribingProcessor, StartsNoThread)
{
    // What the LV2 build's helper makes and asks (the bundle's test compares what it writes
    // with what a full instance writes): threads counted before and after.
    const auto threads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    const int before = threads();
    DescribingProcessor describing;
    std::unique_ptr<juce::AudioProcessorEditor> editor (describing.createEditor());
    EXPECT_EQ (threads(), before);
    EXPECT_FALSE (editor->isResizable());
}

TEST (ProcessorInstances, ParameterIdsNeverChange)
{
    // LV2 hosts store them in their sessions.
    MorvelAudioProcessor processor;
    const auto idOf = [&] (int index) { return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID; };
    // Each ID is "p" followed by the index padded to four digits.
    EXPECT_EQ (idOf (0), "p0000");
    EXPECT_EQ (idOf (1), "p0001");
    EXPECT_EQ (idOf (422), "p0422");
}
