// What the benchmarks of the editor's pages build on: a main page over a processor, without a
// window, and a main that runs them on the message thread in a temporary home.
#pragma once

#include "bench/TemporaryHome.h"
#include "editor/GuiPage.h"
#include "plugin/MorvelAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

inline std::unique_ptr<GuiPage> makeMainPage (MorvelAudioProcessor& processor)
{
    return std::make_unique<GuiPage> (&processor, std::make_shared<juce::Font> (16.0f), std::make_shared<juce::Font> (21.0f),
                                      processor.getEventAggregator(), nullptr, "main", nullptr, &processor.getParameterHandler(),
                                      nullptr);
}

// The whole of a benchmark's main; 2 when no temporary home could be made.
inline int runEditorBenchmarks (int argc, char** argv)
{
    const morvel::test::TemporaryHome home;
    if (! home.isReady())
        return 2;
    const juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
