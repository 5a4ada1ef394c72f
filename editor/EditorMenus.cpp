/*
 * Shows pop-up menus drawn with the owner's look-and-feel and hands the result on only if the
 * owner still exists, counting each handover. Closing scans the desktop's top-level components and
 * root's children for windows named "menu" that use the given look-and-feel, then hides each one
 * and ends its modal state.
 */
#include "editor/EditorMenus.h"

namespace editormenus
{
namespace
{
int handedOver = 0;

// JUCE names the window of every menu and sub-menu so.
bool isMenuDrawnWith (juce::Component& c, const juce::LookAndFeel& lookAndFeel)
{
    return c.getName() == "menu" && &c.getLookAndFeel() == &lookAndFeel;
}
} // namespace

void show (juce::Component& owner, juce::PopupMenu menu, const juce::PopupMenu::Options& options,
           std::function<void (int)> onResult)
{
    // Gives the menu window the owner's look-and-feel, which closeMenusDrawnWith later matches by
    // address.
    menu.setLookAndFeel (&owner.getLookAndFeel());
    menu.showMenuAsync (options, [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), onResult] (int result)
    {
        // A deleted owner or an empty handler drops the result without counting it.
        if (safeOwner == nullptr || onResult == nullptr)
            return;
        ++handedOver;
        onResult (result);
    });
}

int closeMenusDrawnWith (const juce::LookAndFeel& lookAndFeel, juce::Component* root)
{
    juce::Array<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && isMenuDrawnWith (*c, lookAndFeel))
            menus.add (c);
    if (root != nullptr)
        for (auto* c : root->getChildren())
            if (isMenuDrawnWith (*c, lookAndFeel))
                menus.addIfNotAlreadyThere (c);
    for (auto* window : menus)
    {
        // Until JUCE deletes it, the window draws with its default look-and-feel, hidden.
        window->setLookAndFeel (nullptr);
        window->setVisible (false);
        // JUCE reports 0 for a dismissed menu.
        if (window->isCurrentlyModal (false))
            window->exitModalState (0);
    }
    return menus.size();
}

int getResultsHandedOver()
{
    return handedOver;
}
} // namespace editormenus
