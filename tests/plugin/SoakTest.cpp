// A whole processor driven the way a demanding host and user drive it, all at once: blocks
// of every size with hostile MIDI and rate changes on an audio thread, automation of every
// parameter and save/restore of genuine, damaged and hand-made states on a host thread, and
// the editor's services on a third thread, while the test's main thread runs the message
// loop. Each thread has its own fixed seed and a fixed amount of work.
#include "MessageLoop.h"
#include "StateTestSupport.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/Base64.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using morvel::test::restore;
using morvel::test::stateOf;

int uniform (std::mt19937& rng, int low, int high)
{
    return std::uniform_int_distribution<int> (low, high) (rng);
}

bool chance (std::mt19937& rng, double p)
{
    return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p;
}

// A value as a host sends it: often an extreme, otherwise anywhere in 0..1.
float hostValue (std::mt19937& rng)
{
    switch (uniform (rng, 0, 5))
    {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return (float) uniform (rng, 0, 4) * 0.01f; // the small choices (types, modes)
        default: return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
    }
}

const std::vector<std::string> formulas {
    "sin(2*pi*x)", "x*2-1", "sin(2*pi*x)*cos(pi*y)", "1/0", "sin(", "x % 0", "((((x", "", "unknown(x)", "1e308*1e308",
};

void addRandomMidi (std::mt19937& rng, juce::MidiBuffer& midi, int numSamples)
{
    const int count = chance (rng, 0.3) ? 0 : uniform (rng, 1, 12);
    for (int e = 0; e < count; ++e)
    {
        // Rarely at or past the block's end, as some hosts send.
        const int position = chance (rng, 0.01) ? numSamples + uniform (rng, 0, 64) : uniform (rng, 0, std::max (0, numSamples - 1));
        const auto channel = (juce::uint8) uniform (rng, 0, 15);
        const auto data1 = (juce::uint8) uniform (rng, 0, 127);
        const auto data2 = (juce::uint8) uniform (rng, 0, 127);
        switch (uniform (rng, 0, 9))
        {
            case 0: case 1: case 2:
            {
                const juce::uint8 bytes[] { (juce::uint8) (0x90 | channel), data1, (juce::uint8) (chance (rng, 0.15) ? 0 : data2) };
                midi.addEvent (bytes, 3, position);
                break;
            }
            case 3: case 4:
            {
                const juce::uint8 bytes[] { (juce::uint8) (0x80 | channel), data1, data2 };
                midi.addEvent (bytes, 3, position);
                break;
            }
            case 5:
            {
                static constexpr juce::uint8 controllers[] { 1, 64, 120, 123 };
                const juce::uint8 bytes[] { (juce::uint8) (0xb0 | channel), controllers[uniform (rng, 0, 3)], data2 };
                midi.addEvent (bytes, 3, position);
                break;
            }
            case 6:
            {
                const juce::uint8 bytes[] { (juce::uint8) (0xe0 | channel), data1, data2 };
                midi.addEvent (bytes, 3, position);
                break;
            }
            case 7:
            {
                juce::uint8 bytes[3];
                for (auto& b : bytes)
                    b = (juce::uint8) uniform (rng, 0, 255);
                midi.addEvent (bytes, uniform (rng, 1, 3), position);
                break;
            }
            default:
            {
                std::vector<juce::uint8> bytes (1 + (size_t) uniform (rng, 0, 40));
                bytes[0] = 0xf0;
                for (size_t i = 1; i < bytes.size(); ++i)
                    bytes[i] = (juce::uint8) uniform (rng, 0, 127);
                if (chance (rng, 0.8))
                    bytes.push_back (0xf7);
                midi.addEvent (bytes.data(), (int) bytes.size(), position);
                break;
            }
        }
    }
}

// A genuine state with a byte flipped here and there, cut short, or an attribute's value
// replaced by something a broken file might hold.
std::string damage (std::mt19937& rng, std::string text)
{
    if (text.empty())
        return text;
    switch (uniform (rng, 0, 2))
    {
        case 0:
            for (int i = uniform (rng, 1, 8); i > 0; --i)
                text[(size_t) uniform (rng, 0, (int) text.size() - 1)] = (char) uniform (rng, 0, 255);
            return text;
        case 1:
            return text.substr (0, (size_t) uniform (rng, 0, (int) text.size() - 1));
        default:
        {
            static const char* const values[] { "", "-1", "7", "100", "1e308", "-1e308", "nan", "inf", "-0", "abc",
                                                "99999999999999999999", "0x10", " 3", "1e-320", "0.5", "&#0;", "&lt;" };
            for (int i = uniform (rng, 1, 6); i > 0; --i)
            {
                // Attributes start at a '="' after some random place.
                const auto start = text.find ("=\"", (size_t) uniform (rng, 0, (int) text.size() - 1));
                if (start == std::string::npos)
                    continue;
                const auto end = text.find ('"', start + 2);
                if (end == std::string::npos)
                    continue;
                text.replace (start + 2, end - start - 2, values[uniform (rng, 0, (int) std::size (values) - 1)]);
            }
            return text;
        }
    }
}

// A small document switching oscillator types, unison, play mode, filter type and formulas.
std::string handMadeState (std::mt19937& rng)
{
    juce::XmlElement root ("Morvel");
    auto* params = root.createNewChildElement ("params");
    for (int index : { 71, 121, 171 })
        params->createNewChildElement ("data_" + juce::String (index))->setAttribute ("value", uniform (rng, 0, 2) * 0.01);
    const std::pair<int, double> others[] { { 1, 0.8 }, { 64, 1.0 }, { 368, uniform (rng, 0, 5) * 0.01 },
                                            { 365, uniform (rng, 0, 2) * 0.01 }, { 369, hostValue (rng) }, { 366, hostValue (rng) } };
    for (const auto& [index, value] : others)
        params->createNewChildElement ("data_" + juce::String (index))->setAttribute ("value", value);
    for (int osc = 0; osc < 3; ++osc)
        if (chance (rng, 0.5))
        {
            const auto name = "expression_" + formulas[(size_t) uniform (rng, 0, (int) formulas.size() - 1)];
            root.setAttribute ("wave_table_" + juce::String (osc), juce::String (Base64::encode (name)));
        }
    root.setAttribute ("filter_type", uniform (rng, -1, 8));
    root.setAttribute ("note_mode", uniform (rng, -1, 3));
    for (int osc = 0; osc < 3; ++osc)
        root.setAttribute ("classic_oscillator_shape_" + juce::String (osc), uniform (rng, -1, 6));
    for (int lfo = 0; lfo < 5; ++lfo)
        root.setAttribute ("splineEnvelopeCycleModes" + juce::String (lfo), uniform (rng, -1, 5));
    auto* list = root.createNewChildElement ("ModulationList");
    for (int s = uniform (rng, 0, 3); s > 0; --s)
    {
        auto* slot = list->createNewChildElement ("slot");
        slot->setAttribute ("target", uniform (rng, -1, 170));
        for (int r = uniform (rng, 1, 3); r > 0; --r)
        {
            auto* source = slot->createNewChildElement ("source");
            source->setAttribute ("amount", std::uniform_real_distribution<double> (-1.5, 1.5) (rng));
            source->setAttribute ("sourceID", uniform (rng, -1, 20));
        }
    }
    auto* handler = root.createNewChildElement ("parameterHandler");
    if (chance (rng, 0.5))
    {
        auto* aux = handler->createNewChildElement ("auxMod");
        aux->setAttribute ("auxSource", uniform (rng, -1, 4));
        aux->setAttribute ("moddedParam", uniform (rng, -1, 430));
        aux->setAttribute ("amount", std::uniform_real_distribution<double> (-2.0, 2.0) (rng));
    }
    return root.toString().toStdString();
}

struct Failure
{
    std::mutex lock;
    std::string text;

    void set (const std::string& what)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (text.empty())
            text = what;
    }
};

// A thread whose end the test waits for with a generous bound; a hang aborts the run,
// since a stuck thread can be neither joined nor left behind.
class BoundedThread
{
public:
    template <typename Function>
    explicit BoundedThread (const char* threadName, Function f)
        : name (threadName), thread ([this, f] { f(); done = true; })
    {
    }

    void join()
    {
        if (! morvel::test::runMessageLoopUntil ([this] { return done.load(); }, 300000))
        {
            std::fprintf (stderr, "soak: the %s thread hangs\n", name);
            std::abort();
        }
        thread.join();
    }

    std::atomic<bool> done { false };

private:
    const char* name;
    std::thread thread;
};
} // namespace

TEST (ProcessorSoak, HostAutomationStateAndEditorTrafficAtOnceKeepTheOutputFiniteAndBounded)
{
    constexpr int audioBlocks = 1500;
    constexpr int maxHostOperations = 20000;
    constexpr int maxServiceCalls = 20000;
    // 32 notes x 5 unison voices x 3 oscillators at full volume legitimately pass 100; a
    // state that runs away passes this by far.
    constexpr float maxLevel = 1000.0f;

    auto processor = std::make_unique<MorvelAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    const auto genuineDefault = stateOf (*processor);

    Failure failure;
    std::atomic<bool> audioDone { false }, stateOperationRunning { false };
    std::atomic<int> audibleBlocks { 0 }, blocksDone { 0 };

    BoundedThread audio ("audio", [&]
    {
        std::mt19937 rng (1001);
        int prepared = 512;
        juce::AudioBuffer<float> buffer (2, 16384);
        juce::MidiBuffer midi;
        static constexpr double rates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
        for (int block = 0; block < audioBlocks && failure.text.empty(); ++block)
        {
            if (chance (rng, 0.02))
            {
                static constexpr int sizes[] { 1, 32, 64, 256, 512, 1024, 4096 };
                prepared = chance (rng, 0.3) ? uniform (rng, 1, 4096) : sizes[uniform (rng, 0, 6)];
                processor->prepareToPlay (rates[uniform (rng, 0, 3)], prepared);
            }
            int numSamples;
            const int kind = uniform (rng, 0, 99);
            if (kind == 0)
                numSamples = 0;
            else if (kind == 1)
                numSamples = std::min (16384, prepared + uniform (rng, 1, prepared + 64));
            else if (kind < 60)
                numSamples = uniform (rng, 1, 256);
            else if (kind < 92)
                numSamples = uniform (rng, 257, 1024);
            else
                numSamples = uniform (rng, 1025, 4096);
            const int channels = chance (rng, 0.8) ? 2 : 1;
            // The host's buffer holds whatever it held; sometimes fresh noise.
            buffer.setSize (channels, numSamples, true, false, true);
            if (chance (rng, 0.1))
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < numSamples; ++i)
                        buffer.setSample (c, i, std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng));
            midi.clear();
            addRandomMidi (rng, midi, numSamples);
            processor->processBlock (buffer, midi);

            bool audible = false;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = buffer.getSample (c, i);
                    if (! std::isfinite (x) || std::abs (x) >= maxLevel)
                    {
                        failure.set ("block " + std::to_string (block) + " (" + std::to_string (numSamples) + " samples, "
                                     + std::to_string (channels) + " channels): sample " + std::to_string (i) + " of channel "
                                     + std::to_string (c) + " is " + std::to_string (x));
                        break;
                    }
                    audible = audible || x != 0.0f;
                }
            if (audible)
                ++audibleBlocks;
            ++blocksDone;
            // A real audio thread skipping blocks during a save or restore takes each
            // block's time; racing through them would leave few blocks for the rest.
            if (stateOperationRunning)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        audioDone = true;
    });

    BoundedThread host ("host", [&]
    {
        std::mt19937 rng (2002);
        std::vector<std::string> genuine { genuineDefault };
        auto& parameters = processor->getParameters();
        int handMadeStates = 0;
        int nextStateOperation = 0;
        for (int op = 0; op < maxHostOperations && ! audioDone; ++op)
        {
            for (int n = uniform (rng, 1, 16); n > 0; --n)
            {
                auto* parameter = parameters[uniform (rng, 0, parameters.size() - 1)];
                parameter->setValue (hostValue (rng));
                if (chance (rng, 0.05))
                    parameter->getCurrentValueAsText();
            }
            // Saves and restores hold the state lock, and every block meanwhile is skipped:
            // a few rendered blocks between them, or the audio thread would hardly ever render.
            if (blocksDone.load() < nextStateOperation)
            {
                std::this_thread::sleep_for (std::chrono::microseconds (100));
                continue;
            }
            const int kind = uniform (rng, 0, 99);
            stateOperationRunning = true;
            if (kind < 30)
            {
                auto state = stateOf (*processor);
                if (genuine.size() < 6)
                    genuine.push_back (std::move (state));
                else
                    genuine[(size_t) uniform (rng, 0, 5)] = std::move (state);
            }
            else if (kind < 50)
                restore (*processor, genuine[(size_t) uniform (rng, 0, (int) genuine.size() - 1)]);
            else if (kind < 90)
                restore (*processor, damage (rng, genuine[(size_t) uniform (rng, 0, (int) genuine.size() - 1)]));
            else if (handMadeStates < 12)
            {
                ++handMadeStates;
                restore (*processor, handMadeState (rng));
            }
            stateOperationRunning = false;
            // Counted from the end of the operation: skipped blocks go by quickly.
            nextStateOperation = blocksDone.load() + uniform (rng, 2, 12);
            if (chance (rng, 0.3))
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    BoundedThread editor ("editor", [&]
    {
        std::mt19937 rng (3003);
        int expressionsLoaded = 0;
        for (int call = 0; call < maxServiceCalls && ! audioDone; ++call)
        {
            switch (uniform (rng, 0, 7))
            {
                case 0: processor->setFilterType (uniform (rng, -1, 8)); break;
                case 1: processor->getWaveTables().setOscillatorType (uniform (rng, -1, 3), uniform (rng, -1, 3)); break;
                case 2:
                    if (expressionsLoaded < 6 && chance (rng, 0.1))
                    {
                        ++expressionsLoaded;
                        processor->getWaveTables().loadExpressionWaveTable (uniform (rng, 0, 2), formulas[(size_t) uniform (rng, 0, (int) formulas.size() - 1)]);
                    }
                    break;
                case 3: processor->getSplines().setSplineEnvelopeCycleMode (uniform (rng, -1, 5), uniform (rng, -1, 5)); break;
                case 4: processor->getSplines().markUsedLfoSplinesDirty(); break;
                case 5:
                {
                    float left = 0.0f, right = 0.0f;
                    if (processor->getOutputStage().getPeakLevels (left, right) && ! (std::isfinite (left) && std::isfinite (right)))
                        failure.set ("peak levels not finite");
                    break;
                }
                default: processor->getSplines().getUsedLfos(); break;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    audio.join();
    host.join();
    editor.join();
    EXPECT_EQ (failure.text, "");
    // How many blocks sound depends on how often saves and restores make the audio thread
    // skip, which depends on the machine's load: only ask that some did.
    EXPECT_GT (audibleBlocks.load(), 0) << "the soak should have made sound";

    // Afterwards the default state still makes a whole round trip and equals a new
    // instance's, apart from the wave-table names, which a document without them leaves
    // as they were.
    processor->prepareToPlay (48000.0, 256);
    processor->resetToDefaultState();
    const auto processBlock = [] (MorvelAudioProcessor& p, int note)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        if (note >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        return buffer;
    };
    const auto withoutWaveTableNames = [] (const std::string& text)
    {
        auto root = juce::parseXML (juce::String (text));
        if (root == nullptr)
            return std::string();
        for (int osc = 0; osc < 3; ++osc)
            root->removeAttribute ("wave_table_" + juce::String (osc));
        return root->toString().toStdString();
    };
    processBlock (*processor, -1);
    const auto afterSoak = stateOf (*processor);
    MorvelAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 256);
    processBlock (fresh, -1);
    EXPECT_TRUE (withoutWaveTableNames (afterSoak) == withoutWaveTableNames (stateOf (fresh)))
        << "the default state after the soak differs from a new instance's";
    restore (*processor, afterSoak);
    processBlock (*processor, -1);
    EXPECT_TRUE (stateOf (*processor) == afterSoak) << "the default state does not round-trip after the soak";

    float peak = 0.0f;
    for (int i = 0; i < 40; ++i)
    {
        const auto buffer = processBlock (*processor, i == 0 ? 60 : -1);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 256; ++s)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, s)));
                peak = std::max (peak, std::abs (buffer.getSample (c, s)));
            }
    }
    EXPECT_GT (peak, 0.001f) << "a note after the soak sounds";
    // One note of the default sound, whatever the voice played during the soak.
    EXPECT_LT (peak, 10.0f);
    processor.reset();
}
