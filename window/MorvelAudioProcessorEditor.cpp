#include "window/MorvelAudioProcessorEditor.h"

#include "editor/Colorable.h"
#include "editor/EditorMenus.h"
#include "editor/EmbeddedFonts.h"
#include "window/MainGui.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ExtendedTimer.h"
#include "services/ModulationIds.h"
#include "services/Resources.h"
#include "services/SharedObjects.h"

#include <cmath>

namespace
{

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}
} // namespace

MorvelAudioProcessorEditor::MorvelAudioProcessorEditor (MorvelAudioProcessor& p, std::shared_ptr<EventAggregator> agg)
    : juce::AudioProcessorEditor (p),
      // Every listener of the editor subscribes through this branch, in the component tree
      // or not (a folded section's members): the destructor stops them all at once.
      EventListener (EventAggregator::makeBranch (std::move (agg), "editor")),
      morvelProcessor (p)
{
    holdOtherThreadsUntilBuilt (*this, *this);
    images.load();
    setSize (baseWidth, baseHeight);

    typeface = embeddedfonts::loadTypeface ("Comfortaa_Regular_ttf");
    smallFont = embeddedfonts::makeFont (typeface, 16.0f);
    textFont = embeddedfonts::makeFont (typeface, 18.0f);
    largeFont = embeddedfonts::makeFont (typeface, 100.0f);
    titleFont = embeddedfonts::makeFont (typeface, 21.0f);
    lookAndFeel.setLargeFont (largeFont);
    lookAndFeel.setSmallFont (smallFont);
    lookAndFeel.setTextFont (textFont);

    // This editor's components draw with this editor's look-and-feel: another editor of
    // the process, opened or closed later, changes nothing here.
    setLookAndFeel (&lookAndFeel);

    scaledContent.setBounds (0, 0, baseWidth, baseHeight);
    addAndMakeVisible (scaledContent);

    repaintTimer = std::make_shared<ComponentRepaintTimer>();

    // The main component selects the scheme of "color_set" and starts the repaint timer.
    mainGui = std::make_shared<MainGui> (&morvelProcessor, smallFont, titleFont, aggregator, this, "main gui", &images,
                                         &morvelProcessor.getParameterHandler(), repaintTimer);
    mainGui->setBounds (getBounds().withSize (baseWidth, baseHeight));
    scaledContent.addAndMakeVisible (mainGui.get());

    if (aggregator != nullptr)
    {
        aggregator->subscribe (EventIds::editorSizeChosen, this);
        aggregator->subscribe (EventIds::refreshDisplay, this);
    }
    pointerWatch.crossed = [this] { followPointerForTooltips(); };
    screenWatch.changed = [this] { requestGuiSize(); };
    addMouseListener (&pointerWatch, true);

    applyGuiSize();
    startTimer (timerPeriodMs);
    if (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        audioDeviceWatch = std::make_unique<AudioDeviceWatch>();
    GroupTicker::instance().add (this);
    // The process's first editor starts a child process (the desktop's theme query), whose
    // fork write-protects every page the audio thread writes: made writable again here, not
    // by faults in the next blocks.
    morvelProcessor.keepAudioMemoryResident();
}

MorvelAudioProcessorEditor::~MorvelAudioProcessorEditor()
{
    // A host may close the window while one of its menus is open: the menu's window would
    // outlive the look-and-feel it draws with, and hand its result to components gone.
    for (const auto* menusLookAndFeel : { &getLookAndFeel(), static_cast<juce::LookAndFeel*> (&lookAndFeel) })
        editormenus::closeMenusDrawnWith (*menusLookAndFeel, getTopLevelComponent());
    screenWatch.changed = nullptr;
    // Before any part goes: a host thread's post must reach no half-destroyed listener.
    if (aggregator != nullptr)
        aggregator->stopAll();
    GroupTicker::instance().remove (this);
    removeMouseListener (&pointerWatch);
    stopTimer();
    ExtendedTimer::cancelSharedCallbacksOf (this);
    repaintTimer->stopAndClear();
    mainGui.reset();
    removeAllChildren();
    setLookAndFeel (nullptr);
}

void MorvelAudioProcessorEditor::applyGuiSize()
{
    const RankedLock::ScopedLockType processorLock (morvelProcessor.getProcessorLock());
    const RankedLock::ScopedLockType editorLock (morvel::editorLock());
    // Without a settings file the value is 0, which keeps the window as it is.
    const int chosen = morvelProcessor.getSettings().getIntValue ("gui_size", 100);
    if (! guisize::isApplied (chosen))
        return;
    const int percent = guisize::largestFitting (chosen, getSpaceOnScreen());
    if (percent < chosen)
        pendingMisfit = { chosen, percent };
    else
        toldMisfit = pendingMisfit = {};
    const auto size = guisize::windowSizeAt (percent);
    if (percent == appliedPercent && getWidth() == size.x && getHeight() == size.y)
        return;
    appliedPercent = percent;
    const float s = guisize::scaleAt (percent);
    scaledContent.setTransform (s == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (s));
    setSize (size.x, size.y);
    keepAppWindowOnScreen();
}

const juce::Displays::Display* MorvelAudioProcessorEditor::getDisplay() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    return isShowing() ? displays.getDisplayForPoint (getScreenPosition()) : displays.getPrimaryDisplay();
}

void MorvelAudioProcessorEditor::keepAppWindowOnScreen()
{
    // The standalone's window, placed for the size it had, may now reach past the screen's
    // edge (centred for a larger editor, its title bar above the top); a host's window is the
    // host's to place.
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    const auto* display = getDisplay();
    if (window == nullptr || ! window->isOnDesktop() || display == nullptr)
        return;
    auto area = display->userArea;
    if (auto* peer = window->getPeer())
        if (const auto native = peer->getFrameSizeIfPresent())
            area = native->subtractedFrom (area);
    const auto bounds = window->getBounds();
    const auto inside = bounds.constrainedWithin (area).getPosition();
    if (inside != bounds.getPosition())
        window->setTopLeftPosition (inside);
}

juce::Rectangle<int> MorvelAudioProcessorEditor::getSpaceOnScreen() const
{
    const auto* display = getDisplay();
    if (display == nullptr)
        return {};
    const auto space = display->userArea;
    auto* top = getTopLevelComponent();
    if (top == this)
        return space;
    // A window around the editor takes what lies between its edges and the editor: above and
    // to the left, where the editor stands in it; below and to the right, the border of a
    // window the app draws (the standalone's).
    const auto inWindow = top->getLocalArea (this, getLocalBounds());
    juce::BorderSize<int> frame (inWindow.getY(), inWindow.getX(), 0, 0);
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (top))
    {
        frame.setBottom (window->getContentComponentBorder().getBottom());
        frame.setRight (window->getContentComponentBorder().getRight());
    }
    if (auto* peer = top->getPeer())
        if (const auto native = peer->getFrameSizeIfPresent())
            frame = frame.addedTo (*native);
    return frame.subtractedFrom (space);
}

void MorvelAudioProcessorEditor::requestGuiSize()
{
    guiSizeRequested = true;
    if (onMessageThread() && ! isTimerRunning())
        startTimer (timerPeriodMs);
}

void MorvelAudioProcessorEditor::onEvent (int eventId, int value)
{
    if (eventId == EventIds::editorSizeChosen)
    {
        if (value < 1 || value > 200)
            return;
        morvelProcessor.getSettings().setValue ("gui_size", value);
        // Applied at the timer's next tick, never inside this walk: the size step takes the
        // processor lock, which is taken before the event-dispatch lock.
        requestGuiSize();
    }
    else if (eventId == EventIds::refreshDisplay && value == 1)
    {
        // A restore posts this on a host thread: there only the timer may repaint.
        if (onMessageThread())
            repaint();
        else
            fullRepaintRequested = true;
    }
}

void MorvelAudioProcessorEditor::timerCallback()
{
    if (guiSizeRequested.exchange (false))
        applyGuiSize();
    if (hasMisfitToTell())
    {
        // Once per size that does not fit, not at every sizing; outside the size step's locks.
        toldMisfit = pendingMisfit;
        postStatusMessage (aggregator, guisize::doesNotFitMessage (toldMisfit.first, toldMisfit.second).toStdString(), true);
    }
    if (fullRepaintRequested.exchange (false))
        repaint();
    // The walk of the whole tree only after a repaint was asked for off the message thread.
    const auto requests = Colorable::getOffThreadRepaintRequests();
    if (requests != repaintRequestsSeen)
    {
        repaintRequestsSeen = requests;
        Colorable::repaintPendingIn (*this);
    }
}

bool MorvelAudioProcessorEditor::hasTimerWork() const
{
    return guiSizeRequested.load() || hasMisfitToTell() || fullRepaintRequested.load() || Colorable::getOffThreadRepaintRequests() != repaintRequestsSeen;
}

void MorvelAudioProcessorEditor::pollForWork()
{
    GroupTicker::wakeOrSleep (*this, timerPeriodMs, hasTimerWork());
    // Also drops it when no event said so: the pointer rested off the tips, or its component went.
    if (tooltipWindow.has_value())
        followPointerForTooltips();
}

juce::Component* MorvelAudioProcessorEditor::getComponentUnderPointer() const
{
    // Asking for the pointer's position instead would be a round trip to the display.
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* c = source.getComponentUnderMouse(); c != nullptr && (c == this || isParentOf (c)))
            return c;
    return nullptr;
}

void MorvelAudioProcessorEditor::followPointerForTooltips()
{
    // Only a few shape thumbnails have tips; every knob and button is a tooltip client too,
    // with an empty tip.
    auto* under = getComponentUnderPointer();
    auto* client = dynamic_cast<juce::TooltipClient*> (under);
    const auto now = juce::Time::getMillisecondCounter();
    if (client != nullptr && client->getTooltip().isNotEmpty())
    {
        lastOnATipMs = now;
        if (! tooltipWindow.has_value())
        {
            tooltipWindow.emplace();
            (*tooltipWindow)->setMillisecondsBeforeTipAppears (tooltipDelayMs);
        }
    }
    else if (tooltipWindow.has_value() && (under == nullptr || now - lastOnATipMs >= (juce::uint32) tooltipLingerMs))
    {
        tooltipWindow.reset();
    }
}

void MorvelAudioProcessorEditor::addModulationFromSelectedSource (int parameterIndex)
{
    const int source = selectedModulationSource;
    if (source < modulation::aux1 || source > modulation::modWheel)
    {
        const int target = parameterToModulationTarget (parameterIndex);
        std::string added;
        {
            const RankedLock::ScopedLockType voices (morvelProcessor.getVoiceSetLock());
            for (auto* voice : morvelProcessor.getAllVoices())
                if (auto message = voice->getModulationList().addModulationUnannounced (target, source, 0.75f); added.empty())
                    added = std::move (message);
        }
        // Announced once, after the voice-set lock.
        if (! added.empty())
            postStatusMessage (aggregator, added, true);
        // Once, not per voice: the pages refresh the control from one parameterChanged.
        morvelProcessor.setParameter (parameterIndex, morvelProcessor.getParameter (parameterIndex));
    }
    else
    {
        const int aux = source - modulation::aux1;
        morvelProcessor.getParameterHandler().addAuxParameterModulation (aux, parameterIndex);
        const std::string label = source == modulation::modWheel ? std::string ("mod wheel") : "aux " + std::to_string (aux + 1);
        postStatusMessage (aggregator, label + " -> " + getModulationTargetName (parameterToModulationTarget (parameterIndex)), true);
    }
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::modulationRoutingChanged, 0);
}
