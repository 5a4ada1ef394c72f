// The built plug-ins as a host sees them: identity, buses, parameters, processing at
// common rates and block sizes, and state round trips.
#include "PluginHost.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> load (const char* path, double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = morvel::host::loadPlugin (juce::File (path), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;
    return true;
}

juce::MidiMessageSequence phrase()
{
    juce::MidiMessageSequence sequence;
    juce::String error;
    morvel::host::parseNotes ("60:0:0.3,64:0.1:0.3,67:0.2:0.4:127,72:0.25:0.1:1", sequence, error);
    return sequence;
}
} // namespace

TEST (Vst3Host, ShowsIdentityBusAndParameters)
{
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ (desc.name, "Morvel");
    EXPECT_TRUE (desc.isInstrument);
    EXPECT_EQ (desc.version, "1.3.0");
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);

    // JUCE's VST3 wrapper appends its own bypass and MIDI-controller parameters: ours come first.
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), 423);
    for (int i = 0; i < 423; ++i)
        EXPECT_FALSE (parameters[i]->getName (100).isEmpty()) << i;
}

TEST (Vst3Host, ProcessesCommonRatesAndBlockSizesWithFiniteOutput)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 64, 512, 4096 })
        {
            auto plugin = load (MORVEL_VST3_PATH, rate, block);
            ASSERT_NE (plugin, nullptr);
            morvel::host::RenderOptions options;
            options.sampleRate = rate;
            options.blockSize = block;
            options.seconds = block == 1 ? 0.05 : 0.6;
            const auto audio = morvel::host::render (*plugin, phrase(), options);
            EXPECT_TRUE (allFinite (audio)) << rate << " Hz, block " << block;
        }
}

TEST (Vst2Host, SurvivesABlockLargerThanPrepared)
{
    auto plugin = load (MORVEL_VST2_PATH, 48000.0, 64);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginDescription().name, "Morvel");
    EXPECT_EQ (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getParameters().size(), 423);
    plugin->setPlayConfigDetails (0, 2, 48000.0, 64);
    plugin->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 8192);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    for (int i = 0; i < 4; ++i)
        plugin->processBlock (block, midi);
    EXPECT_TRUE (allFinite (block));
    plugin->releaseResources();
}

TEST (Vst3Host, StateSurvivesARoundTripThroughAFreshInstance)
{
    auto first = load (MORVEL_VST3_PATH);
    auto second = load (MORVEL_VST3_PATH);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    first->getParameters()[1]->setValueNotifyingHost (0.25f);
    first->getParameters()[400]->setValueNotifyingHost (0.75f);

    morvel::host::setState (*second, morvel::host::getState (*first));
    const auto state = morvel::host::getPluginData (*first);
    const auto again = morvel::host::getPluginData (*second);

    // The document ends at its root's end tag; JUCE's VST3 wrapper appends data of its own.
    const auto documentOf = [] (const juce::MemoryBlock& block)
    {
        const auto text = block.toString();
        return text.substring (0, text.indexOf ("</Morvel>") + 9);
    };
    EXPECT_TRUE (documentOf (state).startsWith ("<?xml"));
    EXPECT_EQ (documentOf (state), documentOf (again));
    EXPECT_NEAR (second->getParameters()[1]->getValue(), 0.25f, 1e-6);
    EXPECT_NEAR (second->getParameters()[400]->getValue(), 0.75f, 1e-6);
}

namespace
{
// Hz from the positive-going zero crossings of channel 0 in [from, to) seconds.
double measureFrequency (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    const float* x = audio.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = std::max (1, (int) (from * rate)); i < std::min (audio.getNumSamples(), (int) (to * rate)); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + (double) -x[i - 1] / ((double) x[i] - (double) x[i - 1]);
            first = crossings == 0 ? t : first;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

juce::MidiMessageSequence notes (const char* text)
{
    juce::MidiMessageSequence sequence;
    juce::String error;
    EXPECT_TRUE (morvel::host::parseNotes (text, sequence, error)) << error;
    return sequence;
}
} // namespace

TEST (Vst3Host, Note69Sounds440HzAt48kHz)
{
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    morvel::host::RenderOptions options;
    options.seconds = 1.0;
    const auto audio = morvel::host::render (*plugin, notes ("69:0:1"), options);
    EXPECT_NEAR (measureFrequency (audio, 48000.0, 0.2, 0.95), 440.0, 0.05);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.05f);
}

TEST (Vst3Host, PitchWheelBendsByItsRange)
{
    // The default range is one semitone.
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    auto sequence = notes ("69:0.01:1");
    sequence.addEvent (juce::MidiMessage::pitchWheel (1, 16383).withTimeStamp (0.0));
    sequence.sort();
    morvel::host::RenderOptions options;
    options.seconds = 1.0;
    const auto audio = morvel::host::render (*plugin, sequence, options);
    EXPECT_NEAR (measureFrequency (audio, 48000.0, 0.2, 0.95), 440.0 * std::pow (2.0, 1.0 / 12.0), 0.05);
}

TEST (Vst3Host, ANoteOnAtHostSamplePSoundsAtP)
{
    for (const int p : { 0, 300, 700 })
    {
        auto plugin = load (MORVEL_VST3_PATH);
        ASSERT_NE (plugin, nullptr);
        morvel::host::RenderOptions options;
        options.seconds = 0.05;
        const auto audio = morvel::host::render (*plugin, notes (("60:" + juce::String (p / 48000.0, 9) + ":0.04").toRawUTF8()), options);
        int onset = -1;
        for (int i = 0; i < audio.getNumSamples() && onset < 0; ++i)
            if (std::abs (audio.getSample (0, i)) > 1.0e-5f)
                onset = i;
        EXPECT_EQ (audio.getMagnitude (0, 0, p), 0.0f) << p;
        EXPECT_GE (onset, p);
        EXPECT_LE (onset, p + 2) << p;
    }
}

TEST (Vst3Host, AMonoOutputLayoutSounds)
{
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    auto layout = plugin->getBusesLayout();
    layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 1);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (1, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        midi.clear();
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        block.clear();
        plugin->processBlock (block, midi);
        ASSERT_TRUE (allFinite (block));
        peak = std::max (peak, block.getMagnitude (0, 0, 512));
    }
    plugin->releaseResources();
    EXPECT_GT (peak, 0.05f);
}

TEST (Vst2Host, ModWheelSetsItsParameter)
{
    auto plugin = load (MORVEL_VST2_PATH);
    ASSERT_NE (plugin, nullptr);
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127).withTimeStamp (0.0));
    morvel::host::RenderOptions options;
    options.seconds = 0.05;
    morvel::host::render (*plugin, sequence, options);
    EXPECT_FLOAT_EQ (plugin->getParameters()[364]->getValue(), 1.0f);
}
