#include "editor/GuiGroup.h"

#include "services/SharedObjects.h"

GuiGroup::GuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse, std::shared_ptr<juce::Font> titleFontToUse,
                    std::shared_ptr<EventAggregator> agg, EditorServices* e, const juce::String& name,
                    GuiImages* imageSet, ParameterHandler* handler, int first, int count)
    : GuiPage (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler, nullptr),
      firstParameter (first),
      parameterCount (juce::jmax (0, count))
{
    startGroup();
}

GuiGroup::GuiGroup (const juce::String& name, const GuiPage& parent, ParameterHandler* handler, int first, int count)
    : GuiPage (name, parent),
      firstParameter (first),
      parameterCount (juce::jmax (0, count))
{
    if (handler != nullptr)
        parameterHandler = handler;
    startGroup();
}

void GuiGroup::startGroup()
{
    if (aggregator != nullptr)
    {
        aggregator->subscribe (EventIds::parameterChanged, this);
        aggregator->subscribe (EventIds::refreshDisplay, this);
        aggregator->subscribe (EventIds::stateRestored, this);
    }
    // The page's own slower timer gives way to the groups' shared tick, which ticks the
    // group when it has work (the page registered it).
    stopTimer();
    tickPeriodMs = 0;
}

GuiGroup::~GuiGroup()
{
    stopListening();
    GroupTicker::instance().remove (this);
    stopTimer();
    ExtendedTimer::cancelSharedCallbacksOf (this);
}

bool GuiGroup::ownsParameter (int parameterIndex) const
{
    return parameterIndex >= firstParameter && parameterIndex < firstParameter + parameterCount;
}

int GuiGroup::parameterOfEntry (int entry) const
{
    return entry >= 0 && entry < parameterCount && firstParameter + entry < tableSize ? firstParameter + entry : -1;
}

void GuiGroup::refreshAllControls()
{
    refreshControlsFrom (firstParameter);
}

void GuiGroup::onEvent (int eventId, int value)
{
    // A refresh may schedule a delayed repaint.
    lockorder::mightTake (morvel::sharedTimerLock());
    if (isClosing())
        return;
    if (eventId == EventIds::parameterChanged)
    {
        if (ownsParameter (value))
            queueParameterRefresh (value - firstParameter);
    }
    else if (eventId == EventIds::refreshDisplay)
    {
        repaintFromAnyThread();
        if (value > 0)
        {
            // One delayed repaint of the children per second of refreshes: a newer request
            // replaces the pending one (same owner and id). The destructor withdraws it.
            ExtendedTimer::callAfterDelayShared (this, [this]
            {
                for (auto* child : getChildren())
                    child->repaint();
                repaintFromAnyThread();
            }, delayedRepaintMs, instanceId);
        }
    }
    GuiPage::onEvent (eventId, value);
}

void GuiGroup::timerCallback()
{
    runDueCallbacks();
    applyPendingRefreshes (firstParameter);
    repaintIfPending();
    GuiPage::timerCallback();
}
