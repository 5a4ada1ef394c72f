// The page class of every section panel and of the wave-table pop-up editors: owns one
// contiguous range of parameters (table entry i stands for parameter first + i), brings
// changes inside that range to its controls on a 100 ms tick (only when some came) and
// repaints its children a second after a full refresh. Message thread, except onEvent (host
// threads for parameterChanged, stateRestored and refreshDisplay), which only fills refresh
// slots, sets flags and schedules on the shared timer.
#pragma once

#include "editor/GroupTicker.h"
#include "editor/GuiPage.h"

class GuiGroup : public GuiPage
{
public:
    // Every group of the process ticks together on one timer (GroupTicker), when it has work.
    static constexpr int groupTimerPeriodMs = GroupTicker::periodMs;
    static constexpr int delayedRepaintMs = 1000;

    GuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
              std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
              GuiImages* images, ParameterHandler* handler, int firstParameter, int parameterCount);
    // A group of the same editor as parent.
    GuiGroup (const juce::String& name, const GuiPage& parent, ParameterHandler* handler, int firstParameter, int parameterCount);
    ~GuiGroup() override;

    int getFirstParameter() const { return firstParameter; }
    int getParameterCount() const { return parameterCount; }
    bool ownsParameter (int parameterIndex) const;

    void refreshAllControls() override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;

protected:
    int parameterOfEntry (int entry) const override;

    const int firstParameter;
    const int parameterCount;

private:
    void startGroup();
};
