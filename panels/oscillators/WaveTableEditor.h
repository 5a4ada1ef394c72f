// The pop-up in which the user types a wave-table formula for one oscillator. Every edit is
// checked at once (compiled and tried at one point) and, when it passes, built into the
// oscillator's table on a worker thread of the editor, so that typing never waits for a
// table; the label below the text says "OK" or "error in expression" from the builder's
// answer, and its tip the whole error, which the status line may show cut short. Opening it shows the oscillator's last formula and changes nothing; only a text
// that differs from the one last applied, and holds a formula, replaces the table (an empty
// one would silence it). Escape brings the applied text back. Message thread; the worker
// calls only the processor's formula load.
#pragma once

#include "editor/GuiGroup.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <memory>
#include <optional>

class WaveTableEditor : public GuiGroup,
                        public juce::TextEditor::Listener
{
public:
    WaveTableEditor (const juce::String& name, const GuiPage& parent, ParameterHandler* handler, int oscillator);
    ~WaveTableEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Text takes its colour when it is set: once the pop-up is in the editor, it is drawn
    // in the editor's colours. Shown, the formula takes the keyboard focus.
    void parentHierarchyChanged() override;

    void textEditorTextChanged (juce::TextEditor&) override { applyExpression(); }
    void textEditorReturnKeyPressed (juce::TextEditor&) override { applyExpression(); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { restoreAppliedText(); }
    void textEditorFocusLost (juce::TextEditor&) override { applyExpression(); }

    // Checks a text that differs from the one last applied and hands a formula that passes
    // to the builder; a text without formulas leaves the table alone.
    void applyExpression();
    // Shows the text last applied again; applies nothing.
    void restoreAppliedText();
    // Compiles the formulas of the text and evaluates each once, at x = -1, y = -1, z = 0,
    // w = 0; false on any error, whose message goes to reason when given. A formula may
    // still fail elsewhere: the builder decides.
    static bool checkWaveTableExpression (const juce::String& text, std::string* reason = nullptr);
    // True for a text of blanks and comments only: its table would be silent.
    static bool holdsNoFormula (const juce::String& text);
    // What an edit does before the builder: the formula of the typed text (without the blanks
    // around it) when it passes the check; otherwise nothing, and the status line says why
    // (with the same words in error, when given).
    static std::optional<juce::String> acceptTypedFormula (const juce::String& typed,
                                                           const std::shared_ptr<EventAggregator>& events,
                                                           std::string* error = nullptr);
    // What the status line says of a formula that fails its check.
    static std::string errorMessage (const std::string& reason);
    // The builder's step: computes the formula's table and loads it into the oscillator;
    // false when it fails, which the status line reports. Never throws.
    static bool loadFormula (MorvelAudioProcessor& owner, int oscillator, const juce::String& formula);

    juce::TextEditor* getTextEditor() const { return textEditor.get(); }
    juce::Label& getStatusLabel() { return statusLabel; }
    int getOscillator() const { return oscillator; }
    // A formula handed to the builder whose answer has not come back yet.
    bool isWaitingForBuilder() const { return waitingFor.has_value(); }

    static constexpr const char* okText = "OK";
    static constexpr const char* errorText = "error in expression";

private:
    class FormulaBuilder;

    // The label's word for the last check or build, and the whole error as its tip.
    void showStatus (bool ok, const std::string& error = {});
    // showStatus with the check of a text.
    void showCheckOf (const juce::String& text);
    // A valid text replaces an error this editor put in the status line with "OK".
    void withdrawErrorFromStatusLine();
    void builderAnswered (const juce::String& formula, bool built);

    std::shared_ptr<juce::TextEditor> textEditor;
    juce::Label statusLabel;
    const int oscillator;
    std::unique_ptr<FormulaBuilder> builder;
    // The newest formula handed to the builder; older answers are stale.
    std::optional<juce::String> waitingFor;
    // The text last applied (the one shown on opening until another is): the formula handed
    // to the builder last, or the one whose table plays when that build failed.
    juce::String appliedText;
    juce::String playingText;
    // The status line shows (or fades out) an error this editor posted.
    bool errorInStatusLine = false;
};
