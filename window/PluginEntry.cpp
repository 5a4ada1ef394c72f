// What the plug-in wrappers call to make an instance: the processor, with the editor it
// opens. Linked into each plug-in format, above the processor and editor libraries.
#include "window/MorvelAudioProcessorEditor.h"
#include "plugin/MorvelAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new MorvelAudioProcessor();
    processor->setEditorFactory ([] (MorvelAudioProcessor& p, std::shared_ptr<EventAggregator> aggregator)
                                 { return new MorvelAudioProcessorEditor (p, std::move (aggregator)); });
    return processor;
}
