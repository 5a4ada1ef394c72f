// Fixtures of the page, group and main-component tests: what the host hears from the
// processor, and a group built on a processor as the section panels build theirs.
#pragma once

#include "EditorTestSupport.h"

#include "editor/GuiGroup.h"
#include "plugin/MorvelAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace morvel::test
{
// Every parameter change and gesture the host is told of, from any thread.
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        changes.emplace_back (index, value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        gestures.emplace_back (index, true);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        gestures.emplace_back (index, false);
    }
    std::vector<std::pair<int, float>> getChanges()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return changes;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        changes.clear();
        gestures.clear();
    }

    juce::AudioProcessor& processor;
    std::mutex mutex;
    std::vector<std::pair<int, float>> changes;
    std::vector<std::pair<int, bool>> gestures;
};

inline std::shared_ptr<juce::Font> testFont (float height)
{
    return std::make_shared<juce::Font> (height);
}

// A group of a processor without an editor.
inline std::unique_ptr<GuiGroup> makeGroup (MorvelAudioProcessor& p, int first, int count, const juce::String& name = "group")
{
    auto group = std::make_unique<GuiGroup> (&p, testFont (16.0f), testFont (21.0f), p.getEventAggregator(), nullptr, name,
                                             nullptr, &p.getParameterHandler(), first, count);
    group->setBounds (0, 0, 300, 150);
    letOtherThreadsReach (*group);
    return group;
}

inline juce::MemoryBlock stateOf (MorvelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace morvel::test
