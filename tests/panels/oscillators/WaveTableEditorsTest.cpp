// The formula editor (checks, builds on its worker, OK and error states, opening changes
// nothing), the folder editor (token rules and the stored text) and the grey overlay.
#include "OscillatorTestSupport.h"
#include "../../engine/wavetables/WaveTableTestSupport.h"

#include "editor/OverLayComponent.h"
#include "panels/oscillators/EditWaveTablePathsGui.h"
#include "panels/oscillators/WaveTableEditor.h"

#include <gtest/gtest.h>

using namespace morvel::test;
using wavetabletest::TempFolder;

namespace
{
// A text editor tells its listeners of a change through the message loop.
void deliverTextChanges()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

class FormulaEditor : public ::testing::Test, public PanelFixture
{
protected:
    std::unique_ptr<WaveTableEditor> open (int oscillator)
    {
        auto editorPanel = std::make_unique<WaveTableEditor> ("waveTableEditor", *page, &processor->getParameterHandler(), oscillator);
        editorPanel->setBounds (150, 160, 640, 200);
        return editorPanel;
    }
    std::string playing (int oscillator) const { return processor->getFirstVoice()->getOscillatorWaveTableName (oscillator); }
    // Types text and waits for the builder's answer.
    juce::String type (WaveTableEditor& e, const juce::String& text)
    {
        e.getTextEditor()->setText (text, true);
        deliverTextChanges();
        runMessageLoopUntil ([&] { return ! e.isWaitingForBuilder(); }, 10000);
        return e.getStatusLabel().getText();
    }
};
} // namespace

TEST_F (FormulaEditor, OpeningShowsTheLastFormulaAndChangesNothing)
{
    TempFolder tables;
    wavetabletest::writeWav (tables.file ("saw.wav"), std::vector<float> (WaveTable::frameLength, 0.5f));
    const auto file = tables.folder.getChildFile ("saw.wav").getFullPathName().toStdString();
    processor->getWaveTables().loadWaveTable (1, file);
    ASSERT_EQ (playing (1), file);

    // No formula yet: an empty text, which would be a valid (silent) formula.
    auto first = open (1);
    EXPECT_EQ (first->getTextEditor()->getText(), "");
    EXPECT_EQ (first->getStatusLabel().getText(), "OK");
    EXPECT_EQ (first->getTextEditor()->getBounds(), juce::Rectangle<int> (20, 40, 600, 100));
    // Above the line of the status line, which stands over the pop-up's lower edge.
    EXPECT_EQ (first->getStatusLabel().getBounds(), juce::Rectangle<int> (255, 146, 130, 30));
    EXPECT_FALSE (first->getTextEditor()->getReturnKeyStartsNewLine());
    first.reset();
    EXPECT_EQ (playing (1), file);

    ASSERT_TRUE (processor->getWaveTables().loadExpressionWaveTable (1, "tri(w*3)"));
    processor->getWaveTables().loadWaveTable (1, file);
    auto second = open (1);
    EXPECT_EQ (second->getTextEditor()->getText(), "tri(w*3)");
    EXPECT_EQ (second->getStatusLabel().getText(), "OK");
    EXPECT_FALSE (second->isWaitingForBuilder());
    EXPECT_EQ (playing (1), file);

    // Laid out before it joins the editor, the text is drawn in the editor's colours (dark
    // on the light field), not in those JUCE gives an editor that belongs to no window.
    editor->getScaledContent().addAndMakeVisible (*second);
    const auto field = second->getTextEditor()->createComponentSnapshot ({ 0, 0, 200, 20 }, true, 1.0f);
    float darkest = 1.0f;
    for (int x = 0; x < field.getWidth(); ++x)
        for (int y = 0; y < field.getHeight(); ++y)
            darkest = std::min (darkest, field.getPixelAt (x, y).getBrightness());
    EXPECT_LT (darkest, 0.3f);
    EXPECT_GT (field.getPixelAt (150, 10).getBrightness(), 0.9f);
    editor->getScaledContent().removeChildComponent (second.get());
}

TEST_F (FormulaEditor, ValidFormulasLoadAndErrorsKeepTheTable)
{
    auto e = open (0);
    EXPECT_EQ (type (*e, "  sin(2*pi*w)*0.5 \n"), "OK");
    EXPECT_EQ (playing (0), "expression_sin(2*pi*w)*0.5");
    EXPECT_EQ (e->getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0xff30a030));
    EXPECT_EQ (e->getStatusLabel().findColour (juce::Label::backgroundColourId), juce::Colour (0x10000000));

    // A name the language does not know: refused by the check, before any build; the
    // status line says why.
    e->getTextEditor()->setText ("sin(2*pi*w)*foo", true);
    deliverTextChanges();
    EXPECT_FALSE (e->isWaitingForBuilder());
    EXPECT_EQ (e->getStatusLabel().getText(), "error in expression");
    EXPECT_TRUE (juce::String (getStatusMessage()).startsWith ("error in expression: ")) << getStatusMessage();
    EXPECT_EQ (e->getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0xffa03030));
    EXPECT_EQ (e->getStatusLabel().findColour (juce::Label::backgroundColourId), juce::Colour (0x80000000));

    // Passes the check's single point (z = 0 hides the division) but fails where z > 0.
    const juce::String elsewhere = "x*z+(--x)/z";
    EXPECT_TRUE (WaveTableEditor::checkWaveTableExpression (elsewhere));
    EXPECT_EQ (type (*e, elsewhere), "error in expression");
    EXPECT_EQ (playing (0), "expression_sin(2*pi*w)*0.5");
    EXPECT_EQ (processor->getWaveTables().getLastExpression (0), "sin(2*pi*w)*0.5");
    EXPECT_TRUE (juce::String (getStatusMessage()).startsWith ("failed to load wavetable for osc 1"));

    // Comments and empty lines are skipped; Return on the text applied builds nothing more.
    EXPECT_EQ (type (*e, "// a comment\n\ntri(w*2)"), "OK");
    EXPECT_EQ (playing (0), "expression_// a comment\n\ntri(w*2)");
    e->textEditorReturnKeyPressed (*e->getTextEditor());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! e->isWaitingForBuilder(); }, 10000));
    EXPECT_EQ (e->getStatusLabel().getText(), "OK");
}

// An error in the status line is replaced the moment the text is valid again, typed or
// brought back by escape, before any table is built; valid typing alone posts nothing.
TEST_F (FormulaEditor, AValidTextReplacesItsErrorInTheStatusLineAtOnce)
{
    auto e = open (0);
    const auto typeOnly = [&] (const juce::String& text)
    {
        e->getTextEditor()->setText (text, true);
        deliverTextChanges();
        return juce::String (getStatusMessage());
    };
    EXPECT_TRUE (typeOnly ("sin(2*pi*w)*foo").startsWith ("error in expression: "));
    e->textEditorEscapeKeyPressed (*e->getTextEditor());
    EXPECT_EQ (getStatusMessage(), "OK");

    EXPECT_TRUE (typeOnly ("sin(2*pi*").startsWith ("error in expression: "));
    // The builder only sets the label, so the status line's "OK" came from the edit; the build
    // may answer within the same turn of the loop on an idle machine.
    EXPECT_EQ (typeOnly ("sin(2*pi*w)"), "OK");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! e->isWaitingForBuilder(); }, 10000));
    EXPECT_EQ (playing (0), "expression_sin(2*pi*w)");

    postStatusMessage (events(), "0.500", false);
    EXPECT_EQ (typeOnly ("sin(2*pi*w)*0.5"), "0.500");
    runMessageLoopUntil ([&] { return ! e->isWaitingForBuilder(); }, 10000);
}

TEST_F (FormulaEditor, EscapeReturnAndFocusLossNeverReplaceATableWithAnUnchangedOrEmptyText)
{
    using Key = void (WaveTableEditor::*) (juce::TextEditor&);
    const std::pair<const char*, Key> keys[] = { { "escape", &WaveTableEditor::textEditorEscapeKeyPressed },
                                                 { "return", &WaveTableEditor::textEditorReturnKeyPressed },
                                                 { "focus lost", &WaveTableEditor::textEditorFocusLost } };
    const auto press = [&] (WaveTableEditor& e, Key key)
    {
        (e.*key) (*e.getTextEditor());
        const bool handedOn = e.isWaitingForBuilder();
        runMessageLoopUntil ([&] { return ! e.isWaitingForBuilder(); }, 10000);
        return handedOn;
    };

    // "enter expression" on an oscillator playing a wave file, then any way out: the field
    // shows no formula, or an older one, and the file keeps playing.
    TempFolder tables;
    wavetabletest::writeWav (tables.file ("saw.wav"), std::vector<float> (WaveTable::frameLength, 0.5f));
    const auto file = tables.folder.getChildFile ("saw.wav").getFullPathName().toStdString();
    for (const char* older : { "", "tri(w*3)" })
    {
        if (*older != 0)
            ASSERT_TRUE (processor->getWaveTables().loadExpressionWaveTable (1, older));
        processor->getWaveTables().loadWaveTable (1, file);
        for (const auto& [name, key] : keys)
        {
            SCOPED_TRACE (std::string (name) + " after \"" + older + "\"");
            auto e = open (1);
            EXPECT_FALSE (press (*e, key));
            EXPECT_EQ (e->getTextEditor()->getText(), older);
            EXPECT_EQ (playing (1), file);
        }
    }

    // Escape brings back the formula last applied, and applies nothing.
    auto e = open (0);
    EXPECT_EQ (type (*e, "sin(2*pi*w)"), "OK");
    EXPECT_EQ (type (*e, "sin(2*pi*"), "error in expression");
    EXPECT_FALSE (press (*e, &WaveTableEditor::textEditorEscapeKeyPressed));
    EXPECT_EQ (e->getTextEditor()->getText(), "sin(2*pi*w)");
    EXPECT_EQ (e->getStatusLabel().getText(), "OK");
    EXPECT_EQ (playing (0), "expression_sin(2*pi*w)");

    // An emptied field keeps the table, whatever key follows.
    for (const auto& [name, key] : keys)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (type (*e, "  \n"), "OK");
        EXPECT_FALSE (press (*e, key));
        EXPECT_EQ (playing (0), "expression_sin(2*pi*w)");
    }

    // Return and focus loss apply a text that differs from the one last applied.
    for (const auto& [name, key] : { keys[1], keys[2] })
    {
        SCOPED_TRACE (name);
        const juce::String formula = juce::String ("saw(w*") + (key == keys[1].second ? "2)" : "3)");
        e->getTextEditor()->setText (formula, false);
        EXPECT_TRUE (press (*e, key));
        EXPECT_EQ (playing (0), "expression_" + formula);
        EXPECT_FALSE (press (*e, key));
    }
}

TEST_F (FormulaEditor, TheLastFormulaTypedIsBuiltEvenWhenTheEditorClosesAtOnce)
{
    auto e = open (2);
    for (const char* text : { "s", "sq", "square(w", "square(w*2)" })
        e->getTextEditor()->setText (text, true);
    deliverTextChanges();
    e.reset();
    EXPECT_EQ (playing (2), "expression_square(w*2)");
}

TEST (FormulaCheck, CatchesEveryErrorAndEvaluatesEachLine)
{
    EXPECT_TRUE (WaveTableEditor::checkWaveTableExpression (""));
    EXPECT_TRUE (WaveTableEditor::checkWaveTableExpression ("// only a comment"));
    EXPECT_TRUE (WaveTableEditor::checkWaveTableExpression ("x, y\nz*w"));
    EXPECT_FALSE (WaveTableEditor::checkWaveTableExpression ("x+"));
    EXPECT_FALSE (WaveTableEditor::checkWaveTableExpression ("(x"));
    EXPECT_FALSE (WaveTableEditor::checkWaveTableExpression ("x\n(--x)"));
    EXPECT_FALSE (WaveTableEditor::checkWaveTableExpression (juce::String::repeatedString ("x+", 3000) + "x"));
}

//==============================================================================
namespace
{
class FolderEditor : public ::testing::Test, public PanelFixture
{
protected:
    FolderEditor()
    {
        for (const char* name : { "A", "B", "x#y@z;w:v<>*^|?", "ends#", "a#####b" })
            tables.folder.getChildFile (name).createDirectory();
    }
    ~FolderEditor() override { processor->getWaveTables().setWaveTablePaths ({}); }

    std::unique_ptr<EditWaveTablePathsGui> open()
    {
        auto panel = std::make_unique<EditWaveTablePathsGui> ("editWaveTablePathsGui", *page, &processor->getParameterHandler());
        panel->setBounds (20, 20, 875, 505);
        return panel;
    }
    juce::String path (const char* name) const { return tables.folder.getChildFile (name).getFullPathName(); }
    juce::String storedText() { return juce::String (processor->getSettings().getValue ("WaveTablePaths", "<none>")); }

    TempFolder tables;
};

struct TokenCase
{
    juce::String text;
    std::vector<juce::String> stored;
};
} // namespace

TEST_F (FolderEditor, KeepsTheExistingFoldersThatCanBeStored)
{
    auto panel = open();
    const auto a = path ("A"), b = path ("B"), odd = path ("x#y@z;w:v<>*^|?");
    const TokenCase cases[] = {
        { a + "\n" + b + "\n", { a, b } },
        { a + "," + b, { a, b } },
        { path ("none") + "," + b, { b } },
        { "  " + a + "  \n\n", { a } },       // surrounding blanks are no part of it
        { odd, { odd } },                     // legal on this system
        { "A\n~/B\n" + b, { b } },            // not full paths
        { "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        panel->getTextEditor()->setText (c.text, true);
        deliverTextChanges();
        const auto& kept = processor->getWaveTables().getWaveTablePaths();
        ASSERT_EQ (kept.size(), c.stored.size());
        juce::String expectedText;
        for (size_t i = 0; i < kept.size(); ++i)
        {
            EXPECT_EQ (juce::String (kept[i]), c.stored[i]);
            expectedText << c.stored[i] << "#####";
        }
        EXPECT_EQ (storedText(), expectedText);
    }
}

TEST_F (FolderEditor, RefusesATextTheStoredListCannotHoldAndKeepsTheList)
{
    const auto a = path ("A"), b = path ("B");
    ASSERT_TRUE (EditWaveTablePathsGui::storeFolderList (*processor, a + "\n" + b));
    const auto kept = storedText();
    ASSERT_EQ (kept, a + "#####" + b + "#####");

    const juce::String refused[] = {
        "\"" + a + "\"\n" + b,             // quotes stay in the token: no such folder
        a + "\n\"" + b + "\n" + a,          // an open quote takes in the lines after it
        "\"" + path ("C,D") + "\"",         // the comma's only way into a line
        path ("a#####b"),                   // would come back as two folders
        path ("ends#") + "\n" + b,          // and this one cut short
    };
    for (const auto& text : refused)
    {
        SCOPED_TRACE (text);
        postStatusMessage (processor->getEventAggregator(), "-", false);
        EXPECT_FALSE (EditWaveTablePathsGui::storeFolderList (*processor, text));
        EXPECT_EQ (storedText(), kept);
        EXPECT_EQ (processor->getWaveTables().getWaveTablePaths(), (std::vector<std::string> { a.toStdString(), b.toStdString() }));
        EXPECT_TRUE (juce::String (getStatusMessage()).startsWith ("wave table paths not stored: "));
    }

    // Typed into the panel, the same.
    auto panel = open();
    panel->getTextEditor()->setText (path ("a#####b"), true);
    deliverTextChanges();
    EXPECT_EQ (storedText(), kept);
}

TEST_F (FolderEditor, ShowsTheStoredFoldersAndAppendsChosenOnesAsLines)
{
    processor->getWaveTables().setWaveTablePaths ({ path ("A").toStdString(), path ("B").toStdString() });
    auto panel = open();
    EXPECT_EQ (panel->getTextEditor()->getText(), path ("A") + "\n" + path ("B") + "\n");
    EXPECT_TRUE (panel->getTextEditor()->getReturnKeyStartsNewLine());
    EXPECT_EQ (panel->getHelpLabel().getBounds(), juce::Rectangle<int> (20, 40, 735, 75));
    EXPECT_EQ (panel->getOpenFolderButton().getBounds(), juce::Rectangle<int> (755, 95, 100, 20));
    EXPECT_EQ (panel->getTextEditor()->getBounds(), juce::Rectangle<int> (20, 125, 835, 360));

    panel->getTextEditor()->setText ("", true);
    deliverTextChanges();
    EXPECT_EQ (storedText(), "");
    panel->appendChosenFolder (juce::File (path ("A")));
    EXPECT_EQ (panel->getTextEditor()->getText(), "\n" + path ("A") + "\n");
    panel->appendChosenFolder (juce::File (path ("B")));
    EXPECT_EQ (panel->getTextEditor()->getText(), "\n" + path ("A") + "\n" + path ("B") + "\n");
    deliverTextChanges();
    EXPECT_EQ (storedText(), path ("A") + "#####" + path ("B") + "#####");

    // A folder the text could not give back is refused with a message.
    tables.folder.getChildFile ("C,D").createDirectory();
    panel->appendChosenFolder (tables.folder.getChildFile ("C,D"));
    EXPECT_EQ (panel->getTextEditor()->getText(), "\n" + path ("A") + "\n" + path ("B") + "\n");
    EXPECT_TRUE (juce::String (getStatusMessage()).contains ("C,D"));
}

//==============================================================================
TEST (OverLay, GreyLayerKeepsThePopUpUntilAPressBesideIt)
{
    int clicks = 0;
    OverLayComponent overlay ([&] { ++clicks; });
    overlay.setBounds (0, 0, 100, 80);
    auto popUp = std::make_shared<juce::Component>();
    std::weak_ptr<juce::Component> watch = popUp;
    popUp->setBounds (20, 20, 40, 30);
    overlay.setPopUp (std::move (popUp));
    EXPECT_EQ (overlay.getNumChildComponents(), 1);
    EXPECT_TRUE (overlay.getPopUp()->isVisible());

    const auto grey = pixelAt (overlay, 5, 5);
    EXPECT_EQ (grey.getAlpha(), 0xa0);
    EXPECT_NEAR (grey.getRed(), 0x60, 1);

    overlay.mouseDown (mouseEvent (overlay, { 5.0f, 5.0f }));
    EXPECT_TRUE (watch.expired());
    EXPECT_EQ (overlay.getNumChildComponents(), 0);
    EXPECT_EQ (clicks, 1);

    OverLayComponent silent ({});
    silent.mouseDown (mouseEvent (silent, { 1.0f, 1.0f })); // no callback: nothing happens
}
