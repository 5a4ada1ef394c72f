// One keystroke in the wave-table formula editor with the heaviest factory formula: what the
// message thread spends on it (the check and the hand-over to the editor's builder), against
// what it spent when the keystroke built the table itself (the check and the processor's
// formula load), and how long the new table then takes to arrive. Each keystroke makes a new
// formula text, so no table is found ready.
#include "bench/EditorBench.h"
#include "engine/wavetables/FactoryFormulas.h"
#include "panels/oscillators/WaveTableEditor.h"
#include "plugin/MorvelAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
const std::string& heaviestFormula()
{
    // The dearest of the menu's formulas (wavetable_bench's FactoryFormulaFrames).
    for (const auto& entry : factoryExpressionTables())
        if (entry.name == "vocaly2")
            return entry.formula;
    return factoryExpressionTables().front().formula;
}

// The formula as it stands after keystroke n: a different text each time.
juce::String typed (int n)
{
    return juce::String (heaviestFormula()) + "+0*" + juce::String (n);
}

struct Editor
{
    Editor()
    {
        page = makeMainPage (processor);
        editor = std::make_unique<WaveTableEditor> ("waveTableEditor", *page, &processor.getParameterHandler(), 0);
        editor->setBounds (150, 160, 640, 200);
    }
    ~Editor()
    {
        editor.reset();
        page.reset();
    }
    MorvelAudioProcessor processor;
    std::unique_ptr<GuiPage> page;
    std::unique_ptr<WaveTableEditor> editor;
};

int keystrokes = 0;

void KeystrokeBuildingOnTheMessageThread (benchmark::State& state)
{
    Editor e;
    for (auto _ : state)
    {
        const auto text = typed (++keystrokes);
        benchmark::DoNotOptimize (WaveTableEditor::checkWaveTableExpression (text)
                                  && e.processor.getWaveTables().loadExpressionWaveTable (0, text.toStdString()));
    }
}
BENCHMARK (KeystrokeBuildingOnTheMessageThread)->Unit (benchmark::kMillisecond)->Iterations (20);

void KeystrokeInTheFormulaEditor (benchmark::State& state)
{
    Editor e;
    auto* textEditor = e.editor->getTextEditor();
    for (auto _ : state)
    {
        textEditor->setText (typed (++keystrokes), false);
        e.editor->textEditorTextChanged (*textEditor);
        state.PauseTiming();
        // The builder answers through the message loop; typing goes on only after it.
        while (e.editor->isWaitingForBuilder())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        state.ResumeTiming();
    }
}
BENCHMARK (KeystrokeInTheFormulaEditor)->Unit (benchmark::kMillisecond)->Iterations (20);

void KeystrokeUntilTheTableIsBuilt (benchmark::State& state)
{
    Editor e;
    auto* textEditor = e.editor->getTextEditor();
    for (auto _ : state)
    {
        textEditor->setText (typed (++keystrokes), false);
        e.editor->textEditorTextChanged (*textEditor);
        while (e.editor->isWaitingForBuilder())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}
BENCHMARK (KeystrokeUntilTheTableIsBuilt)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
