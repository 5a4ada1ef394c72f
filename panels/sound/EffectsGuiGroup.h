// The effects strip: the five effect sections side by side, each folded to a narrow strip
// or unfolded by its fold button. The fold states belong to the plug-in instance (kept in
// the processor's fold-state set, never in a saved state), so they survive closing the
// editor; a loaded state unfolds the active effects and folds the others. Message thread;
// onEvent (stateRestored, refreshDisplay; host threads) only raises flags the group tick applies.
#pragma once

#include "panels/sound/EffectSections.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class EffectsGuiGroup;

struct EffectFoldEntry
{
    EffectsGuiGroup* owner = nullptr;
    EffectSection* section = nullptr;
    std::shared_ptr<FoldButton> foldButton;
    int unfoldedWidth = 0;
    std::function<bool()> isEffectActive;
};

class EffectsGuiGroup : public GuiGroup
{
public:
    static constexpr int foldedWidth = 30;
    static constexpr int gap = 5;
    static constexpr float textureOpacity = 0.08f;

    EffectsGuiGroup (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, ParameterHandler* handler,
                     MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                     EditorServices* editor, GuiImages* images, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~EffectsGuiGroup() override;

    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void visibilityChanged() override { layoutSections(); }
    void paint (juce::Graphics& g) override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    bool hasTickWork() override;

    // Places the sections left to right, each at its folded or unfolded width, and builds or
    // removes their controls. Where the unfolded sections would run past the strip's right
    // end, they are packed narrower, so that every control stays in view.
    void layoutSections();
    // The widths of the sections for the fold states (true = unfolded, one per section):
    // their own widths when the row fits into `available` pixels with its gaps, else each
    // unfolded one gives up a share of what it holds beyond its narrowest width.
    std::vector<int> sectionWidths (const std::vector<bool>& unfolded, int available) const;
    void makeFoldButton (EffectFoldEntry& entry);
    // Unfolds the section when its effect is active, folds it otherwise, and keeps that state.
    void foldToActivity (EffectFoldEntry& entry);

    // The fold-state key of a section: its component name followed by "_foldbutton".
    static juce::String foldStateKey (const juce::Component& section);

    ReverbGuiGroup reverbSection;
    EchoGuiGroup echoSection;
    SaturationGuiGroup saturationSection;
    ChorusGuiGroup chorusSection;
    CompressorGuiGroup compressorSection;
    std::vector<EffectFoldEntry> foldEntries;

private:
    void storeFoldState (const juce::String& key, bool unfolded);
    bool isActive (int parameterIndex) const;

    std::atomic<bool> foldToActivityRequested { false };
    // The texture over the strip, laid once per size and pixel scale.
    PixelScaledImage texture;
};
