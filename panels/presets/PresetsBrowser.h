// The preset browser: a page laid over the whole main component that lists every preset
// below the presets folder, loads one on a double click or return, shows the selected
// preset's comment and writes edits of a user preset's comment a few seconds after the last
// keystroke. Building it installs the factory presets (once per process) and selects the
// preset selected when a browser was last closed. Message thread only; nothing in it waits.
//
// The main component shows it with
//     presetsBrowser = std::make_unique<PresetsBrowser> (*this, [this] { toggleBrowserRequested = true; });
// (its bounds, z-order and removal stay the main component's), and deletes it to close it.
#pragma once

#include "editor/GuiPage.h"
#include "panels/presets/PresetFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

class PresetsBrowser : public GuiPage,
                       public juce::TableListBoxModel,
                       public juce::TextEditor::Listener
{
public:
    static constexpr int nameColumn = 1;
    static constexpr int folderColumn = 2;
    // Timer ticks (of 1 s) between the last keystroke and the comment's write.
    static constexpr int commentSaveTicks = 5;
    static constexpr const char* lastSelectedKey = "lastSelectedPreset";
    // The restored selection waits this long after the table first painted.
    static constexpr int restoreDelayMs = 50;
    static constexpr juce::uint32 shadeColour = 0xa0606060;
    static constexpr juce::uint32 userCommentColour = 0xffe6e6e6;
    static constexpr juce::uint32 readOnlyCommentColour = 0xffb4b4b4;

    // onClose is called for escape and for a click beside the table and the comment box; it
    // should only ask the owner to delete the browser later.
    PresetsBrowser (GuiPage& parent, std::function<void()> onClose);
    ~PresetsBrowser() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent& e) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    void textEditorTextChanged (juce::TextEditor& editor) override;
    void timerCallback() override;
    bool hasTickWork() override;

    // Restores the preset of the row (a vanished file restores nothing) and shows its name.
    void loadPreset (int row);
    void showComments();
    // Writes a pending comment edit of the selected user preset.
    void saveComments();
    void restoreLastSelected();
    std::vector<PresetFile> scanPresets();

    juce::TableListBox& getTable() { return table; }
    juce::TextEditor& getCommentsEditor() { return commentsEditor; }
    const std::vector<PresetFile>& getPresets() const { return presets; }
    int getSelectedRow() const { return selectedRow; }
    const juce::String& getSelectedPath() const { return selectedPath; }
    // -1 when no edit is pending, else the ticks left before it is written.
    int getCommentSaveCountdown() const { return commentSaveCountdown; }

private:
    void selectLastSelected();

    juce::TableListBox table;
    std::function<void()> onClose;
    juce::String selectedPath;
    int selectedRow = -1;
    bool tableWasPainted = false;
    juce::TextEditor commentsEditor { "commentsEditor" };
    int commentSaveCountdown = -1;
    std::vector<PresetFile> presets;
    // The selected preset as read for its comment; a load of it that follows takes it over.
    PresetDocument shownDocument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsBrowser)
};
