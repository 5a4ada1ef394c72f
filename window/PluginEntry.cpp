// What the plug-in wrappers call to make an instance: the processor, with the editor it
// opens; for the LV2 build's helper, which only asks what the plug-in is, an instance that
// describes itself without starting anything. Linked into each plug-in format, above the
// processor and editor libraries.
#include "window/MorvelAudioProcessorEditor.h"
#include "plugin/DescribingProcessor.h"
#include "plugin/MorvelAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    if (DescribingProcessor::isWantedInThisProcess())
        return new DescribingProcessor();
    auto* processor = new MorvelAudioProcessor();
    processor->setEditorFactory ([] (MorvelAudioProcessor& p, std::shared_ptr<EventAggregator> aggregator)
                                 { return new MorvelAudioProcessorEditor (p, std::move (aggregator)); });
    return processor;
}
