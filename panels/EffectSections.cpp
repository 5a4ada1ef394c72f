/*
 * Builds the effect panels of the editor (reverb, echo, distortion, chorus and compressor) on
 * GuiGroup. Each subclass passes EffectSection its parameter range, title and a list of knobs,
 * giving each knob's index, label and status style. EffectSection creates the controls on its
 * first visibility change, lays them out, and wires each knob to post a value message, status text
 * or both through the aggregator. addExtras and removeExtras let subclasses attach extra controls:
 * a type choice for distortion, and level bars for the compressor that are registered with a
 * shared repaint timer and drawn over a cached background.
 */
#include "panels/EffectSections.h"

#include "engine/effects/SaturationEffect.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"
#include "services/ParameterNames.h"

#include <cmath>

// The knob list and the right margin are kept for createControls, which passes the margin to
// distributeControls.
EffectSection::EffectSection (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                              std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                              MorvelAudioProcessorEditor* e, const juce::String& name, GuiImages* imageSet,
                              ParameterHandler* handler, int first, int count, std::string sectionTitle,
                              std::vector<EffectKnob> sectionKnobs, int margin)
    : GuiGroup (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler, first, count),
      title (std::move (sectionTitle)),
      knobs (std::move (sectionKnobs)),
      rightMargin (margin)
{
}

EffectSection::~EffectSection()
{
    stopListening();
    stopTimer();
}

std::string EffectSection::percentText (double v)
{
    // Exactly zero reads "off". Otherwise the value is shown as a rounded percentage, so 0.456
    // gives "46%".
    if (v == 0.0)
        return "off";
    return std::to_string ((long) std::round (v * 100.0)) + "%";
}

std::string EffectSection::colourText (double v)
{
    // Maps 0 to 1 onto -1 to +1 around the centre. 0.25 gives "50% dark", 1.0 gives "100% bright",
    // and only exactly 0.5 gives "neutral", so 0.501 gives "0% bright".
    const double balance = 2.0 * v - 1.0;
    if (balance == 0.0)
        return "neutral";
    const auto amount = std::to_string ((long) std::round (std::abs (balance) * 100.0));
    return amount + (balance < 0.0 ? "% dark" : "% bright");
}

std::string EffectSection::statusText (EffectKnob::Status status, double v)
{
    switch (status)
    {
        case EffectKnob::percent:
        case EffectKnob::valueThenPercent:
            return percentText (v);
        case EffectKnob::colour:
            return colourText (v);
        case EffectKnob::value:
            break;
    }
    // Reached for plain value knobs and for any status the switch does not list.
    return floatToString ((float) v);
}

std::vector<int> EffectSection::knobIndices() const
{
    std::vector<int> indices;
    // The indices keep list order, not index order; the echo list puts index 4 last.
    for (const auto& k : knobs)
        indices.push_back (k.index);
    return indices;
}

void EffectSection::visibilityChanged()
{
    // Controls are built on the first visibility change only, whether that change shows or hides
    // the section.
    if (controlsBuilt)
        return;
    controlsBuilt = true;
    createControls();
}

void EffectSection::createControls()
{
    // A folded section removes its knobs and extras instead of creating them.
    if (isFolded())
    {
        removeAllKnobs();
        removeExtras();
        return;
    }
    for (const auto& k : knobs)
        addKnob (0, knobY, k.index, k.label, knobSize, 0, 0, firstParameter);
    const auto indices = knobIndices();
    distributeControls (indices, rightMargin);
    alignLabelsToKnobs (indices);

    // A knob gets its status text once, when it is made: a section laid out again keeps
    // its knobs, and a second callback would only post the same text twice.
    for (const auto& k : knobs)
    {
        auto* knob = getKnob (k.index);
        if (knob == nullptr || knob->onValueChange != nullptr)
            continue;
        // Plain value knobs post only the value, and percent and colour knobs post only status
        // text. valueThenPercent posts both, so a compressor mix of 0.3 sends 0.3 and "30%".
        knob->setOnValueChange ([this, status = k.status] (TeskJuceKnob* changed)
        {
            const double v = changed->getValue();
            if (status == EffectKnob::value || status == EffectKnob::valueThenPercent)
                postValueMessage (aggregator, (float) v);
            if (status != EffectKnob::value)
                postStatusMessage (aggregator, statusText (status, v), false);
        }, false);
    }
    // Extras come after the knobs are placed, because distortion positions its choice from the
    // amount knob.
    addExtras();
}

void EffectSection::paintBox (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    drawEffectBox (g, 0.0f, 0.0f, (float) w, (float) h, 3.0f, title);
    // The hatching is drawn more strongly for colour scheme index 8 than for the others.
    const auto alpha = (juce::uint8) (getColourScheme().index == 8 ? 32 : 12);
    drawHatching (g, 0, 0, w - 22, h - 2, juce::Colours::white.withAlpha (alpha));
}

void EffectSection::paint (juce::Graphics& g)
{
    paintBox (g);
}

//==============================================================================
ReverbGuiGroup::ReverbGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                MorvelAudioProcessorEditor* e, const juce::String& name, GuiImages* imageSet,
                                ParameterHandler* handler)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                     params::reverb::base, params::reverb::size, "   reverb",
                     { { 0, "size", EffectKnob::value },
                       { 1, "color", EffectKnob::colour },
                       { 2, "gate", EffectKnob::value },
                       { 3, "ducking", EffectKnob::value },
                       { 4, "mix", EffectKnob::percent } },
                     0)
{
}

EchoGuiGroup::EchoGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                            std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                            MorvelAudioProcessorEditor* e, const juce::String& name, GuiImages* imageSet, ParameterHandler* handler)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                     params::echo::base, params::echo::size, "   echo",
                     { { 0, "feedback", EffectKnob::value },
                       { 1, "time", EffectKnob::value },
                       { 2, "stereo", EffectKnob::value },
                       { 3, "color", EffectKnob::colour },
                       { 5, "flutter", EffectKnob::value },
                       { 6, "sat", EffectKnob::value },
                       { 4, "mix", EffectKnob::percent } },
                     0)
{
}

SaturationGuiGroup::SaturationGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                        std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                        MorvelAudioProcessorEditor* e, const juce::String& name, GuiImages* imageSet,
                                        ParameterHandler* handler)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                     params::saturation::base, 2, "   dist", { { 0, "", EffectKnob::percent } }, 0)
{
}

void SaturationGuiGroup::addExtras()
{
    // Without the amount knob, for example when the section is folded, there is no anchor for the
    // choice.
    auto* amount = getKnob (0);
    if (amount == nullptr)
        return;
    constexpr int typeEntry = params::saturation::type - params::saturation::base;
    const auto& names = SaturationEffect::getTypeNames();
    // The choice sits 7 px left of the amount knob and 33 px below it.
    typeChoice = addOrMoveEffectChoice (amount->getX() - 7, amount->getY() + 33, typeEntry, names, names);
    if (typeChoice == nullptr)
        return;
    if (parameterHandler != nullptr)
        typeChoice->setValue (parameterHandler->getModulatedValue (params::saturation::type));
    typeChoice->showChoiceInStatus = true;
    typeChoice->setOnChange ([this] (MultiChoice* c)
    {
        if (parameterHandler != nullptr)
            parameterHandler->setParameter (params::saturation::type, c->getValue());
    });
}

void SaturationGuiGroup::removeExtras()
{
    // Only the child link is removed; typeChoice keeps its pointer for a later addExtras.
    if (typeChoice != nullptr)
        removeChildComponent (typeChoice);
}

ChorusGuiGroup::ChorusGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                MorvelAudioProcessorEditor* e, const juce::String& name, GuiImages* imageSet,
                                ParameterHandler* handler)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                     params::chorus::base, 2, "   chorus",
                     { { 0, "mix", EffectKnob::percent }, { 1, "depth", EffectKnob::value } }, 0)
{
}

//==============================================================================
CompressorGuiGroup::CompressorGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                        std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                        MorvelAudioProcessorEditor* e, const juce::String& name, GuiImages* imageSet,
                                        ParameterHandler* handler, std::shared_ptr<ComponentRepaintTimer> timer)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), agg, e, name, imageSet, handler,
                     params::compressor::base, 5, "   comp",
                     { { 0, "attack", EffectKnob::value },
                       { 1, "release", EffectKnob::value },
                       { 2, "hold", EffectKnob::value },
                       { 3, "threshold", EffectKnob::value },
                       { 4, "mix", EffectKnob::valueThenPercent } },
                     20),
      leftCompressor (p != nullptr ? &p->getCompressor (0) : nullptr),
      rightCompressor (p != nullptr ? &p->getCompressor (1) : nullptr),
      sectionRepaintTimer (std::move (timer)),
      leftIndicator (agg, leftCompressor),
      rightIndicator (agg, rightCompressor)
{
    // agg is passed to the base by copy, not moved, because the indicators are built from it
    // afterwards. The right margin of 20 leaves room for the two bars that addExtras places at w -
    // 10 and w - 5.
    setBufferedToImage (true);
}

CompressorGuiGroup::~CompressorGuiGroup()
{
    stopListening();
    stopTimer();
    // The repaint timer is shared and can outlive this section, so the indicators are removed from
    // it before they are destroyed.
    if (sectionRepaintTimer != nullptr)
    {
        sectionRepaintTimer->removeComponent (&leftIndicator);
        sectionRepaintTimer->removeComponent (&rightIndicator);
    }
}

void CompressorGuiGroup::addExtras()
{
    const int w = getWidth();
    const int h = getHeight();
    // The bars are sized from the section's current bounds, so this runs after layout has set
    // them.
    leftIndicator.setBounds (w - 10, 5, 3, h - 10);
    rightIndicator.setBounds (w - 5, 5, 3, h - 10);
    for (auto* indicator : { &leftIndicator, &rightIndicator })
    {
        addAndMakeVisible (indicator);
        if (sectionRepaintTimer != nullptr)
            sectionRepaintTimer->addComponent (indicator);
    }
}

void CompressorGuiGroup::removeExtras()
{
    // Out of view the bars need no repaints either.
    for (auto* indicator : { &leftIndicator, &rightIndicator })
    {
        removeChildComponent (indicator);
        if (sectionRepaintTimer != nullptr)
            sectionRepaintTimer->removeComponent (indicator);
    }
}

void CompressorGuiGroup::onEvent (int eventId, int value)
{
    // A new colour scheme draws the box anew.
    if (eventId == EventIds::refreshDisplay && value >= 1)
        backgroundDirty = true;
    // The event still reaches the base handler.
    EffectSection::onEvent (eventId, value);
}

void CompressorGuiGroup::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // exchange reads and clears the flag in one step, so a refresh set by onEvent between the two
    // is not lost. The background is also rebuilt when the image is missing or the size has
    // changed.
    if (backgroundDirty.exchange (false) || ! cachedBackground.isValid() || cachedBackground.getWidth() != w
        || cachedBackground.getHeight() != h)
    {
        cachedBackground = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics background (cachedBackground);
        paintBox (background);
    }
    // Drawing is skipped when the clip region is empty.
    if (! g.isClipEmpty())
        g.drawImageAt (cachedBackground, 0, 0);
}
