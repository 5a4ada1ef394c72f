// An instance that only describes itself: the processor's buses, programs and parameters
// with no engine behind them, and an empty editor that resizes as the real one does. The LV2
// build's helper loads the plug-in to write the bundle's data files; handed this instance, it
// starts no thread and reads or writes no file of the user's. Message thread.
#pragma once

#include "plugin/HostParameter.h"
#include "services/ParameterLayout.h"

#include <array>

class DescribingProcessor : public juce::AudioProcessor,
                            public HostParameter::Values
{
public:
    DescribingProcessor();

    // Whether this process is the LV2 build's helper (JUCE's juce_lv2_helper), which only
    // asks an instance what it is.
    static bool isWantedInThisProcess();

    const juce::String getName() const override;
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    float getParameter (int index) override;
    void setParameter (int index, float value) override;

private:
    std::array<float, params::numParameters> values {};
};
