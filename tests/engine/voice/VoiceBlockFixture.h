// A parameter handler over its own 423 values, for the voice building blocks' tests.
#pragma once

#include "services/Events.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

class VoiceBlockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HostTiming::hostSampleRate = 44100.0f; // internal rate 176,400 Hz
    }

    // Stores a value at once (ramps are off unless a test enables them).
    void set (int index, double value) { handler.setParameter (index, value); }

    std::vector<double> values = std::vector<double> (ParameterHandler::numParameters, 0.0);
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("voice block test");
    ParameterHandler handler { values.data(), aggregator };
};

// Records the events it is subscribed to.
struct EventLog : EventListener
{
    EventLog (std::shared_ptr<EventAggregator> agg, std::vector<int> ids)
        : EventListener (std::move (agg))
    {
        for (int id : ids)
            aggregator->subscribe (id, this);
    }
    ~EventLog() override { stopListening(); }
    void onEvent (int id, int value) override { events.emplace_back (id, value); }
    int count (int id) const
    {
        int c = 0;
        for (const auto& e : events)
            c += e.first == id ? 1 : 0;
        return c;
    }
    std::vector<std::pair<int, int>> events;
};
