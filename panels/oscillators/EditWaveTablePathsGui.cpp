/*
 * Lays out and runs the pop-up that edits the wave-table folder list. The processor's stored list
 * is shown as one path per line, and each edit, key or focus loss sends the whole text through
 * applyPaths to storeFolderList. storeFolderList either refuses the text or replaces the stored
 * list with the existing folders in it. A folder picked in the asynchronous chooser is checked and
 * appended as a line, and that change is stored in the same way.
 */
#include "panels/oscillators/EditWaveTablePathsGui.h"

#include "plugin/MorvelAudioProcessor.h"

namespace
{
// Bottom of the help label, which sits at y 40 and is 75 high, so 115: the button sits 20 above it
// at 95 and the editor starts 10 below it at 125.
constexpr int labelBottom = 40 + 75;
const char* const helpText = "Add paths to third party wave table collections here.\n"
                             "One path per line.\n"
                             "Morvel can load wavetables in Serum format (wav).\n"
                             "If you own a copy of Serum you can point out it's factory wave tables here too.";
} // namespace

// The button's callback opens the chooser. The label, button and editor only become children in
// resized.
EditWaveTablePathsGui::EditWaveTablePathsGui (const juce::String& name, const GuiPage& parent, ParameterHandler* handler)
    : GuiGroup (name, parent, handler, 0, 0),
      openFolderButton ("open folder", parent.getLabelFont(), parent.getEventAggregator(),
                        [this] (TeskTextButton*) { addPathFromChooser(); }, false, true, false)
{
}

EditWaveTablePathsGui::~EditWaveTablePathsGui()
{
    // Listening stops and the chooser goes first, so no event or chooser result reaches a
    // half-destroyed panel.
    stopListening();
    chooser.reset();
    if (textEditor != nullptr)
    {
        textEditor->removeListener (this);
        removeChildComponent (textEditor.get());
    }
    removeChildComponent (&helpLabel);
    removeChildComponent (&openFolderButton);
}

void EditWaveTablePathsGui::paint (juce::Graphics& g)
{
    // A zero-sized panel is not drawn at all.
    if (getWidth() < 1 || getHeight() < 1)
        return;
    drawSectionBox (g, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 3.0f, "Edit wave table paths", 0.0f);
    // The scheme is known once the pop-up is in the editor, and may change while it is open.
    const auto text = getColourScheme()[11];
    // Compared first, so a paint only sets the colour when the scheme has changed.
    if (helpLabel.findColour (juce::Label::textColourId) != text)
        helpLabel.setColour (juce::Label::textColourId, text);
}

// Each resize places the children again and builds a fresh editor from the stored list. Any
// refused text is lost then, since only stored folders are read back.
void EditWaveTablePathsGui::resized()
{
    helpLabel.setBounds (20, 40, getWidth() - 140, 75);
    addAndMakeVisible (helpLabel);
    helpLabel.setText (helpText, juce::dontSendNotification);
    helpLabel.setColour (juce::Label::textColourId, getColourScheme()[11]);

    openFolderButton.setBounds (getWidth() - 120, labelBottom - 20, 100, 20);
    addAndMakeVisible (openFolderButton);

    if (textEditor != nullptr)
    {
        // The old editor stops calling this panel before it is removed and released.
        textEditor->removeListener (this);
        removeChildComponent (textEditor.get());
    }
    textEditor = std::make_shared<juce::TextEditor> ("texteditor");
    textEditor->setMultiLine (true, false);
    // The editor takes the panel's height minus 145.
    textEditor->setBounds (20, labelBottom + 10, getWidth() - 40, getHeight() - 75 - 70);
    juce::String text;
    // With no processor the editor starts empty.
    if (processor != nullptr)
        for (const auto& path : processor->getWaveTables().getWaveTablePaths())
            text << juce::String (path) << "\n";
    textEditor->setReturnKeyStartsNewLine (true);
    textEditor->setText (text, false);
    addAndMakeVisible (textEditor.get());
    // After the text is set: setting it stores nothing.
    textEditor->addListener (this);
}

void EditWaveTablePathsGui::parentHierarchyChanged()
{
    GuiGroup::parentHierarchyChanged();
    if (textEditor != nullptr)
        textEditor->applyColourToAllText (textEditor->findColour (juce::TextEditor::textColourId), false);
}

namespace
{
// The stored list separates its entries with "#####": such a path would come back cut.
bool breaksStoredList (const juce::String& path)
{
    return path.contains (WaveTableSlots::waveTablePathSeparator) || path.endsWithChar ('#');
}
} // namespace

bool EditWaveTablePathsGui::isValidWaveTablePath (juce::String path)
{
    // Trimmed first, so surrounding spaces never make a path fail the check.
    path = path.trim();
    return ! breaksStoredList (path) && juce::File::isAbsolutePath (path);
}

bool EditWaveTablePathsGui::storeFolderList (MorvelAudioProcessor& owner, const juce::String& text)
{
    juce::StringArray tokens;
    // Splits at newlines and commas, and treats '"' as a quote. A quoted part can therefore hold
    // separators, which the check below then refuses.
    tokens.addTokens (text.trim(), "\n,", "\"");
    std::vector<std::string> folders;
    for (const auto& token : tokens)
    {
        const auto path = token.trim();
        // A quote keeps the following lines in its token until the next quote: storing the
        // rest would drop every folder listed after it.
        const char* refusal = path.containsChar ('"') ? "a path cannot hold quotes"
                              : breaksStoredList (path) ? "a path cannot hold \"#####\" or end in '#'"
                                                        : nullptr;
        // A refusal returns before anything is stored, so one bad line keeps the previous list
        // whole.
        if (refusal != nullptr)
        {
            postStatusMessage (owner.getEventAggregator(), std::string ("wave table paths not stored: ") + refusal, false);
            return false;
        }
        // Empty lines, relative paths and folders that do not exist are dropped silently rather
        // than refusing the text.
        if (isValidWaveTablePath (path) && juce::File (path).isDirectory())
            folders.push_back (path.toStdString());
    }
    // Replaces the whole list in text order; a text with no usable folder stores an empty list.
    owner.getWaveTables().setWaveTablePaths (folders);
    return true;
}

void EditWaveTablePathsGui::applyPaths()
{
    // The result is not needed here: a refusal already reached the status line.
    if (textEditor != nullptr && processor != nullptr)
        storeFolderList (*processor, textEditor->getText());
}

void EditWaveTablePathsGui::addPathFromChooser()
{
    // No lock is held while the chooser is open: the folder list is stored under the
    // settings lock when the text changes.
    chooser = std::make_unique<juce::FileChooser> ("Choose a wave-table folder",
                                                   juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    // The chooser answers later, when the panel may be gone. A cancelled dialog gives an empty
    // File, which is ignored.
    juce::Component::SafePointer<EditWaveTablePathsGui> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safeThis] (const juce::FileChooser& fc)
                          {
                              const auto folder = fc.getResult();
                              if (safeThis != nullptr && folder != juce::File())
                                  safeThis->appendChosenFolder (folder);
                          });
}

void EditWaveTablePathsGui::appendChosenFolder (const juce::File& folder)
{
    if (textEditor == nullptr)
        return;
    const auto path = folder.getFullPathName();
    // The text splits at commas and keeps quotes: such a folder could not be read back.
    if (! isValidWaveTablePath (path) || path.containsAnyOf (",\""))
    {
        postStatusMessage (aggregator, "this folder's path cannot be listed: " + path.toStdString(), false);
        return;
    }
    // Example: text "a\n" and folder "/x" give "a\n\n/x\n", which the loop below turns into
    // "a\n/x\n".
    auto text = textEditor->getText() + "\n" + path + "\n";
    // Each replace pass about halves a run of newlines ("\n\n\n\n" becomes "\n\n", then "\n"), so
    // the loop ends long before its bound of 100 passes.
    for (int pass = 0; pass < 100 && text.contains ("\n\n"); ++pass)
        text = text.replace ("\n\n", "\n");
    // Sends the change notification, so the text listener runs applyPaths and the new folder is
    // stored.
    textEditor->setText (text, true);
}
