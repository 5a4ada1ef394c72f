// Every write of the 423 parameter values passes through here (host automation, editor,
// state restore, engine). Host and message threads write; the audio thread reads and runs
// the block's ramps.
#pragma once

#include "plugin/Events.h"

#include <juce_core/juce_core.h>
#include <array>
#include <functional>
#include <memory>

class MorvelAudioProcessor;

class ParameterHandler : public EventListener
{
public:
    static constexpr int numParameters = 423;

    ParameterHandler (double* values, MorvelAudioProcessor* processor, std::shared_ptr<EventAggregator> aggregator);
    ~ParameterHandler() override;

    void onEvent (int eventId, int value) override;

    void setParameter (int index, double value);
    // The value the engine uses.
    double getModulatedValue (int index) const;
    // The queued value when one is pending, else the stored value (what hosts read back).
    double getNewestValue (int index) const;

    void setRampsEnabled (bool enabled);
    bool areRampsEnabled() const;
    void startRamps (int numSamples);
    void commitPendingValues();

    void setParameterCallback (std::function<void()> callback, int index);
    void clearParameterCallbacks();

private:
    double* values;
    MorvelAudioProcessor* processor;
    std::atomic<bool> rampsEnabled { false };
    juce::CriticalSection callbacksLock;
    std::array<std::function<void()>, numParameters> callbacks;
};
