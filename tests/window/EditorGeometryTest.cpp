// The editor as a musician sees it at 50, 100 and 200 %, with every panel and every pop-up
// (spline oscillator pop-up, formula editor, folder editor, preset browser): every visible
// component lies inside its parent, every label shows a text, every text (label, choice, text
// button) is drawn whole, not cut by its box or a parent's, and no two texts cover each other
// or run together. The window scales its content with a transform, so bounds are the same at
// every size; what the size changes is where text lands on the pixel grid at the rendered font
// size: texts are measured by the ink they leave, drawn at that size.
#include "sound/SoundPanelSupport.h"

#include "editor/MultiChoice.h"
#include "editor/OverLayComponent.h"
#include "editor/ParameterShower.h"
#include "editor/TeskTextButton.h"
#include "editor/TeskTextMultiButton.h"
#include "engine/voice/OscillatorSlot.h"
#include "expression/CompileExpressions.h"
#include "panels/oscillators/WaveTableEditor.h"
#include "panels/presets/PresetsBrowser.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"
#include "window/MainGui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace morvel::test;

namespace
{
// What the specified layout lays over the panels on purpose, by component name, with the
// reason: its texts may cover any other, and it may stand empty.
struct Overlay
{
    const char* name;
    const char* reason;
};

const Overlay overlays[] = {
    { "parametershower", "the status line is an always-on-top overlay that shows a value over the panels for a moment and "
                         "is empty between" },
};

bool isScrolledContent (const juce::Component& c)
{
    // A viewport's content is as large as what it scrolls.
    auto* holder = c.getParentComponent();
    auto* viewport = holder != nullptr ? dynamic_cast<juce::Viewport*> (holder->getParentComponent()) : nullptr;
    return viewport != nullptr && viewport->getViewedComponent() == &c;
}

juce::String describe (const juce::Component& c)
{
    juce::String path;
    for (auto* p = &c; p != nullptr && dynamic_cast<const MainGui*> (p) == nullptr; p = p->getParentComponent())
        path = (p->getName().isNotEmpty() ? p->getName() : juce::String ("?")) + (path.isEmpty() ? "" : " / ") + path;
    if (auto* label = dynamic_cast<const juce::Label*> (&c))
        path << " \"" << label->getText() << "\"";
    return path;
}

bool isText (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->getText().trim().isNotEmpty();
    return dynamic_cast<MultiChoice*> (&c) != nullptr || dynamic_cast<TeskTextButton*> (&c) != nullptr
           || dynamic_cast<TeskTextMultiButton*> (&c) != nullptr;
}

struct Text
{
    juce::Component* component;
    juce::Component* layer;          // the child of the main component it belongs to
    juce::Rectangle<int> ink;        // window pixels, at the size inspected
    juce::Rectangle<float> typeset;  // where its words stand, in the main component
    float space = 0.0f;              // half the width of a space of its font
};

// Where c's painting puts colour at scale s, unclipped, in window pixels: what the musician
// would see of it if nothing cut it. c's box in window pixels is `box`; its fraction of a
// pixel is kept, as glyphs land on the pixel grid by it.
juce::Rectangle<int> inkOf (juce::Component& c, juce::Rectangle<float> box, float s)
{
    // A label's background fills its box, which, painted unclipped, would be the whole picture;
    // one fainter than a quarter is no ink, as below.
    if (auto* label = dynamic_cast<juce::Label*> (&c);
        label != nullptr && label->isColourSpecified (juce::Label::backgroundColourId)
        && label->findColour (juce::Label::backgroundColourId).getAlpha() >= 64)
    {
        const auto background = label->findColour (juce::Label::backgroundColourId);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        const auto text = inkOf (c, box, s);
        label->setColour (juce::Label::backgroundColourId, background);
        return text.getUnion (box.getSmallestIntegerContainer());
    }
    constexpr int margin = 40;
    const float fx = box.getX() - std::floor (box.getX()), fy = box.getY() - std::floor (box.getY());
    juce::Image image (juce::Image::ARGB, (int) std::ceil (box.getWidth() + fx) + 2 * margin,
                       (int) std::ceil (box.getHeight() + fy) + 2 * margin, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (s).translated ((float) margin + fx, (float) margin + fy));
        const bool unclipped = c.isPaintingUnclipped();
        c.setPaintingIsUnclipped (true);
        c.paintEntireComponent (g, true);
        c.setPaintingIsUnclipped (unclipped);
    }
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int most = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            most = std::max (most, (int) pixels.getPixelColour (x, y).getAlpha());
    // Faint edges of antialiasing and shadows are nothing a musician misses when cut.
    const int least = std::max (1, most / 4);
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() >= least)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    return ink.translated ((int) std::floor (box.getX()) - margin, (int) std::floor (box.getY()) - margin);
}

// Where a label sets its words, in its own coordinates: one line, squeezed or cut to the
// label's width, placed by its justification (as SchemeLabel and juce::Label draw it).
// Choices and buttons: their whole box.
juce::Rectangle<float> typesetBoxOf (juce::Component& c)
{
    auto* label = dynamic_cast<juce::Label*> (&c);
    if (label == nullptr)
        return c.getLocalBounds().toFloat();
    const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds()).toFloat();
    const auto font = label->getFont();
    const juce::Rectangle<float> text (std::min (font.getStringWidthFloat (label->getText()), area.getWidth()),
                                       std::min (font.getHeight(), area.getHeight()));
    return label->getJustificationType().appliedToRectangle (text, area);
}

bool isInOverlay (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        for (const auto& overlay : overlays)
            if (p->getName() == overlay.name)
                return true;
    return false;
}

template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<T*> (child))
            return found;
    return nullptr;
}

template <typename T>
int countShown (juce::Component& root)
{
    int n = 0;
    for (auto* child : root.getChildren())
        if (child->isVisible())
            n += (dynamic_cast<T*> (child) != nullptr ? 1 : 0) + countShown<T> (*child);
    return n;
}

// The pop-ups and their grey layer stand over the panels: what lies under them is background.
bool isPopUpLayer (const juce::Component& layer)
{
    return dynamic_cast<const OverLayComponent*> (&layer) != nullptr || dynamic_cast<const SplineOscillatorGui*> (&layer) != nullptr
           || dynamic_cast<const PresetsBrowser*> (&layer) != nullptr;
}

// What is wrong with the main component's picture at scale s, one line per fault.
class Inspection
{
public:
    Inspection (MainGui& m, float scale) : main (m), s (scale) {}

    std::vector<std::string> run()
    {
        walk (main, nullptr, main.getLocalBounds().toFloat() * s);
        for (size_t a = 0; a < texts.size(); ++a)
            for (size_t b = a + 1; b < texts.size(); ++b)
                checkPair (texts[a], texts[b]);
        return faults;
    }
    // Every text found by run().
    const std::vector<Text>& getTexts() const { return texts; }

private:
    // `visible`: the part of the window, in window pixels, that c and its ancestors let show.
    void walk (juce::Component& c, juce::Component* layer, juce::Rectangle<float> visible)
    {
        for (auto* child : c.getChildren())
        {
            if (! child->isVisible())
                continue;
            auto* childLayer = layer != nullptr ? layer : child;
            // Bounds scale with the window, so this is the same at every size.
            if (! isScrolledContent (*child) && ! c.getLocalBounds().contains (child->getBounds()))
                fault (describe (*child) + " " + child->getBounds().toString() + " lies outside its parent "
                       + c.getLocalBounds().toString());
            const auto box = main.getLocalArea (child, child->getLocalBounds()).toFloat() * s;
            const auto shown = visible.getIntersection (box);
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().trim().isEmpty()
                                                                  && ! isInOverlay (*label))
                fault (describe (*child) + " is a label that shows no text");
            if (isText (*child))
            {
                const auto ink = inkOf (*child, box, s);
                // The clip of each component is the smallest run of whole pixels around it.
                const auto shownPixels = shown.getSmallestIntegerContainer();
                if (! ink.isEmpty() && ! shownPixels.contains (ink))
                    fault (describe (*child) + " is cut: it draws over " + ink.toString() + ", of which only "
                           + shownPixels.toString() + " shows");
                float space = 0.0f;
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    space = label->getFont().getStringWidthFloat (" ") / 2.0f;
                texts.push_back ({ child, childLayer, ink, main.getLocalArea (child, typesetBoxOf (*child)), space });
            }
            walk (*child, childLayer, shown);
        }
    }

    void checkPair (const Text& a, const Text& b)
    {
        if (a.layer != b.layer && (isPopUpLayer (*a.layer) || isPopUpLayer (*b.layer)))
            return;
        if (isInOverlay (*a.component) || isInOverlay (*b.component))
            return;
        const auto pair = describe (*a.component) + " and " + describe (*b.component);
        if (a.ink.intersects (b.ink))
            fault (pair + " cover each other: " + a.ink.toString() + " / " + b.ink.toString());
        // Texts closer than a space read as one word ("feedbacktime"); where the words stand
        // scales with the window.
        else if (a.typeset.expanded (a.space, 0.0f).intersects (b.typeset.expanded (b.space, 0.0f)))
            fault (pair + " run into each other: closer than a space");
    }

    void fault (const juce::String& what) { faults.push_back (what.toStdString()); }

    MainGui& main;
    const float s;
    std::vector<Text> texts;
    std::vector<std::string> faults;
};

class EditorGeometry : public ::testing::Test, public EditorFixture
{
protected:
    EditorGeometry() : main (*editor->getMainGui()) { resetEditorSettings (processor->getSettings()); }
    ~EditorGeometry() override { resetEditorSettings (processor->getSettings()); }

    void tick() { main.timerCallback(); }

    // What the editor shows now, at each size.
    void expectWholeAtEverySize()
    {
        for (int percent : { 50, 100, 200 })
        {
            SCOPED_TRACE (juce::String (percent) + " %");
            events()->postEvent (EventIds::editorSizeChosen, percent);
            const auto faults = Inspection (main, (float) percent / 100.0f).run();
            std::string list;
            for (const auto& fault : faults)
                list += "\n  " + fault;
            EXPECT_TRUE (faults.empty()) << faults.size() << " faults:" << list;
        }
        events()->postEvent (EventIds::editorSizeChosen, 100);
    }

    void setOscillatorKinds (int first, int second, int third)
    {
        const int kinds[] = { first, second, third };
        for (int oscillator = 0; oscillator < 3; ++oscillator)
        {
            processor->getWaveTables().setOscillatorType (oscillator, kinds[oscillator]);
            main.setOscillatorPanel (oscillator);
        }
    }

    MainGui& main;
};
} // namespace

TEST_F (EditorGeometry, PanelsOfANewInstance)
{
    expectWholeAtEverySize();
}

TEST_F (EditorGeometry, PanelsWithEveryOscillatorKindEveryEffectUnfoldedAndRoutingsOfEveryKind)
{
    // A state with every effect on unfolds every section.
    MorvelAudioProcessor source;
    for (int active : { params::reverb::mix, params::echo::mix, params::saturation::amount, params::chorus::mix, params::compressor::ratio })
        source.getParameterHandler().setParameter (active, 0.5);
    restoreOnHostThread (*processor, stateOf (source));
    setOscillatorKinds (OscillatorSlot::classicType, OscillatorSlot::splineType, OscillatorSlot::waveTableType);
    for (int source : { modulation::lfo1, modulation::envelope2, modulation::oscillator1, modulation::aux1, modulation::modWheel })
    {
        editor->setSelectedModulationSource (source);
        editor->addModulationFromSelectedSource (params::filter::cutoff);
    }
    // The effects unfold and the rows are rebuilt on the panels' ticks.
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        for (auto* child : main.getChildren())
            if (auto* strip = dynamic_cast<EffectsGuiGroup*> (child); strip != nullptr && strip->compressorSection.getKnob (4) == nullptr)
                return false;
        return countShown<AuxSlotGuiComponent> (main) == 1 && countShown<ModulationSlotGuiComponent> (main) == 3;
    }, 3000));
    expectWholeAtEverySize();
}

TEST_F (EditorGeometry, SplineOscillatorPopUp)
{
    setOscillatorKinds (OscillatorSlot::classicType, OscillatorSlot::classicType, OscillatorSlot::splineType);
    main.onEditShape (2);
    tick();
    ASSERT_NE (main.getSplineEditor(), nullptr);
    expectWholeAtEverySize();
}

TEST_F (EditorGeometry, FormulaEditor)
{
    setOscillatorKinds (OscillatorSlot::classicType, OscillatorSlot::classicType, OscillatorSlot::waveTableType);
    main.onEditExpression (2);
    tick();
    ASSERT_NE (main.getPopUpOverlay(), nullptr);
    expectWholeAtEverySize();
}

TEST_F (EditorGeometry, TheLongestFormulaErrorStaysOnOneLineInsideTheStatusLinesPlate)
{
    setOscillatorKinds (OscillatorSlot::classicType, OscillatorSlot::classicType, OscillatorSlot::waveTableType);
    main.onEditExpression (2);
    tick();
    auto* overlay = main.getPopUpOverlay();
    auto* formulaEditor = overlay != nullptr ? dynamic_cast<WaveTableEditor*> (overlay->getPopUp()) : nullptr;
    ASSERT_NE (formulaEditor, nullptr);

    // The start-up message holds the line against ordinary texts for 30 paints.
    auto& statusLine = main.getStatusLine();
    for (int paints = 0; paints < 31; ++paints)
        statusLine.createComponentSnapshot (statusLine.getLocalBounds());

    // The longest text the formula editor takes, which its error quotes whole.
    const juce::String formula = "2 " + juce::String::repeatedString ("3", (int) TeskScript::maxFormulaLength - 2);
    formulaEditor->getTextEditor()->setText (formula, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return juce::String (getStatusMessage()).contains (formula); }))
        << getStatusMessage().substr (0, 100);
    const juce::String message (getStatusMessage());
    ASSERT_TRUE (message.startsWith (WaveTableEditor::errorText)) << message.substring (0, 80);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statusLine.getShownText() == message; }));
    // What the status line cuts short, the formula editor's label holds.
    EXPECT_EQ (formulaEditor->getStatusLabel().getText(), WaveTableEditor::errorText);
    EXPECT_EQ (formulaEditor->getStatusLabel().getTooltip(), message);

    auto* line = findChild<juce::Label> (statusLine);
    ASSERT_NE (line, nullptr);
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    EXPECT_TRUE (line->getText().endsWith (ellipsis)) << line->getText().substring (0, 80);
    EXPECT_TRUE (message.startsWith (line->getText().dropLastCharacters (1).trimEnd())) << line->getText().substring (0, 80);
    EXPECT_TRUE (line->getText().startsWith ("error in expression: Syntax error")) << line->getText().substring (0, 80);

    for (int percent : { 50, 100, 200 })
    {
        SCOPED_TRACE (juce::String (percent) + " %");
        const float s = (float) percent / 100.0f;
        Inspection inspection (main, s);
        inspection.run();
        const Text* status = nullptr;
        for (const auto& text : inspection.getTexts())
            if (text.component == line)
                status = &text;
        ASSERT_NE (status, nullptr);
        const auto plate = (main.getLocalArea (&statusLine, statusLine.getLocalBounds()).toFloat() * s).getSmallestIntegerContainer();
        EXPECT_TRUE (plate.contains (status->ink)) << status->ink.toString() << " outside the plate " << plate.toString();
        EXPECT_LE (status->ink.getHeight(), std::ceil (line->getFont().getHeight() * s)) << "more than one line";
        // The panels lie under the pop-up's grey layer; the pop-up's own texts stand with it.
        for (const auto& text : inspection.getTexts())
            if (isPopUpLayer (*text.layer) && text.ink.intersects (status->ink))
                ADD_FAILURE() << "the status line covers " << describe (*text.component) << " " << text.ink.toString()
                              << " with " << status->ink.toString();
    }
}

TEST_F (EditorGeometry, FolderEditor)
{
    main.showWaveTablePathsEditor();
    tick();
    ASSERT_NE (main.getPopUpOverlay(), nullptr);
    expectWholeAtEverySize();
}

TEST_F (EditorGeometry, PresetBrowser)
{
    events()->postEvent (EventIds::presetBrowserShown, 1);
    tick();
    ASSERT_NE (main.getPresetsBrowser(), nullptr);
    runFor (300);
    expectWholeAtEverySize();
}

