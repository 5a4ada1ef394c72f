/*
 * Builds the sound panel's effect sections. Each section is a GuiGroup with a title and a table of
 * knobs, where every entry gives a parameter index, a label and the kind of status text to post.
 * The controls are made on the first visibility change: the knobs are added and spread by
 * distributeControls, and then shareLabelRoom gives their labels widths that keep a space between
 * neighbouring texts. narrowestWidth runs the same label sharing to find the least width a section
 * can take. Subclasses supply only the table and their extras: a type choice for saturation, and
 * for the compressor two level bars repainted by a shared timer plus a cached box.
 */
#include "panels/sound/EffectSections.h"

#include "engine/effects/SaturationEffect.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"
#include "services/ParameterNames.h"

#include <algorithm>
#include <cmath>

EffectSection::EffectSection (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                              std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                              EditorServices* e, const juce::String& name, GuiImages* imageSet,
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
    // Zero reads "off"; any other value becomes its rounded percentage, so 0.456 gives "46%".
    if (v == 0.0)
        return "off";
    return std::to_string ((long) std::round (v * 100.0)) + "%";
}

std::string EffectSection::colourText (double v)
{
    // Maps 0..1 onto -1..1 around the middle: 0.5 is "neutral", 0.2 gives -0.6 and "60% dark", and
    // 0.9 gives "80% bright".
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
            // Plain values drop out of the switch to the number text below.
            break;
    }
    return floatToString ((float) v);
}

std::vector<int> EffectSection::knobIndices() const
{
    // Kept in table order, which is not always index order: the echo table lists 5 and 6 before 4.
    std::vector<int> indices;
    for (const auto& k : knobs)
        indices.push_back (k.index);
    return indices;
}

namespace
{
// A knob label's text in a row of them: where its knob's centre is, how wide the text is and
// how narrow it may be squeezed, and the width it gets.
struct LabelRoom
{
    LabelRoom (float knobCentre, float textWidth)
        // Two pixels more: the label is cut to whole pixels on both sides.
        : centre (knobCentre), natural (textWidth), least (textWidth * EffectSection::labelLeastScale + 2.0f)
    {
    }
    // centre and natural are the inputs; width is the result that shareLabelRoom writes.
    float centre, natural, least;
    float width = 0.0f;
};

// Gives each text of the row its natural width, then squeezes, pair by pair from the left,
// where two would come closer than a space: the wider one first, then both alike. Widths
// only shrink, so pairs already done stay apart. False when even squeezed as far as they
// may be, two texts come too close or a text leaves left..right.
bool shareLabelRoom (std::vector<LabelRoom>& row, float left, float right, float space)
{
    if (row.empty())
        return true;
    for (auto& label : row)
        label.width = label.natural;
    // A centred text stays inside left..right only while its width is at most twice the distance
    // from its centre to the edge, so a first centre 30 from left caps the width at 60.
    row.front().width = std::min (row.front().width, 2.0f * (row.front().centre - left));
    row.back().width = std::min (row.back().width, 2.0f * (right - row.back().centre));
    for (size_t i = 0; i + 1 < row.size(); ++i)
    {
        auto& a = row[i];
        auto& b = row[i + 1];
        // Two centred texts keep a space apart when their half widths plus the space fit in the
        // distance between their centres. Example: centres 50 and 90, widths 60 and 40, space 4
        // give an excess of 100 - 72 = 28.
        float excess = a.width + b.width - 2.0f * (b.centre - a.centre - space);
        if (excess <= 0.0f)
            continue;
        auto& wider = a.width >= b.width ? a : b;
        auto& narrower = a.width >= b.width ? b : a;
        // Continuing the example, the wider text first loses up to the difference, so 60 drops to
        // 40 and takes 20 of the 28; each text then loses 4. That leaves 36 and 36, whose edges at
        // 68 and 72 are exactly one space apart.
        const float evenUp = std::min (excess, wider.width - narrower.width);
        wider.width -= evenUp;
        excess -= evenUp;
        a.width -= excess / 2.0f;
        b.width -= excess / 2.0f;
        // A text squeezed as far as it goes leaves the rest to its neighbour.
        for (auto* squeezed : { &a, &b })
            if (squeezed->width < squeezed->least)
            {
                (squeezed == &a ? b : a).width -= squeezed->least - squeezed->width;
                // The neighbour has just taken the shortfall, which can push it below its own
                // least; the check after the loop reports that case.
                squeezed->width = squeezed->least;
            }
    }
    // The 0.01 tolerance absorbs float rounding from the subtractions above.
    for (auto& label : row)
        if (label.width < label.least - 0.01f)
            return false;
    // A text raised back to its least width can reach past its edge again after the caps above, so
    // both outer edges are checked as well.
    return row.front().centre - row.front().width / 2.0f >= left - 0.01f
           && row.back().centre + row.back().width / 2.0f <= right + 0.01f;
}
} // namespace

int EffectSection::narrowestWidth() const
{
    const int n = (int) knobs.size();
    const float space = labelFont != nullptr ? labelFont->getStringWidthFloat (" ") : 0.0f;
    // Widens the gap one pixel at a time until the labels fit; each step adds n + 1 pixels, so
    // five knobs add six.
    for (int gap = minKnobGap;; ++gap)
    {
        const int width = knobsLeftMargin + rightMargin + n * knobSize + (n + 1) * gap;
        // With no font nothing can be measured, and a gap as large as knobSize ends the search, so
        // the loop always returns.
        if (labelFont == nullptr || gap >= knobSize)
            return width;
        // The knobs as distributeControls spreads them, in table order.
        std::vector<LabelRoom> row;
        // A knob with an empty label, such as the saturation knob, takes no room in the row but
        // still counts in the spacing.
        for (int i = 0; i < n; ++i)
            if (*knobs[(size_t) i].label != 0)
            {
                row.emplace_back ((float) (knobsLeftMargin + gap + i * (knobSize + gap) + knobSize / 2),
                                  labelFont->getStringWidthFloat (knobs[(size_t) i].label));
            }
        // The room runs from the end of the title tab to two pixels before the right margin, the
        // same bounds that fitLabelsToKnobs uses.
        if (shareLabelRoom (row, (float) titleTabWidth, (float) (width - rightMargin - 2), space))
            return width;
    }
}

void EffectSection::fitLabelsToKnobs()
{
    std::vector<std::pair<juce::Component*, juce::Label*>> labelled;
    for (const auto& k : knobs)
        if (auto* knob = getKnob (k.index))
            if (auto* label = getKnobLabel (k.index))
                labelled.emplace_back (knob, label);
    // shareLabelRoom works through neighbours from the left, so the labels go in in on-screen
    // order, not table order.
    std::sort (labelled.begin(), labelled.end(), [] (const auto& a, const auto& b) { return a.first->getX() < b.first->getX(); });

    std::vector<LabelRoom> row;
    float space = 0.0f;
    for (const auto& [knob, label] : labelled)
    {
        const auto font = label->getFont();
        // The widest space among the label fonts is kept between texts.
        space = std::max (space, font.getStringWidthFloat (" "));
        row.emplace_back ((float) knob->getBounds().getCentreX(), font.getStringWidthFloat (label->getText()));
    }
    // Where even that is too narrow (a strip narrower than the sections), the texts are cut.
    shareLabelRoom (row, (float) titleTabWidth, (float) (getWidth() - rightMargin - 2), space);
    for (size_t i = 0; i < labelled.size(); ++i)
    {
        auto* label = labelled[i].second;
        // Whole pixels inside the room, so that the space between texts stays.
        const int left = (int) std::ceil (row[i].centre - row[i].width / 2.0f);
        const int right = (int) std::floor (row[i].centre + row[i].width / 2.0f);
        label->setBorderSize ({ 1, 0, 1, 0 });
        // The label may squeeze its text down to this scale, which is the same scale LabelRoom
        // assumes for least.
        label->setMinimumHorizontalScale (labelLeastScale);
        // Only x and width change; the label keeps its y and height.
        label->setBounds (left, label->getY(), std::max (0, right - left), label->getHeight());
    }
}

void EffectSection::visibilityChanged()
{
    // Any first visibility change builds the controls, a hide included; later changes never
    // rebuild them.
    if (controlsBuilt)
        return;
    controlsBuilt = true;
    createControls();
}

void EffectSection::createControls()
{
    // A folded section shows no controls, so its knobs and extras are removed instead.
    if (isFolded())
    {
        removeAllKnobs();
        removeExtras();
        return;
    }
    // Every knob starts at x 0 and distributeControls then moves it; the labels are fitted only
    // after that, because they use the knob centres.
    for (const auto& k : knobs)
        addKnob (0, knobY, k.index, k.label, knobSize, 0, 0, firstParameter);
    const auto indices = knobIndices();
    distributeControls (indices, rightMargin);
    fitLabelsToKnobs();

    // A knob gets its status text once, when it is made: a section laid out again keeps
    // its knobs, and a second callback would only post the same text twice.
    for (const auto& k : knobs)
    {
        auto* knob = getKnob (k.index);
        if (knob == nullptr || knob->onValueChange != nullptr)
            continue;
        knob->setOnValueChange ([this, status = k.status] (TeskJuceKnob* changed)
        {
            const double v = changed->getValue();
            // value posts only the number, valueThenPercent posts the number and then the percent
            // text, and percent and colour post only the status text.
            if (status == EffectKnob::value || status == EffectKnob::valueThenPercent)
                postValueMessage (aggregator, (float) v);
            if (status != EffectKnob::value)
                postStatusMessage (aggregator, statusText (status, v), false);
        }, false);
    }
    addExtras();
}

void EffectSection::paintBox (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    drawEffectBox (g, 0.0f, 0.0f, (float) w, (float) h, 3.0f, title);
    // Only colour scheme 8 gets the stronger hatching alpha.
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
                                EditorServices* e, const juce::String& name, GuiImages* imageSet,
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

// mix has index 4 but comes last in the table, so it is spread to the right end, after flutter and
// sat.
EchoGuiGroup::EchoGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                            std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                            EditorServices* e, const juce::String& name, GuiImages* imageSet, ParameterHandler* handler)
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

// Two parameters but a single knob with no label; the second parameter, the type, is served by the
// choice that addExtras adds.
SaturationGuiGroup::SaturationGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                        std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                        EditorServices* e, const juce::String& name, GuiImages* imageSet,
                                        ParameterHandler* handler)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                     params::saturation::base, 2, "   dist", { { 0, "", EffectKnob::percent } }, 0)
{
}

int SaturationGuiGroup::narrowestWidth() const
{
    // From this width on the choice, 48 wide from 7 left of the knob, ends inside the box.
    return std::max (EffectSection::narrowestWidth(), 72);
}

void SaturationGuiGroup::addExtras()
{
    auto* amount = getKnob (0);
    if (amount == nullptr)
        return;
    // The choice takes the parameter's entry relative to the section's first parameter.
    constexpr int typeEntry = params::saturation::type - params::saturation::base;
    const auto& names = SaturationEffect::getTypeNames();
    // Placed relative to the amount knob, so it follows the knob wherever distributeControls put
    // it.
    typeChoice = addOrMoveEffectChoice (amount->getX() - 7, amount->getY() + 33, typeEntry, names, names);
    if (typeChoice == nullptr)
        return;
    // Shows the modulated value at the time of the build; each later choice goes straight to the
    // handler.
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
    // Only detached from the section; typeChoice is not reset here.
    if (typeChoice != nullptr)
        removeChildComponent (typeChoice);
}

ChorusGuiGroup::ChorusGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                EditorServices* e, const juce::String& name, GuiImages* imageSet,
                                ParameterHandler* handler)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                     params::chorus::base, 2, "   chorus",
                     { { 0, "mix", EffectKnob::percent }, { 1, "depth", EffectKnob::value } }, 0)
{
}

//==============================================================================
CompressorGuiGroup::CompressorGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                        std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                        EditorServices* e, const juce::String& name, GuiImages* imageSet,
                                        ParameterHandler* handler, std::shared_ptr<ComponentRepaintTimer> timer)
    : EffectSection (p, std::move (labelFontToUse), std::move (titleFontToUse), agg, e, name, imageSet, handler,
                     params::compressor::base, 5, "   comp",
                     { { 0, "attack", EffectKnob::value },
                       { 1, "release", EffectKnob::value },
                       { 2, "hold", EffectKnob::value },
                       { 3, "threshold", EffectKnob::value },
                       { 4, "mix", EffectKnob::valueThenPercent } },
                     20),
      leftCompressor (p != nullptr ? &p->getEffects().getCompressor (0) : nullptr),
      rightCompressor (p != nullptr ? &p->getEffects().getCompressor (1) : nullptr),
      sectionRepaintTimer (std::move (timer)),
      leftIndicator (agg, leftCompressor),
      rightIndicator (agg, rightCompressor)
{
    // The base got a copy of agg rather than a move because both indicators in the initialiser
    // list are built from it after the base.
    bufferAtPixelScale (*this);
}

CompressorGuiGroup::~CompressorGuiGroup()
{
    stopListening();
    stopTimer();
    if (sectionRepaintTimer != nullptr)
    {
        // Taken off the shared timer, which may outlive this section, before the indicators
        // themselves are destroyed.
        sectionRepaintTimer->removeComponent (&leftIndicator);
        sectionRepaintTimer->removeComponent (&rightIndicator);
    }
}

void CompressorGuiGroup::addExtras()
{
    const int w = getWidth();
    const int h = getHeight();
    // Two bars 3 pixels wide, at 10 and 5 pixels from the right edge, inside the 20-pixel right
    // margin this section passes to its base; their bounds use the size at the time of the build.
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
    EffectSection::onEvent (eventId, value);
}

void CompressorGuiGroup::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // The bitwise | evaluates both sides, so the dirty flag is cleared even when the cache needed
    // a render anyway.
    if (cachedBackground.needsRender (g, w, h) | backgroundDirty.exchange (false))
    {
        cachedBackground.clear();
        cachedBackground.render ([this] (juce::Graphics& background) { paintBox (background); });
    }
    // The cached box is drawn only when the clip leaves something to paint.
    if (! g.isClipEmpty())
        cachedBackground.draw (g);
}
