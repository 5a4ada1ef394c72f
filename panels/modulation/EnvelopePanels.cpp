/*
 * Builds the envelope pages. Each EnvelopeGuiGroup lays out five stage knobs that accept aux
 * drops, plus an AhdsrCurvynessGui. That widget draws the envelope from the handler's modulated
 * stage values and edits the curvature parameter as a knob. The page's timer follows modulation
 * and automation: hasTickWork asks for a tick when a stage or the curvature differs from what is
 * shown, and followParameters then records the new values and repaints. TabbedEnvelopeGuiGroup
 * holds the pages under a tab button, attaches one page at a time, and turns drags on a tab into
 * that envelope's modulation source.
 */
#include "panels/modulation/EnvelopePanels.h"

#include "panels/modulation/ModulationSourceDrag.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

#include <charconv>
#include <cmath>

namespace
{
// Indexed by stage knob, with one label for each of the numStageKnobs knobs.
const char* const stageLabels[] = { "attack", "hold", "decay", "sustain", "release" };
// The curvature parameter's offset from a page's first parameter. It is also the slot key under
// which the curve widget is registered with setOtherComponent.
constexpr int curveOffset = params::envelope::curve;
} // namespace

//==============================================================================
AhdsrCurvynessGui::AhdsrCurvynessGui (const juce::String& name, Callback callback, int first, ParameterHandler* handler,
                                      GuiPage* source)
    : TeskJuceKnob (name, 0, std::move (callback), true),
      firstParameter (first),
      parameterHandler (handler),
      colourSource (source)
{
    // Curvature runs from 0 to 1 in steps of 0.001.
    setRange (0.0, 1.0, 0.001);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
}

AhdsrCurvynessGui::~AhdsrCurvynessGui() = default;

std::string AhdsrCurvynessGui::curvatureText (double value)
{
    // Rounds to a whole percent: 0.304 becomes 30 and gives "30% exponential 70% linear".
    const long d = std::lround (value * 100.0);
    return std::to_string (d) + "% exponential " + std::to_string (100 - d) + "% linear";
}

juce::Path AhdsrCurvynessGui::makeCurve (float a, float h, float d, float s, float r, float k)
{
    // The sustain is drawn as long as a quarter of the other stages together.
    const float sustainWidth = (float) ((double) ((h + a + d + r) * 0.25f) + 0.01);
    // Maps a knob value to its stage length in seconds, 8 x^3, the same formula as
    // stageLengthText. Segment widths are therefore proportional to stage durations.
    const auto cube = [] (float x) { return 8.0f * x * x * x; };
    float A = cube (a), B = cube (h), C = cube (d), F = cube (sustainWidth);
    const float R = cube (r);
    // Normalises the widths. R needs no scaling because the release always ends at x = 1. With a =
    // h = d = r = 0.5, each cube is 1, sustainWidth is 0.51 (cube about 1.061), the total is about
    // 5.061, and A is about 0.198.
    const float total = A + B + C + F + R;
    A /= total;
    B /= total;
    C /= total;
    F /= total;

    juce::Path p;
    p.startNewSubPath (0.0f, 1.0f);
    // Attack from (0, 1) to the peak at (A, 0). With k = 0 the control point sits on the start
    // point and the segment is straight; with k = 1 the control point is at (0, 0) and the segment
    // bows.
    p.quadraticTo (0.0f, 1.0f - k, A, 0.0f);
    p.lineTo (A + B, 0.0f);
    // Decay from the peak down to the sustain level 1 - s, with a control height of (1 - s) k.
    p.quadraticTo (A + B, (1.0f - s) * k, A + B + C, 1.0f - s);
    p.lineTo (A + B + C + F, 1.0f - s);
    // Release from the sustain level to silence at (1, 1).
    p.quadraticTo (A + B + C + F, k * s + 1.0f - s, 1.0f, 1.0f);
    return p;
}

void AhdsrCurvynessGui::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // With no width there is nothing to draw.
    if (w == 0)
        return;
    const auto& scheme = colourSource != nullptr ? colourSource->getColourScheme() : Colorable::getDefaultScheme();
    // Uses scheme colour 1 while the widget is pressed or dragged, and colour 4 otherwise.
    g.setColour (isMouseDown || isDragging ? scheme[1] : scheme[4]);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 6.0f);

    const auto value = [this] (int offset)
    {
        // Without a handler every stage reads as 0.
        return parameterHandler != nullptr ? (float) parameterHandler->getModulatedValue (firstParameter + offset) : 0.0f;
    };
    using namespace params::envelope;
    // The curvature comes from the widget's own value, so a drag reshapes the drawing before the
    // parameter follows.
    auto curve = makeCurve (value (attack), value (hold), value (decay), value (sustain), value (release), (float) getValue());
    // The curve spans the unit square: (0, 1) to the peak at y 0 and on to (1, 1).
    curve.applyTransform (juce::AffineTransform::scale ((float) w - 6.0f, (float) h - 6.0f).translated (3.0f, 3.0f));
    g.setColour (juce::Colours::white);
    g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

//==============================================================================
EnvelopeGuiGroup::EnvelopeGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                    std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                    EditorServices* e, const juce::String& name, GuiImages* imageSet,
                                    ParameterHandler* handler, int index, std::function<void (int)> onDrop)
    : GuiGroup (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                params::envelope::index (index, 0), params::envelope::size),
      envelopeIndex (index),
      onModulationDrop (std::move (onDrop))
{
}

// The slot is cleared before the widget is freed, so the group keeps no pointer to it.
EnvelopeGuiGroup::~EnvelopeGuiGroup()
{
    stopListening();
    stopTimer();
    setOtherComponent (curveOffset, nullptr);
    curvatureDisplay.reset();
}

std::string EnvelopeGuiGroup::stageLengthText (double knobValue)
{
    const float v = (float) knobValue;
    char text[64];
    // Fixed notation with three decimals: 0.5 gives 8 x 0.125 = 1.000, shown as "1.000 sec".
    const auto result = std::to_chars (text, text + sizeof (text), (double) (8.0f * v * v * v), std::chars_format::fixed, 3);
    return std::string (text, result.ptr) + " sec";
}

void EnvelopeGuiGroup::visibilityChanged()
{
    // Every visibility change rebuilds the page, including a new curve widget.
    build();
}

void EnvelopeGuiGroup::build()
{
    std::vector<int> indices;
    for (int i = 0; i < numStageKnobs; ++i)
    {
        // All knobs are added at y 15, and distributeKnobs then spreads them horizontally.
        addKnob (0, 15, i, stageLabels[i], knobSize, 0, 0, firstParameter);
        indices.push_back (i);
    }
    distributeKnobs (indices);

    for (int i = 0; i < numStageKnobs; ++i)
    {
        auto* knob = getKnob (i);
        if (knob == nullptr)
            continue;
        knob->acceptsDrops = true;
        // The stages take the aux controllers and the mod wheel only.
        knob->dropInterest = [this] { return ModulationSourceDrag::isAux (ModulationSourceDrag::selectedSource (*this)); };
        knob->onDrop = [this, i] (const juce::DragAndDropTarget::SourceDetails&)
        {
            if (onModulationDrop != nullptr)
                onModulationDrop (firstParameter + i);
        };
        // A knob that already has a value callback keeps it when the page is rebuilt.
        if (knob->onValueChange != nullptr)
            continue;
        // The sustain knob posts its value, while the other stages post their length in seconds.
        // The sustain callback returns early, posting nothing, while no curve widget exists.
        if (i == params::envelope::sustain)
            knob->setOnValueChange ([this] (TeskJuceKnob* k)
            {
                if (curvatureDisplay == nullptr)
                    return;
                curvatureDisplay->repaint();
                postValueMessage (aggregator, (float) k->getValue());
            }, false);
        else
            knob->setOnValueChange ([this] (TeskJuceKnob* k)
            {
                postStatusMessage (aggregator, stageLengthText (k->getValue()), false);
                if (curvatureDisplay != nullptr)
                    curvatureDisplay->repaint();
            }, false);
    }

    // A rebuild replaces the curve widget: the old one is detached and its slot cleared before the
    // new one is made.
    if (curvatureDisplay != nullptr)
    {
        removeChildComponent (curvatureDisplay.get());
        setOtherComponent (curveOffset, nullptr);
    }
    curvatureDisplay = std::make_unique<AhdsrCurvynessGui> ("AhdsrCurvyNessGui", [this] (TeskJuceKnob* k) { curvatureChanged (k); },
                                                            firstParameter, parameterHandler, this);
    auto* display = curvatureDisplay.get();
    display->acceptsDrops = false;
    display->setBounds (0, 90, 150, 20);
    centreHorizontally (display);
    display->setVelocityBasedMode (false);
    // Sets the starting value without notification, so building the page writes nothing back to
    // the parameter.
    display->setValue (getParameterValue (firstParameter + curveOffset), juce::dontSendNotification);
    const int curveParameter = firstParameter + curveOffset;
    // Gesture begin and end bracket the host writes done in curvatureChanged.
    display->onGestureBegin = [this, curveParameter] (TeskJuceKnob*)
    {
        if (processor != nullptr)
            processor->beginParameterGesture (curveParameter);
    };
    display->onGestureEnd = [this, curveParameter] (TeskJuceKnob*)
    {
        if (processor != nullptr)
            processor->endParameterGesture (curveParameter);
    };
    setOtherComponent (curveOffset, display);
    addAndMakeVisible (display);
    display->toFront (false);
}

void EnvelopeGuiGroup::curvatureChanged (TeskJuceKnob* display)
{
    const float v = (float) display->getValue();
    // A widget that only shows its value does not write to the host. The status text is posted
    // either way.
    if (processor != nullptr && ! display->isShowingValueOnly())
        processor->setParameterNotifyingHost (firstParameter + curveOffset, v);
    postStatusMessage (aggregator, AhdsrCurvynessGui::curvatureText (display->getValue()), false);
}

void EnvelopeGuiGroup::followParameters()
{
    auto* display = curvatureDisplay.get();
    if (display == nullptr || parameterHandler == nullptr)
        return;
    bool changed = false;
    for (int i = 0; i < numStageKnobs; ++i)
    {
        const double v = parameterHandler->getModulatedValue (firstParameter + i);
        // Every stage's shown value is updated, and changed records whether any of them moved.
        changed = changed || v != shownStages[(size_t) i];
        shownStages[(size_t) i] = v;
    }
    // The value is not overwritten while the user holds or drags the widget.
    if (! display->isMouseDown && ! display->isDragging)
    {
        const double value = getParameterValue (firstParameter + curveOffset);
        // The tolerance keeps float noise from causing a repaint on every tick.
        if (std::abs (display->getValue() - value) > 1.0e-6)
        {
            display->setValue (value, juce::dontSendNotification);
            changed = true;
        }
    }
    if (changed)
        display->repaint();
}

bool EnvelopeGuiGroup::hasTickWork()
{
    if (GuiGroup::hasTickWork())
        return true;
    // What followParameters would change: modulation moves the stages without an event.
    auto* display = curvatureDisplay.get();
    if (display == nullptr || parameterHandler == nullptr)
        return false;
    for (int i = 0; i < numStageKnobs; ++i)
        if (parameterHandler->getModulatedValue (firstParameter + i) != shownStages[(size_t) i])
            return true;
    // The same tests as followParameters, but without writing anything.
    return ! display->isMouseDown && ! display->isDragging
           && std::abs (display->getValue() - getParameterValue (firstParameter + curveOffset)) > 1.0e-6;
}

void EnvelopeGuiGroup::timerCallback()
{
    // The base tick runs first, then the curve widget follows the parameters.
    GuiGroup::timerCallback();
    followParameters();
}

void EnvelopeGuiGroup::mouseDown (const juce::MouseEvent&)
{
    // A press on the page starts a possible source drag, never the settings menu.
    isDraggingSource = false;
}

void EnvelopeGuiGroup::mouseDrag (const juce::MouseEvent& e)
{
    // The page drags envelope1 offset by its envelope index.
    ModulationSourceDrag::startFromPage (*this, e, isDraggingSource, modulation::envelope1 + envelopeIndex, onSourceDragStart);
}

//==============================================================================
TabbedEnvelopeGuiGroup::TabbedEnvelopeGuiGroup (const juce::String& name, std::shared_ptr<juce::Font> font,
                                                std::shared_ptr<EventAggregator> aggregator,
                                                std::function<void (modulation::ModulationSource)> onDragStart)
    : juce::Component (name),
      tabButton ("envelopeTabs", std::move (font), std::move (aggregator), [this] { showTab (tabButton.getSelectedIndex()); },
                 [] (int, bool, int) {}),
      onSourceDragStart (std::move (onDragStart))
{
    // A drag on a tab offers the selected tab's envelope as the source.
    tabButton.setOnDragStart ([this]
    {
        if (onSourceDragStart != nullptr)
            onSourceDragStart ((modulation::ModulationSource) (modulation::envelope1 + tabButton.getSelectedIndex()));
    });
}

TabbedEnvelopeGuiGroup::~TabbedEnvelopeGuiGroup()
{
    // Pages and the tab button are detached before the members holding them go.
    for (auto& page : pages)
        removeChildComponent (page.get());
    removeChildComponent (&tabButton);
}

EnvelopeGuiGroup* TabbedEnvelopeGuiGroup::getPage (int index) const
{
    // An out-of-range index gives nullptr.
    return index >= 0 && index < (int) pages.size() ? pages[(size_t) index].get() : nullptr;
}

void TabbedEnvelopeGuiGroup::addEnvelopeGroup (std::shared_ptr<EnvelopeGuiGroup> page)
{
    // A null page is ignored.
    if (page == nullptr)
        return;
    // A page without its own drag callback takes the group's callback.
    if (page->onSourceDragStart == nullptr)
        page->onSourceDragStart = onSourceDragStart;
    pages.push_back (std::move (page));
    // The tab texts are rebuilt on each add, giving "env 1" to "env n".
    ++pageCount;
    std::vector<std::string> texts;
    for (int i = 1; i <= pageCount; ++i)
        texts.push_back ("env " + std::to_string (i));
    tabButton.setTexts (texts);
}

void TabbedEnvelopeGuiGroup::showTab (int index)
{
    // An invalid index leaves the current page showing.
    auto* page = getPage (index);
    if (page == nullptr)
        return;
    // Detaches whichever pages are attached, so only the chosen page is a child afterwards.
    for (auto& p : pages)
        if (p->getParentComponent() == this)
            removeChildComponent (p.get());
    // Tab and page always agree, also when the section is shown again.
    if (tabButton.getSelectedIndex() != index)
        tabButton.setSelectedIndex (index);
    // The page sits below the tab row with a 1 px gap.
    page->setBounds (0, tabHeight + 1, getWidth(), getHeight() - (tabHeight + 1));
    page->setVisible (true);
    addAndMakeVisible (page);
    page->toFront (false);
}

void TabbedEnvelopeGuiGroup::visibilityChanged()
{
    // Nothing is shown until a page has been added.
    if (pageCount < 1)
        return;
    tabButton.setBounds (1, 1, getWidth() - 2, tabHeight);
    addAndMakeVisible (tabButton);
    tabButton.toFront (false);
    // Each show returns to the first tab.
    showTab (0);
}
