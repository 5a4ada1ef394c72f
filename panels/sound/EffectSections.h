// The five foldable sections of the effects strip (reverb, echo, saturation, chorus,
// compressor): each a group over its effect's parameters with a row of knobs that tell
// their value in the status line. Folded (its fold button off) a section shows no knobs;
// the effects container (EffectsGuiGroup) owns the fold buttons and lays the sections out.
// Message thread; events reach the sections only through the group base.
#pragma once

#include "editor/ComponentRepaintTimer.h"
#include "editor/GuiGroup.h"
#include "editor/PixelScale.h"
#include "editor/SmallDisplays.h"
#include "editor/TeskTextButton.h"

#include <memory>
#include <string>
#include <vector>

class CompressorEffect;

// What every effect section offers the container.
class EffectsGuiCommon
{
public:
    virtual ~EffectsGuiCommon() = default;
    // Builds the section's controls, or removes them while its fold button is off.
    virtual void createControls() = 0;

    // The same button as the container's fold entry holds; null until laid out.
    std::shared_ptr<FoldButton> foldButton;
    bool controlsBuilt = false;
};

// A section's knob: table index (parameter = first + index), label and the status text kind.
struct EffectKnob
{
    enum Status { value, percent, colour, valueThenPercent };
    int index;
    const char* label;
    Status status;
};

class EffectSection : public GuiGroup,
                      public EffectsGuiCommon
{
public:
    static constexpr int knobSize = 30;
    static constexpr int knobY = 10;
    // The knobs are spread from this far in (GuiPage::distributeControls); with at least
    // minKnobGap before the first one they stand clear of the title tab.
    static constexpr int knobsLeftMargin = 15;
    static constexpr int minKnobGap = 5;
    static constexpr int titleTabWidth = 20;
    // How far a knob label's text may be squeezed.
    static constexpr float labelLeastScale = 0.5f;

    EffectSection (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                   std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                   GuiImages* images, ParameterHandler* handler, int firstParameter, int parameterCount, std::string title,
                   std::vector<EffectKnob> knobs, int rightMargin);
    ~EffectSection() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void createControls() override;
    bool isFolded() const { return foldButton != nullptr && ! foldButton->toggleState; }
    // The least width that shows the unfolded section whole: its knobs at least minKnobGap
    // apart, and far enough apart that their labels, squeezed, keep a space between them.
    virtual int narrowestWidth() const;

    // "off" at exactly 0, else the nearest whole percent ("50%").
    static std::string percentText (double value);
    // "neutral" at the middle, else how far towards either end ("50% dark", "1% bright").
    static std::string colourText (double value);
    static std::string statusText (EffectKnob::Status status, double value);

    const std::string title;
    const std::vector<EffectKnob> knobs;

protected:
    // Section-specific controls beside the knobs.
    virtual void addExtras() {}
    virtual void removeExtras() {}
    void paintBox (juce::Graphics& g);
    std::vector<int> knobIndices() const;
    // Centres each knob's label under it, as wide as its text where there is room, and
    // squeezed where two texts would come closer than a space.
    void fitLabelsToKnobs();

private:
    const int rightMargin;
};

class ReverbGuiGroup : public EffectSection
{
public:
    ReverbGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                    std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                    GuiImages* images, ParameterHandler* handler);
};

class EchoGuiGroup : public EffectSection
{
public:
    EchoGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                  std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                  GuiImages* images, ParameterHandler* handler);
};

class SaturationGuiGroup : public EffectSection
{
public:
    SaturationGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                        std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                        GuiImages* images, ParameterHandler* handler);

    // The choice of the page's table (entry of the type parameter); null until built.
    MultiChoice* typeChoice = nullptr;
    // Wide enough for the type choice under the knob.
    int narrowestWidth() const override;

protected:
    void addExtras() override;
    void removeExtras() override;
};

class ChorusGuiGroup : public EffectSection
{
public:
    ChorusGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                    std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                    GuiImages* images, ParameterHandler* handler);
};

class CompressorGuiGroup : public EffectSection
{
public:
    CompressorGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                        std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                        GuiImages* images, ParameterHandler* handler, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~CompressorGuiGroup() override;

    void paint (juce::Graphics& g) override;
    void onEvent (int eventId, int value) override;

    // The box, title and hatching, drawn once per size (and colour scheme).
    PixelScaledImage cachedBackground;
    const CompressorEffect* leftCompressor = nullptr;
    const CompressorEffect* rightCompressor = nullptr;
    std::shared_ptr<ComponentRepaintTimer> sectionRepaintTimer;
    CompressorIndicator leftIndicator;
    CompressorIndicator rightIndicator;

protected:
    void addExtras() override;
    void removeExtras() override;

private:
    std::atomic<bool> backgroundDirty { true };
};
