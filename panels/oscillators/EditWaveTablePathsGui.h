// The pop-up in which the user lists the folders that the wave-table menu scans: a help
// text, an "open folder" button that appends a folder picked in the system's chooser, and
// one folder per line; every change stores the existing folders of the text at once.
// Message thread.
#pragma once

#include "editor/GuiGroup.h"
#include "editor/TeskTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class EditWaveTablePathsGui : public GuiGroup,
                              public juce::TextEditor::Listener
{
public:
    EditWaveTablePathsGui (const juce::String& name, const GuiPage& parent, ParameterHandler* handler);
    ~EditWaveTablePathsGui() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Text takes its colour when it is set: once the pop-up is in the editor, it is drawn
    // in the editor's colours.
    void parentHierarchyChanged() override;

    void textEditorTextChanged (juce::TextEditor&) override { applyPaths(); }
    void textEditorReturnKeyPressed (juce::TextEditor&) override { applyPaths(); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { applyPaths(); }
    void textEditorFocusLost (juce::TextEditor&) override { applyPaths(); }

    // Stores the folders of the text (see storeFolderList).
    void applyPaths();
    // What a change of the text does: the folders it lists (one per line or comma-separated)
    // that exist are stored in order as the wave-table folder list; other lines (not a full
    // path, no such folder) are left out. A text with a line the stored list cannot hold (a
    // quote, "#####", a trailing '#') is refused: the list stays as it was and the status line
    // says why. False when refused.
    static bool storeFolderList (MorvelAudioProcessor& owner, const juce::String& text);
    // A path that can be kept in the stored list, whose entries are separated by "#####":
    // a full path that neither holds "#####" nor ends in '#'.
    static bool isValidWaveTablePath (juce::String path);
    // Opens the folder chooser; the chosen folder is appended as a line of its own.
    void addPathFromChooser();
    // What a folder chosen in the chooser does to the text.
    void appendChosenFolder (const juce::File& folder);

    juce::TextEditor* getTextEditor() const { return textEditor.get(); }
    juce::Label& getHelpLabel() { return helpLabel; }
    TeskTextButton& getOpenFolderButton() { return openFolderButton; }

private:
    std::shared_ptr<juce::TextEditor> textEditor;
    juce::Label helpLabel;
    TeskTextButton openFolderButton;
    std::unique_ptr<juce::FileChooser> chooser;
};
