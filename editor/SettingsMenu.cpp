// The settings menu of every page: knob drag mode, colour scheme, the web page, the preset
// actions, the wave-table folders and the GUI size. Built anew at each opening with ticks
// from the settings; shown asynchronously, its result handled once the page is known to
// still exist. Message thread.
#include "editor/GuiPage.h"

#include "editor/EditorMenus.h"
#include "editor/EditorServices.h"
#include "editor/GuiSize.h"
#include "editor/VelmoraLookAndFeel.h"
#include "plugin/CheckVersionOnlineThread.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/SharedObjects.h"

namespace
{
enum MenuIds
{
    velocityModeId = 1,
    webPageId = 20,
    presetBrowserId = 22,
    savePresetId = 23,
    wavetablePathsId = 24,
    firstSchemeId = 100,
    guiSizeBase = 300
};

// In menu order: 100 %, then the smaller sizes, then the larger ones.
constexpr int guiSizes[] = { 100, 75, 50, 25, 125, 150, 175, 200 };
} // namespace

juce::PopupMenu GuiPage::createSettingsMenu()
{
    // Without a settings file the values read 0: no velocity mode, scheme 0, no size.
    const int scheme = processor != nullptr ? processor->getSettings().getIntValue ("color_set", ColourScheme::unsetScheme) : 0;
    const int size = processor != nullptr ? processor->getSettings().getIntValue ("gui_size", 100) : 0;

    juce::PopupMenu schemes;
    for (int n = 0; n < ColourScheme::numSchemes; ++n)
        schemes.addItem (firstSchemeId + n, juce::translate (ColourScheme::getName (n)), true, scheme == n);

    // A size larger than the screen leaves the window cut off: offered, but greyed out. The
    // tick stays with the size chosen, which a larger screen gives back.
    const auto space = editor != nullptr ? editor->getSpaceOnScreen() : juce::Rectangle<int>();
    juce::PopupMenu sizes;
    for (int percent : guiSizes)
        sizes.addItem (guiSizeBase + percent, juce::translate (juce::String (percent) + "%"), guisize::fits (percent, space),
                       size == percent);

    juce::PopupMenu menu;
    menu.addItem (velocityModeId, juce::translate ("Velocity-sensitive mode"), true, isKnobVelocitySensitive());
    menu.addSubMenu (juce::translate ("Color schema"), schemes);
    menu.addSeparator();
    menu.addItem (webPageId, juce::translate ("Visit the Morvel web site"), true, false);
    menu.addSeparator();
    menu.addItem (presetBrowserId, juce::translate ("Show preset browser"), true, false);
    menu.addSeparator();
    menu.addItem (savePresetId, juce::translate ("Save preset"), true, false);
    menu.addSeparator();
    menu.addItem (wavetablePathsId, juce::translate ("Edit wavetable paths"), true, false);
    menu.addSeparator();
    menu.addSubMenu (juce::translate ("Gui size"), sizes);
    return menu;
}

void GuiPage::showSettingsMenu()
{
    editormenus::show (*this, createSettingsMenu(), juce::PopupMenu::Options(),
                       [this] (int result) { handleSettingsMenuResult (result, this); });
}

void GuiPage::handleSettingsMenuResult (int result, GuiPage* page)
{
    if (page == nullptr)
        return;
    auto* processor = page->getProcessor();
    const auto events = page->getEventAggregator();

    if (result >= guiSizeBase && result < guiSizeBase + 300)
    {
        if (events != nullptr)
            events->postEvent (EventIds::editorSizeChosen, result - guiSizeBase);
        return;
    }

    if (result == velocityModeId)
    {
        page->setKnobVelocitySensitive (! page->isKnobVelocitySensitive());
        if (processor != nullptr)
            processor->getSettings().save();
    }
    else if (result >= firstSchemeId && result < firstSchemeId + 100)
    {
        const int n = result - firstSchemeId;
        if (auto* laf = page->getEditorLookAndFeel())
            laf->setColourScheme (n);
        if (processor != nullptr)
        {
            const RankedLock::ScopedLockType sl (morvel::settingsLock());
            processor->getSettings().setValue ("color_set", n);
            processor->getSettings().save();
        }
    }
    else if (result == webPageId)
    {
        const auto address = processor != nullptr
                                 ? processor->getSettings().getValue (webPageAddressKey, defaultWebPageAddress)
                                 : std::string (defaultWebPageAddress);
        if (! CheckVersionOnlineThread::launchSafeBrowser (address))
            postStatusMessage (events, "the web page address is not a plain web address", true);
    }
    else if (result == presetBrowserId)
        page->togglePresetBrowser();
    else if (result == savePresetId)
        page->requestSavePreset();
    else if (result == wavetablePathsId)
        page->showWaveTablePathsEditor();
    else
        return;

    if (events != nullptr)
        events->postEvent (EventIds::refreshDisplay, 1);
}
