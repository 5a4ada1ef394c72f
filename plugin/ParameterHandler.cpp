/*
 * Writes go straight into the caller's value array and then run the callback registered for that
 * index. Out-of-range indices are ignored on write and read as 0.0.
 */
#include "plugin/ParameterHandler.h"

ParameterHandler::ParameterHandler (double* valueArray, MorvelAudioProcessor* owner, std::shared_ptr<EventAggregator> agg)
    : EventListener (std::move (agg)), values (valueArray), processor (owner)
{
    aggregator->subscribe (EventIds::modulationRoutingChanged, this);
}

ParameterHandler::~ParameterHandler()
{
    stopListening();
}

void ParameterHandler::onEvent (int, int) {}

void ParameterHandler::setParameter (int index, double value)
{
    if (index < 0 || index >= numParameters)
        return;
    values[index] = value;
    std::function<void()> callback;
    {
        const juce::ScopedLock sl (callbacksLock);
        callback = callbacks[(size_t) index];
    }
    if (callback)
        callback();
}

double ParameterHandler::getModulatedValue (int index) const
{
    return index >= 0 && index < numParameters ? values[index] : 0.0;
}

double ParameterHandler::getNewestValue (int index) const
{
    // Same as getModulatedValue: this handler queues no values.
    return getModulatedValue (index);
}

void ParameterHandler::setRampsEnabled (bool enabled) { rampsEnabled = enabled; }
bool ParameterHandler::areRampsEnabled() const { return rampsEnabled; }
void ParameterHandler::startRamps (int) {}
void ParameterHandler::commitPendingValues() {}

void ParameterHandler::setParameterCallback (std::function<void()> callback, int index)
{
    if (index < 0 || index >= numParameters)
        return;
    const juce::ScopedLock sl (callbacksLock);
    callbacks[(size_t) index] = std::move (callback);
}

void ParameterHandler::clearParameterCallbacks()
{
    const juce::ScopedLock sl (callbacksLock);
    for (auto& c : callbacks)
        c = nullptr;
}
