// A preset of 4.6 MB (27,756 aux routing records, as the state writer writes them) in the
// preset browser: a click on its row, which shows its comment, then its load, as a musician
// does it; beside it one parse of the document and a host's restore of the same bytes. The
// preset is made here and written only into a temporary home. And a switch between two
// factory presets, one with modulation rows, in the browser of a whole editor at 100 and 200 %:
// the load, the panels' ticks that build the rows and knobs anew, and a paint of the window.
// scripts/bench-preset-load.sh runs it in the Release build or under the fuzzers' sanitizers.
#include "bench/EditorBench.h"
#include "editor/TeskJuceKnob.h"
#include "panels/presets/PresetsBrowser.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationIds.h"
#include "services/SafeXml.h"
#include "services/XmlNumbers.h"
#include "window/MainGui.h"
#include "window/MorvelAudioProcessorEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <fstream>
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

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return (double) std::stol (line.substr (6)) / 1024.0;
    return 0.0;
}

// What the window's timers would do after a load: every page with work ticks, until none has.
void tickPages (juce::Component& c)
{
    if (auto* page = dynamic_cast<GuiPage*> (&c); page != nullptr && page->hasTickWork())
        page->timerCallback();
    for (int i = 0; i < c.getNumChildComponents(); ++i)
        tickPages (*c.getChildComponent (i));
}

void SwitchPresetsWithModulationRowsInTheEditor (benchmark::State& state)
{
    const int percent = (int) state.range (0);
    MorvelAudioProcessor processor;
    processor.getSettings().setValue ("gui_size", percent);
    auto editor = std::make_unique<MorvelAudioProcessorEditor> (processor, processor.getEventAggregator());
    auto* main = editor->getMainGui();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    processor.getEventAggregator()->postEvent (EventIds::presetBrowserShown, 1);
    main->timerCallback();
    auto* browser = dynamic_cast<PresetsBrowser*> (main->getPresetsBrowser());
    // A factory preset of three rows, and one of none: the rows' knobs go and come again.
    int rows[2] = { -1, -1 };
    for (size_t i = 0; browser != nullptr && i < browser->getPresets().size(); ++i)
        for (int k = 0; k < 2; ++k)
            if (browser->getPresets()[i].name == (k == 0 ? "SQ Pumping Chords" : "BA Acid Line"))
                rows[k] = (int) i;
    if (rows[0] < 0 || rows[1] < 0)
    {
        state.SkipWithError ("the factory presets are not listed");
        return;
    }
    juce::Image window (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    const auto switchTo = [&] (int row)
    {
        browser->loadPreset (row);
        for (int pass = 0; pass < 3; ++pass)
            tickPages (*main);
        juce::Graphics g (window);
        editor->paintEntireComponent (g, true);
    };
    switchTo (rows[1]);
    switchTo (rows[0]);
    const int madeBefore = KnobImageCache::madeCount();
    int next = 1;
    for (auto _ : state)
    {
        switchTo (rows[next]);
        next = 1 - next;
    }
    state.counters["strips made"] = (double) (KnobImageCache::madeCount() - madeBefore) / (double) state.iterations();
    // The knobs' strips kept, and the whole process, with the editor open.
    state.counters["strips MB"] = (double) KnobImageCache::keptBytes() / 1.0e6;
    state.counters["resident MB"] = residentMegabytes();
    editor.reset();
}
BENCHMARK (SwitchPresetsWithModulationRowsInTheEditor)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
