#include "panels/oscillators/WaveTableEditor.h"

#include "engine/wavetables/ExpressionJuce.h"
#include "engine/wavetables/WaveTableStore.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/RankedLock.h"

#include <mutex>
#include <utility>

// Builds the newest formula it was given, one at a time: formulas typed while one is built
// replace each other, so a burst of keystrokes costs at most two builds.
class WaveTableEditor::FormulaBuilder : public juce::Thread
{
public:
    FormulaBuilder (WaveTableEditor& owner, MorvelAudioProcessor* p, int osc)
        : juce::Thread ("formula builder"), editor (&owner), processor (p), oscillator (osc)
    {
    }

    ~FormulaBuilder() override
    {
        signalThreadShouldExit();
        notify();
        // The builds finish first: they never take a lock the message thread holds.
        stopThread (30000);
    }

    void request (const juce::String& formula)
    {
        {
            const std::lock_guard<RankedLock> sl (lock);
            pending = formula;
        }
        if (! isThreadRunning())
            startThread();
        notify();
    }

    void run() override
    {
        // The formula typed last is built even when the editor closes meanwhile.
        for (;;)
        {
            std::optional<juce::String> formula;
            {
                const std::lock_guard<RankedLock> sl (lock);
                formula.swap (pending);
            }
            if (! formula.has_value())
            {
                if (threadShouldExit())
                    return;
                wait (-1);
                continue;
            }
            const bool built = processor != nullptr && loadFormula (*processor, oscillator, *formula);
            juce::MessageManager::callAsync ([safeEditor = editor, text = *formula, built]
            {
                if (auto* e = safeEditor.getComponent())
                    e->builderAnswered (text, built);
            });
        }
    }

private:
    juce::Component::SafePointer<WaveTableEditor> editor;
    MorvelAudioProcessor* processor;
    const int oscillator;
    RankedLock lock { LockRank::formulaBuilder };
    std::optional<juce::String> pending; // under lock
};

//==============================================================================
WaveTableEditor::WaveTableEditor (const juce::String& name, const GuiPage& parent, ParameterHandler* handler, int osc)
    : GuiGroup (name, parent, handler, 0, 0), oscillator (osc)
{
    builder = std::make_unique<FormulaBuilder> (*this, processor, oscillator);
}

WaveTableEditor::~WaveTableEditor()
{
    stopListening();
    builder.reset();
    if (textEditor != nullptr)
    {
        textEditor->removeListener (this);
        removeChildComponent (textEditor.get());
    }
    removeChildComponent (&statusLabel);
}

void WaveTableEditor::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    drawSectionBox (g, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 3.0f, "Enter wavetable expression", 0.0f);
}

void WaveTableEditor::resized()
{
    const juce::String text (processor != nullptr ? processor->getWaveTables().getLastExpression (oscillator) : std::string());
    if (textEditor != nullptr)
    {
        textEditor->removeListener (this);
        removeChildComponent (textEditor.get());
    }
    textEditor = std::make_shared<juce::TextEditor> ("texteditor");
    textEditor->setMultiLine (true, false);
    textEditor->setBounds (20, 40, getWidth() - 40, getHeight() - 100);
    textEditor->setReturnKeyStartsNewLine (false);
    textEditor->setText (text, false);
    addAndMakeVisible (textEditor.get());
    textEditor->addListener (this);

    // Clear of the line across the status line's plate, which stands over this pop-up's
    // lower edge.
    statusLabel.setBounds (getWidth() / 2 - 65, getHeight() - 54, 130, 30);
    statusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (statusLabel);
    // Opening loads nothing: the oscillator keeps the table it plays, which may be a wave
    // file's although the field shows an older formula.
    appliedText = playingText = text.trim();
    showCheckOf (appliedText);
}

void WaveTableEditor::parentHierarchyChanged()
{
    GuiGroup::parentHierarchyChanged();
    if (textEditor == nullptr)
        return;
    textEditor->applyColourToAllText (textEditor->findColour (juce::TextEditor::textColourId), false);
    // Typing goes to the end of the formula from the moment the pop-up shows, not after a click.
    if (textEditor->isShowing() && ! textEditor->hasKeyboardFocus (false))
    {
        textEditor->moveCaretToEnd();
        textEditor->grabKeyboardFocus();
    }
}

bool WaveTableEditor::checkWaveTableExpression (const juce::String& text, std::string* reason)
{
    try
    {
        TeskScript::ExpressionVariables variables;
        const auto lines = TeskScript::compileExpressions (text, &variables);
        *variables.x = 2.0 * *variables.w - 1.0;
        *variables.y = 2.0 * *variables.z - 1.0;
        for (const auto& line : lines)
            line.getValue();
        return true;
    }
    catch (const TeskScript::TeskScriptError& error)
    {
        if (reason != nullptr)
            *reason = error.getMessage();
    }
    catch (...)
    {
        // Anything else alike: a listener must never throw.
        if (reason != nullptr)
            *reason = "formula cannot be computed";
    }
    return false;
}

bool WaveTableEditor::holdsNoFormula (const juce::String& text)
{
    try
    {
        TeskScript::ExpressionVariables variables;
        return TeskScript::compileExpressions (text, &variables).empty();
    }
    catch (...)
    {
        return false;
    }
}

std::optional<juce::String> WaveTableEditor::acceptTypedFormula (const juce::String& typed,
                                                                 const std::shared_ptr<EventAggregator>& events,
                                                                 std::string* error)
{
    const auto text = typed.trim();
    std::string reason;
    if (checkWaveTableExpression (text, &reason))
        return text;
    // The label below the text only says that something is wrong; the status line says what.
    const auto message = errorMessage (reason);
    postStatusMessage (events, message, false);
    if (error != nullptr)
        *error = message;
    return std::nullopt;
}

std::string WaveTableEditor::errorMessage (const std::string& reason)
{
    return std::string (errorText) + ": " + reason;
}

bool WaveTableEditor::loadFormula (MorvelAudioProcessor& owner, int osc, const juce::String& formula)
{
    try
    {
        return owner.getWaveTables().loadExpressionWaveTable (osc, formula.toStdString());
    }
    catch (...)
    {
        // Whatever a formula provokes fails that formula, never the host.
    }
    postStatusMessage (owner.getEventAggregator(), WaveTableStore::loadFailureMessage (osc), false);
    return false;
}

void WaveTableEditor::applyExpression()
{
    if (textEditor == nullptr)
        return;
    const auto typed = textEditor->getText().trim();
    if (typed == appliedText || holdsNoFormula (typed))
    {
        // Nothing to build: the table stays, and so does the label while a build runs.
        const bool ok = checkWaveTableExpression (typed);
        if (! waitingFor.has_value())
            showCheckOf (typed);
        if (ok)
            withdrawErrorFromStatusLine();
        return;
    }
    std::string error;
    const auto text = acceptTypedFormula (typed, aggregator, &error);
    if (! text.has_value())
    {
        errorInStatusLine = true;
        waitingFor.reset();
        showStatus (false, error);
        return;
    }
    withdrawErrorFromStatusLine();
    appliedText = *text;
    waitingFor = *text;
    builder->request (*text);
}

void WaveTableEditor::restoreAppliedText()
{
    if (textEditor == nullptr)
        return;
    textEditor->setText (appliedText, false);
    const bool ok = checkWaveTableExpression (appliedText);
    if (! waitingFor.has_value())
        showCheckOf (appliedText);
    if (ok)
        withdrawErrorFromStatusLine();
}

void WaveTableEditor::withdrawErrorFromStatusLine()
{
    // The error's text would otherwise linger there after the label below says "OK".
    if (std::exchange (errorInStatusLine, false))
        postStatusMessage (aggregator, okText, false);
}

void WaveTableEditor::builderAnswered (const juce::String& formula, bool built)
{
    // Answers come in the order of the builds, superseded ones included.
    if (built)
        playingText = formula;
    if (! waitingFor.has_value() || *waitingFor != formula)
        return;
    waitingFor.reset();
    if (! built)
        appliedText = playingText;
    showStatus (built, built ? std::string() : WaveTableStore::loadFailureMessage (oscillator));
}

void WaveTableEditor::showCheckOf (const juce::String& text)
{
    std::string reason;
    const bool ok = checkWaveTableExpression (text, &reason);
    showStatus (ok, ok ? std::string() : errorMessage (reason));
}

void WaveTableEditor::showStatus (bool ok, const std::string& error)
{
    statusLabel.setText (ok ? okText : errorText, juce::dontSendNotification);
    statusLabel.setTooltip (juce::String (error));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (ok ? 0xff30a030 : 0xffa03030));
    statusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (ok ? 0x10000000 : 0x80000000));
}
