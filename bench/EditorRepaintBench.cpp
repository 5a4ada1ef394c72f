// What a repaint of the editor costs the message thread at 100, 200 and 299 %: the whole
// window with every component asked to repaint (a new scheme, a restore's full refresh), and
// one knob, painted as the window does it: into an image of the window's size, clipped to
// the area asked for. Each iteration repaints the same area again.
#include "bench/EditorBench.h"
#include "panels/sound/FilterGuiGroup.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"
#include "window/MainGui.h"
#include "window/MorvelAudioProcessorEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace
{
void repaintTree (juce::Component& c)
{
    c.repaint();
    for (auto* child : c.getChildren())
        repaintTree (*child);
}

struct OpenEditor
{
    explicit OpenEditor (int percent)
    {
        processor.getSettings().setValue ("gui_size", percent);
        editor = std::make_unique<MorvelAudioProcessorEditor> (processor, processor.getEventAggregator());
        // The panels that fill in at their first ticks, and the first paint of everything.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        window = juce::Image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        paint (editor->getLocalBounds());
    }
    ~OpenEditor() { editor.reset(); }

    // As the window's peer paints what was asked for.
    void paint (juce::Rectangle<int> area)
    {
        juce::Graphics g (window);
        g.reduceClipRegion (area);
        editor->paintEntireComponent (g, true);
    }

    juce::Component* cutoffKnob() const
    {
        for (auto* child : editor->getMainGui()->getChildren())
            if (auto* filter = dynamic_cast<FilterGuiGroup*> (child))
                return filter->getKnob (params::filter::cutoff);
        return nullptr;
    }

    MorvelAudioProcessor processor;
    std::unique_ptr<MorvelAudioProcessorEditor> editor;
    juce::Image window;
};

void WholeEditorRepaint (benchmark::State& state)
{
    OpenEditor e ((int) state.range (0));
    for (auto _ : state)
    {
        repaintTree (*e.editor);
        e.paint (e.editor->getLocalBounds());
    }
    state.counters["pixels"] = (double) e.window.getWidth() * e.window.getHeight();
}
BENCHMARK (WholeEditorRepaint)->Arg (100)->Arg (200)->Arg (299)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void KnobRepaint (benchmark::State& state)
{
    OpenEditor e ((int) state.range (0));
    auto* knob = e.cutoffKnob();
    if (knob == nullptr)
    {
        state.SkipWithError ("no cutoff knob");
        return;
    }
    // The window's pixels the knob covers, as its repaint reaches the window.
    const auto area = e.editor->getLocalArea (knob, knob->getLocalBounds().toFloat()).getSmallestIntegerContainer();
    for (auto _ : state)
    {
        knob->repaint();
        e.paint (area);
    }
    state.counters["pixels"] = (double) area.getWidth() * area.getHeight();
}
BENCHMARK (KnobRepaint)->Arg (100)->Arg (200)->Arg (299)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
} // namespace

int main (int argc, char** argv)
{
    return runEditorBenchmarks (argc, argv);
}
