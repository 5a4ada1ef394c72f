/*
 * Builds the synthesizer around a parameter handler and a shared event aggregator, and renders
 * each block straight through juce::Synthesiser.
 */
#include "engine/MorvelSynthesizer.h"

MorvelSynthesizer::MorvelSynthesizer (ParameterHandler& handler, std::shared_ptr<EventAggregator> agg)
    : parameterHandler (handler), aggregator (std::move (agg))
{
}

void MorvelSynthesizer::renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample, int numSamples)
{
    juce::Synthesiser::renderNextBlock (output, midi, startSample, numSamples);
}
