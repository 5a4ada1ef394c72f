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
