// A preset of 4.6 MB (27,756 aux routing records, as the state writer writes them) in the
// preset browser: a click on its row, which shows its comment, then its load, as a musician
// does it; beside it one parse of the document and a host's restore of the same bytes. The
// preset is made here and written only into a temporary home. scripts/bench-preset-load.sh
// runs it in the Release build or under the fuzzers' sanitizers.
#include "bench/EditorBench.h"
#include "panels/presets/PresetsBrowser.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationIds.h"
#include "services/SafeXml.h"
#include "services/XmlNumbers.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace
{
// Together 27,756 records; the slot records, with five aux amounts each, make most of the size.
constexpr int parameterRecords = 21356;
constexpr int slotRecords = 6400;

// A new instance's state with the records added to its aux routings.
juce::String heavyPresetText()
{
    MorvelAudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto root = SafeXml::parse (state.getData(), state.getSize());
    auto* routing = root->getChildByName ("parameterHandler");
    if (routing == nullptr)
        routing = root->createNewChildElement ("parameterHandler");
    const double amount = 0.3141592653589793;
    // Prepended from the last one on: appending walks the whole list of children each time.
    for (int i = slotRecords; --i >= 0;)
    {
        auto* record = new juce::XmlElement ("modulationSlotAuxModulation");
        record->setAttribute ("targetTarget", (i / modulation::numVoiceSources) % modulation::numTargets);
        record->setAttribute ("targetSource", i % modulation::numVoiceSources);
        for (int k = 0; k < ParameterHandler::numAuxSources; ++k)
        {
            record->setAttribute ("isModulating_" + juce::String (k), "1");
            setNumberAttribute (*record, "modulation_" + juce::String (k), amount);
        }
        routing->prependChildElement (record);
    }
    for (int i = parameterRecords; --i >= 0;)
    {
        auto* record = new juce::XmlElement ("auxMod");
        record->setAttribute ("auxSource", i % ParameterHandler::numAuxSources);
        record->setAttribute ("moddedParam", (i / ParameterHandler::numAuxSources) % params::aux::base);
        setNumberAttribute (*record, "amount", amount);
        routing->prependChildElement (record);
    }
    return createDocumentText (*root);
}

const juce::MemoryBlock& heavyPreset()
{
    static const juce::MemoryBlock bytes = []
    {
        const auto text = heavyPresetText();
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }();
    return bytes;
}

void counters (benchmark::State& state)
{
    state.counters["MB"] = (double) heavyPreset().getSize() / 1.0e6;
}

void ParseOnce (benchmark::State& state)
{
    heavyPreset();
    for (auto _ : state)
        benchmark::DoNotOptimize (SafeXml::parse (heavyPreset().getData(), heavyPreset().getSize()));
    counters (state);
}
BENCHMARK (ParseOnce)->Unit (benchmark::kMillisecond)->Iterations (3);

void HostRestore (benchmark::State& state)
{
    MorvelAudioProcessor processor;
    heavyPreset();
    for (auto _ : state)
        processor.setStateInformation (heavyPreset().getData(), (int) heavyPreset().getSize());
    counters (state);
}
BENCHMARK (HostRestore)->Unit (benchmark::kMillisecond)->Iterations (3);

// The browser over the main page of an editor, with the preset among the factory ones.
struct Browser
{
    Browser()
    {
        page = makeMainPage (processor);
        const auto file = juce::File (processor.getLocalPresetsFolder()).getChildFile ("user/Heavy.morvelpreset");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (heavyPreset().getData(), heavyPreset().getSize());
        browser = std::make_unique<PresetsBrowser> (*page, [] {});
        for (size_t i = 0; i < browser->getPresets().size(); ++i)
            if (browser->getPresets()[i].path == file.getFullPathName())
                row = (int) i;
    }
    // Destroyed in reverse: the browser, then the page, then the processor.
    MorvelAudioProcessor processor;
    std::unique_ptr<GuiPage> page;
    std::unique_ptr<PresetsBrowser> browser;
    int row = -1;
};

void ClickThenLoadInTheBrowser (benchmark::State& state)
{
    Browser b;
    if (b.row < 0)
    {
        state.SkipWithError ("the preset is not listed");
        return;
    }
    auto& table = b.browser->getTable();
    const auto readBefore = SafeXml::documentsReadOnThisThread();
    for (auto _ : state)
    {
        state.PauseTiming();
        table.deselectAllRows();
        state.ResumeTiming();
        table.selectRow (b.row);
        b.browser->loadPreset (b.row);
    }
    state.counters["reads"] = (double) (SafeXml::documentsReadOnThisThread() - readBefore) / (double) state.iterations();
    counters (state);
}
BENCHMARK (ClickThenLoadInTheBrowser)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
