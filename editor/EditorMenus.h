// The pop-up menus of the editor's components, shown one way: asynchronously, drawn with the
// component's look-and-feel, their result handed over only while the component exists. A host
// may close the editor while a menu is open: the window then closes the menus drawn with its
// look-and-feel before that goes, and their handlers never run. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace editormenus
{
void show (juce::Component& owner, juce::PopupMenu menu, const juce::PopupMenu::Options& options,
           std::function<void (int)> onResult);
// Closes at once the open menus (and their sub-menus) drawn with lookAndFeel, on the desktop
// or inside root; the window of each goes once the message loop turns. Returns how many
// windows it closed.
int closeMenusDrawnWith (const juce::LookAndFeel& lookAndFeel, juce::Component* root);
// How many results menus shown here have handed to their handlers in this process.
int getResultsHandedOver();
} // namespace editormenus
