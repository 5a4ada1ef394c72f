// The audio thread never waits for a lock that another thread holds: with each lock it used
// to take held elsewhere for a second, it renders blocks of notes, wheel moves and aux moves
// without waiting, and what those blocks posted still arrives, in order, once the lock is free.
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"
#include "services/SharedObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int blockSize = 128;
constexpr int blocks = 100;
constexpr int spareParameter = params::spare::first + 2;

class Recorder : public EventListener
{
public:
    explicit Recorder (std::shared_ptr<EventAggregator> events) : EventListener (events)
    {
        for (int id : { EventIds::parameterChanged, EventIds::pitchWheelMoved, EventIds::modWheelMoved, EventIds::playPositionJumpedBack })
            aggregator->subscribe (id, this);
    }
    ~Recorder() override { stopListening(); }
    void onEvent (int id, int value) override
    {
        const std::lock_guard<std::mutex> l (mutex);
        received.push_back ({ id, value });
    }
    std::vector<int> valuesOf (int id)
    {
        const std::lock_guard<std::mutex> l (mutex);
        std::vector<int> values;
        for (const auto& [i, v] : received)
            if (i == id)
                values.push_back (v);
        return values;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, int>> received;
};

// A transport that plays on and jumps back to the start every 25 blocks.
struct JumpingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setPpqPosition ((double) (block % 25) * 0.1);
        return info;
    }
    int block = 0;
};

struct LockCase
{
    const char* name;
    // Runs on the other thread: holds the lock until release() says so.
    std::function<void (MorvelAudioProcessor&, const std::function<void()>& waitForRelease)> hold;
};

template <typename Lock>
void holdLock (Lock& lock, const std::function<void()>& waitForRelease)
{
    const typename Lock::ScopedLockType sl (lock);
    waitForRelease();
}

const std::vector<LockCase>& lockCases()
{
    static const std::vector<LockCase> cases {
        { "event dispatch", [] (MorvelAudioProcessor&, const auto& wait) { holdLock (morvel::eventDispatchLock(), wait); } },
        { "parameter push", [] (MorvelAudioProcessor& p, const auto& wait) { holdLock (p.getParameterHandler().getPushLock(), wait); } },
        { "synthesizer", [] (MorvelAudioProcessor& p, const auto& wait) { holdLock (p.getSynthesizer().getLock(), wait); } },
        // The message thread setting a preview's callback.
        { "display callbacks", [] (MorvelAudioProcessor& p, const auto& wait) { holdLock (p.getDisplayCallbackLock(), wait); } },
        // A parameter callback that takes its time on a host thread.
        { "parameter callbacks", [] (MorvelAudioProcessor& p, const auto& wait)
          {
              const auto holder = std::this_thread::get_id();
              p.getParameterHandler().setParameterCallback ([holder, wait]
              {
                  if (std::this_thread::get_id() == holder)
                      wait();
              }, spareParameter);
              p.setParameter (spareParameter, 0.5f);
          } },
    };
    return cases;
}
} // namespace

TEST (RealtimeLocks, EveryBlockReturnsWhileAnotherThreadHoldsALockAndTheEventsArriveAfterwards)
{
    for (const auto& lockCase : lockCases())
    {
        SCOPED_TRACE (lockCase.name);
        MorvelAudioProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);
        // The mod wheel moves the cutoff, so each wheel move re-applies it (parameterChanged) and
        // pushes the aux amounts.
        processor.getParameterHandler().addAuxParameterModulation (4, params::filter::cutoff);
        Recorder recorder (processor.getEventAggregator());
        JumpingHead head;
        processor.setPlayHead (&head);

        std::atomic<bool> holding { false }, release { false }, released { false };
        std::thread other ([&]
        {
            lockCase.hold (processor, [&]
            {
                holding = true;
                // Until every block is done (on a loaded machine that can take seconds); a block
                // that waits for the lock is let go after 30 s and counted.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
                while (! release && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                released = true; // set while the lock is still held
            });
        });
        while (! holding)
            std::this_thread::yield();

        int returnedWhileHeld = 0;
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int b = 0; b < blocks; ++b)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::pitchWheel (1, b * 100), 10);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b), 20);
                midi.addEvent (juce::MidiMessage::noteOff (1, 48 + b % 24), 100);
                {
                    // Host automation of an aux controller, as a host delivers it on the audio thread.
                    const realtime::Scope audioThread;
                    processor.setParameter (params::aux::index (0), (float) b / (float) blocks);
                }
                head.block = b;
                processor.processBlock (buffer, midi);
                if (! released)
                    ++returnedWhileHeld;
            }
        });
        audio.join();
        release = true;
        other.join();

        EXPECT_EQ (returnedWhileHeld, blocks);

        // Once the lock is free, the next blocks deliver what was left.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer none;
        for (int b = 0; b < 2; ++b)
            processor.processBlock (buffer, none);
        processor.setPlayHead (nullptr);

        std::vector<int> wheel, bend;
        for (int b = 0; b < blocks; ++b)
            wheel.push_back (b), bend.push_back (b * 100);
        EXPECT_EQ (recorder.valuesOf (EventIds::modWheelMoved), wheel);
        EXPECT_EQ (recorder.valuesOf (EventIds::pitchWheelMoved), bend);
        EXPECT_EQ (recorder.valuesOf (EventIds::playPositionJumpedBack).size(), (size_t) ((blocks - 1) / 25));
        const auto changed = recorder.valuesOf (EventIds::parameterChanged);
        EXPECT_EQ (std::count (changed.begin(), changed.end(), params::aux::index (0)), blocks);
        EXPECT_GE (std::count (changed.begin(), changed.end(), params::filter::cutoff), blocks - 1);
        EXPECT_NEAR (processor.getParameterHandler().getAuxValue (4), (blocks - 1) / 127.0, 1.0e-6);
    }
}

namespace
{
// On its first call of each event, on the restoring thread, renders a block on an audio
// thread of its own and notes whether that block was left silent for the restore.
class RestoreProbe : public EventListener
{
public:
    RestoreProbe (MorvelAudioProcessor& p, std::vector<int> ids) : EventListener (p.getEventAggregator()), processor (p)
    {
        for (int id : ids)
            aggregator->subscribe (id, this);
    }
    ~RestoreProbe() override { stopListening(); }
    void onEvent (int id, int) override
    {
        if (std::this_thread::get_id() != restoringThread || seen.count (id) != 0)
            return;
        std::thread audio ([this]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const int before = processor.getSkippedBlockCount();
            processor.processBlock (buffer, midi);
            skipped = processor.getSkippedBlockCount() != before;
        });
        audio.join();
        seen[id] = skipped;
    }
    std::thread::id restoringThread = std::this_thread::get_id();
    std::map<int, bool> seen; // id: the block rendered meanwhile was skipped

private:
    MorvelAudioProcessor& processor;
    bool skipped = false;
};
} // namespace

TEST (RealtimeLocks, ARestoreAnnouncesItsChangesOnlyAfterTheAudioThreadPlaysOn)
{
    // The audio thread leaves its blocks silent while a restore holds the state: the
    // restore's announcements (the editor's whole reload) come after it let go.
    MorvelAudioProcessor source;
    source.getParameterHandler().setOscillatorType (0, OscillatorSlot::waveTableType);
    source.getWaveTables().loadExpressionWaveTable (0, "sin(x*2*pi*3)");
    source.getFirstVoice()->getModulationList().addModulation (0, modulation::lfo1, 0.5f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    MorvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    const std::vector<int> announced { EventIds::parameterChanged, EventIds::waveTableChanged, EventIds::stateRestored,
                                       EventIds::refreshDisplay, EventIds::statusMessage };
    RestoreProbe probe (processor, announced);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    for (int id : announced)
    {
        ASSERT_EQ (probe.seen.count (id), 1u) << id;
        EXPECT_FALSE (probe.seen[id]) << id;
    }
}
