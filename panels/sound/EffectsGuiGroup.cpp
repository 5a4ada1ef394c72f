/*
 * Lays the five effect sections out in one row and keeps each one's fold state in the processor's
 * fold-state set, under the section's name plus "_foldbutton". Fold buttons are made lazily on the
 * first layout and take their state from that set; a click lays the row out again and stores the
 * new state. A stateRestored event only raises an atomic flag. The next timer tick then folds
 * every section by whether its effect's parameter is above zero and lays the row out again. When
 * the unfolded sections don't fit, sectionWidths shrinks them towards their narrowest widths.
 */
#include "panels/sound/EffectsGuiGroup.h"

#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"

#include <cmath>

EffectsGuiGroup::EffectsGuiGroup (const juce::String& name, std::shared_ptr<EventAggregator> agg, ParameterHandler* handler,
                                  MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                  std::shared_ptr<juce::Font> titleFontToUse, EditorServices* e, GuiImages* imageSet,
                                  std::shared_ptr<ComponentRepaintTimer> timer)
    : GuiGroup (p, labelFontToUse, titleFontToUse, agg, e, name, imageSet, handler, 0, 0),
      reverbSection (p, labelFontToUse, titleFontToUse, agg, e, "reverbGuiGroup", imageSet, handler),
      echoSection (p, labelFontToUse, titleFontToUse, agg, e, "echiGuiGroup", imageSet, handler),
      saturationSection (p, labelFontToUse, titleFontToUse, agg, e, "saturationGuiGroup", imageSet, handler),
      chorusSection (p, labelFontToUse, titleFontToUse, agg, e, "chorusGuiGroup", imageSet, handler),
      compressorSection (p, labelFontToUse, titleFontToUse, agg, e, "compressorGuiGroup", imageSet, handler, std::move (timer))
{
    if (aggregator != nullptr)
    {
        aggregator->subscribe (EventIds::refreshDisplay, this);
        aggregator->subscribe (EventIds::stateRestored, this);
    }
    // Each entry starts without a fold button; its activity test reads the modulated value of one
    // parameter of the effect through isActive.
    const auto entry = [this] (EffectSection& section, int width, int activityParameter)
    {
        foldEntries.push_back ({ this, &section, nullptr, width, [this, activityParameter] { return isActive (activityParameter); } });
    };
    entry (reverbSection, 250, params::reverb::mix);
    entry (echoSection, 300, params::echo::mix);
    entry (saturationSection, 80, params::saturation::amount);
    entry (chorusSection, 120, params::chorus::mix);
    entry (compressorSection, 260, params::compressor::ratio);
}

// Stops events and the tick before the sections and entries are destroyed, since the button and
// event callbacks reach them through this.
EffectsGuiGroup::~EffectsGuiGroup()
{
    stopListening();
    stopTimer();
}

juce::String EffectsGuiGroup::foldStateKey (const juce::Component& section)
{
    return section.getName() + "_foldbutton";
}

bool EffectsGuiGroup::isActive (int parameterIndex) const
{
    return parameterHandler != nullptr && parameterHandler->getModulatedValue (parameterIndex) > 0.0;
}

void EffectsGuiGroup::storeFoldState (const juce::String& key, bool unfolded)
{
    if (processor != nullptr)
        processor->getFoldStates().setValue (key, unfolded);
}

// Returns early when the entry already has a button, so calling this on every layout makes each
// button once. Without a stored key the button keeps the state it was made with.
void EffectsGuiGroup::makeFoldButton (EffectFoldEntry& entry)
{
    if (entry.foldButton != nullptr || entry.section == nullptr)
        return;
    auto& section = *entry.section;
    const auto key = foldStateKey (section);
    auto button = std::make_shared<FoldButton> (key, aggregator, [this] (TeskTextButton* clicked)
    {
        // The button has flipped its state already.
        const juce::String clickedKey = clicked->getName();
        const bool unfolded = clicked->toggleState;
        layoutSections();
        storeFoldState (clickedKey, unfolded);
    });
    if (processor != nullptr)
    {
        auto& states = processor->getFoldStates();
        // Read under the set's lock; a stored non-zero value means unfolded.
        const juce::ScopedLock sl (states.getLock());
        if (states.containsKey (key))
            button->toggleState = states.getIntValue (key, 0) != 0;
    }
    // The section owns the button. The entry and the section hold the same pointer, so isFolded
    // sees whatever state the container sets.
    section.addOwnedComponent (button);
    button->setBounds (7, 7, 7, 7);
    section.addAndMakeVisible (button.get());
    entry.foldButton = button;
    section.foldButton = button;
}

std::vector<int> EffectsGuiGroup::sectionWidths (const std::vector<bool>& unfolded, int available) const
{
    std::vector<int> widths, least;
    int total = 0, narrowest = 0;
    for (size_t i = 0; i < foldEntries.size(); ++i)
    {
        const bool open = unfolded[i];
        widths.push_back (open ? foldEntries[i].unfoldedWidth : foldedWidth);
        least.push_back (open ? foldEntries[i].section->narrowestWidth() : foldedWidth);
        total += widths.back() + gap;
        narrowest += least.back() + gap;
    }
    // The plain widths come back when the row fits, or when every section is already at its
    // narrowest and nothing can be given up.
    if (total <= available || total == narrowest)
        return widths;
    // Each unfolded section keeps the same fraction of its room beyond its narrowest width,
    // rounded down; the pixels that the rounding leaves go to them one by one.
    const double kept = juce::jlimit (0.0, 1.0, (double) (available - narrowest) / (double) (total - narrowest));
    // E.g. total 1035, narrowest 635, available 835: kept is 200/400 = 0.5, so a section 250 wide
    // with narrowest 150 gets 150 + 50 = 200, and folded ones stay 30. Below the narrowest sum,
    // kept clamps to 0 and the row still runs past available.
    int used = 0;
    for (size_t i = 0; i < widths.size(); ++i)
    {
        widths[i] = least[i] + (int) std::floor ((widths[i] - least[i]) * kept);
        used += widths[i] + gap;
    }
    // Each unfolded section, in order, gets at most one of the pixels the flooring left, until the
    // row reaches available.
    for (size_t i = 0; i < widths.size() && used < available; ++i)
        if (unfolded[i])
        {
            ++widths[i];
            ++used;
        }
    return widths;
}

void EffectsGuiGroup::layoutSections()
{
    std::vector<bool> unfolded;
    for (auto& entry : foldEntries)
    {
        makeFoldButton (entry);
        unfolded.push_back (entry.foldButton != nullptr && entry.foldButton->toggleState);
    }
    // Available excludes the leading gap. Each section takes its width plus a trailing gap,
    // starting at x = gap, and is inset by gap at top and bottom.
    const auto widths = sectionWidths (unfolded, getWidth() - gap);
    const int h = getHeight();
    int x = gap;
    for (size_t i = 0; i < foldEntries.size(); ++i)
    {
        auto* section = foldEntries[i].section;
        section->setBounds (x, gap, widths[i], h - 2 * gap);
        addAndMakeVisible (section);
        x += widths[i] + gap;
    }
    // Controls are built only after every section has its final bounds, so the knobs are spread
    // over the widths just set.
    for (auto& entry : foldEntries)
        entry.section->createControls();
}

// Sets the state and width directly; the caller's later layoutSections then moves the sections to
// match.
void EffectsGuiGroup::foldToActivity (EffectFoldEntry& entry)
{
    makeFoldButton (entry);
    if (entry.foldButton == nullptr)
        return;
    auto& section = *entry.section;
    const bool effectOn = entry.isEffectActive != nullptr && entry.isEffectActive();
    entry.foldButton->toggleState = effectOn;
    section.setSize (effectOn ? entry.unfoldedWidth : foldedWidth, section.getHeight());
    section.createControls();
    storeFoldState (foldStateKey (section), effectOn);
    entry.foldButton->repaint();
    section.repaint();
}

void EffectsGuiGroup::onEvent (int eventId, int value)
{
    GuiGroup::onEvent (eventId, value);
    // Nothing is queued once the group is closing.
    if (isClosing())
        return;
    // A restore may run on a host thread: the tick folds on the message thread.
    if (eventId == EventIds::stateRestored)
        foldToActivityRequested = true;
}

bool EffectsGuiGroup::hasTickWork()
{
    // Keeps the tick running while a fold request waits.
    return GuiGroup::hasTickWork() || foldToActivityRequested.load();
}

void EffectsGuiGroup::timerCallback()
{
    GuiGroup::timerCallback();
    // exchange clears the flag in one step, so a restore arriving during this pass raises it again
    // for a later tick.
    if (! foldToActivityRequested.exchange (false))
        return;
    for (auto& entry : foldEntries)
        foldToActivity (entry);
    layoutSections();
    repaint();
}

void EffectsGuiGroup::paint (juce::Graphics& g)
{
    if (images == nullptr || ! images->perforatedMetalTexture.isValid())
        return;
    // Nothing is painted without the texture image. The tiled texture is rendered into the cached
    // image only when the size or scale has changed; every paint then just draws it.
    if (texture.needsRender (g, getWidth(), getHeight()))
        texture.render ([this] (juce::Graphics& t)
        {
            t.setTiledImageFill (images->perforatedMetalTexture, 0, 0, textureOpacity);
            t.fillRect (getLocalBounds());
        });
    texture.draw (g);
}
