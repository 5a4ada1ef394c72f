// What the host-level tests share: loading a built plug-in, its own parameters, its state
// document and one block of processing.
#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

namespace morvel::test
{
inline std::unique_ptr<juce::AudioPluginInstance> load (const char* path, double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = morvel::host::loadPlugin (juce::File (path), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// The document at the head of the plug-in's data (JUCE's VST3 wrapper appends its own).
inline juce::String documentOf (const juce::MemoryBlock& block)
{
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
    const auto end = text.indexOf ("</Morvel>\r\n");
    return end < 0 ? text : text.substring (0, end + 11);
}

inline juce::String documentOf (juce::AudioPluginInstance& plugin)
{
    return documentOf (morvel::host::getPluginData (plugin));
}

// The plug-in's own parameters, by their index: JUCE's LV2 host adds the bypass (first), its
// VST3 host the bypass and the MIDI controllers (after ours).
inline std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter() && own.size() < 423)
            own.push_back (parameter);
    return own;
}

// What a host sets, and what an LV2 plug-in tells its host, travel with the next block.
inline void processOneBlock (juce::AudioPluginInstance& plugin)
{
    morvel::host::RenderOptions options;
    options.seconds = (double) options.blockSize / options.sampleRate;
    morvel::host::render (plugin, {}, options);
}
} // namespace morvel::test
