#include "editor/ComponentRepaintTimer.h"

#include "editor/ParameterShower.h"

#include <algorithm>

ComponentRepaintTimer::~ComponentRepaintTimer()
{
    stopAndClear();
}

void ComponentRepaintTimer::addComponent (juce::Component* c)
{
    if (c == nullptr)
        return;
    const juce::ScopedLock sl (lock);
    if (std::none_of (components.begin(), components.end(), [c] (const auto& p) { return p.getComponent() == c; }))
        components.emplace_back (c);
}

void ComponentRepaintTimer::removeComponent (juce::Component* c)
{
    if (c == nullptr)
        return;
    const juce::ScopedLock sl (lock);
    components.erase (std::remove_if (components.begin(), components.end(),
                                      [c] (const auto& p) { return p.getComponent() == c || p.getComponent() == nullptr; }),
                      components.end());
}

void ComponentRepaintTimer::stopAndClear()
{
    const juce::ScopedLock sl (lock);
    stopTimer();
    components.clear();
}

bool ComponentRepaintTimer::contains (juce::Component* c) const
{
    const juce::ScopedLock sl (lock);
    return std::any_of (components.begin(), components.end(), [c] (const auto& p) { return p.getComponent() == c; });
}

int ComponentRepaintTimer::getNumComponents() const
{
    const juce::ScopedLock sl (lock);
    return (int) components.size();
}

void ComponentRepaintTimer::timerCallback()
{
    const juce::ScopedLock sl (lock);
    // Index walk: a repaint may add or remove entries.
    for (size_t i = 0; i < components.size(); ++i)
    {
        auto* c = components[i].getComponent();
        if (c == nullptr)
            continue;
        if (auto* shower = dynamic_cast<ParameterShower*> (c); shower != nullptr && ! shower->isActive())
            continue;
        c->repaint();
    }
}

int ComponentRepaintTimer::periodForBlockSize (int hostBlockSize)
{
    if (hostBlockSize < 256)
        return 25;
    if (hostBlockSize < 512)
        return 33;
    if (hostBlockSize < 2048)
        return 50;
    return 66;
}
