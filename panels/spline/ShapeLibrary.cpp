/*
 * Turns shape ids into shape documents: a built-in id gives a factory document, and an absolute
 * path gives a file's text. The document is checked, then loaded into a processor spline table
 * while the processor lock is held. Saving takes the shape's document from its table and writes it
 * through a temporary file, after an optional asynchronous confirmation when the file exists. The
 * load and save dialogs run asynchronously, and a file-scope flag shared by every instance in the
 * process lets only one of them open at a time. Failures are reported on the status line through
 * the processor's event aggregator.
 */
#include "panels/spline/ShapeLibrary.h"

#include "engine/shapes/BuiltInShapes.h"
#include "plugin/MorvelAudioProcessor.h"
#include "plugin/StateFormat.h"
#include "services/Events.h"

namespace
{
// Set while a load or save dialog is open, for every instance of the process.
bool shapeDialogOpen = false;

// The name is what follows the last '/', cut at the last place the extension occurs, with a
// case-sensitive match. For example, "/a/Wave" plus the extension gives "Wave"; a name whose
// extension is in upper case keeps it.
std::string fileDisplayName (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto extension = name.rfind (ShapeLibrary::fileExtension.toStdString());
    if (extension != std::string::npos)
        name = name.substr (0, extension);
    return name;
}

// Whether a text names a file at all: JUCE takes only absolute paths.
juce::File fileOf (const std::string& path)
{
    // The text is read as UTF-8. A relative or empty path gives the default File, which callers
    // compare against to detect "no file".
    const juce::String p (juce::CharPointer_UTF8 (path.c_str()));
    return juce::File::isAbsolutePath (p) ? juce::File (p) : juce::File();
}

// Through a temporary file beside the target, so a failed write leaves an old file whole.
bool writeWhole (const juce::File& file, const std::string& text)
{
    // The stream lives in its own scope, so it is flushed and closed before the temporary replaces
    // the target. On any early false, the TemporaryFile destructor removes the temporary, and the
    // old target stays as it was.
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.data(), text.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

void reportStatus (MorvelAudioProcessor& processor, const std::string& text)
{
    postStatusMessage (processor.getEventAggregator(), text, false);
}
} // namespace

// Gives an empty File when the settings folder is not an absolute path. The result of
// createDirectory is not checked, so callers test isDirectory themselves.
juce::File ShapeLibrary::getShapesFolder (MorvelAudioProcessor& processor)
{
    const auto settingsFolder = fileOf (processor.getSettings().getSettingsFolder());
    if (settingsFolder == juce::File())
        return {};
    auto folder = settingsFolder.getChildFile ("shapes");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

std::vector<std::string> listShapeFiles (MorvelAudioProcessor& processor)
{
    std::vector<std::string> files;
    const auto folder = ShapeLibrary::getShapesFolder (processor);
    if (! folder.isDirectory())
        return files;
    // The search is not recursive and finds files only. The extra startsWith(".") test also drops
    // dot-files that the hidden flag might let through.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        const auto& file = entry.getFile();
        if (file.getFileName().endsWithIgnoreCase (ShapeLibrary::fileExtension) && ! file.getFileName().startsWith ("."))
            files.push_back (file.getFullPathName().toStdString());
    }
    return files;
}

std::string getShapeXml (const std::string& shapeId)
{
    // Factory ids are resolved first and never reach the file system.
    if (isFactorySplineShape (shapeId))
        return getFactorySplineShapeXml (shapeId);
    const auto file = fileOf (shapeId);
    // The size is checked before any text is loaded, so an oversized file is never read into
    // memory.
    if (! file.existsAsFile() || file.getSize() > ShapeLibrary::maxShapeFileSize)
        return {};
    return file.loadFileAsString().replace ("\r\n", "\n").toStdString();
}

std::string getShapeDisplayName (const std::string& shapeId)
{
    if (isFactorySplineShape (shapeId))
    {
        // Takes the text after the last prefix: for example, "init:Saw" gives "Saw".
        const auto at = shapeId.rfind (ShapeLibrary::builtInPrefix);
        return at == std::string::npos ? shapeId : shapeId.substr (at + ShapeLibrary::builtInPrefix.size());
    }
    return fileDisplayName (shapeId);
}

bool loadShapeIntoTable (MorvelAudioProcessor& processor, const std::string& shapeId, int index, bool envelope)
{
    {
        // The lock covers the read, the check and the load. The text is parsed into a throwaway
        // array first, so an unreadable shape leaves the table untouched.
        const RankedLock::ScopedLockType locked (processor.getProcessorLock());
        const auto text = getShapeXml (shapeId);
        std::array<double, StateFormat::splineTableSize> check {};
        if (! StateFormat::readSplineText (text, check.data()))
        {
            reportStatus (processor, "could not read the shape " + getShapeDisplayName (shapeId));
            return false;
        }
        processor.getSplines().loadSplineFromXml (index, text, envelope);
    }
    // The engine picks the new shape up.
    if (envelope)
        processor.getSplines().markSplineEnvelopeDirty (index);
    else
        processor.getSplines().unpackOscillatorSplinePoints (index);
    return true;
}

juce::File withShapeFileExtension (const juce::File& chosen)
{
    // The empty File passes through unchanged, which lets saveShapeToChosenFile detect it.
    if (chosen == juce::File() || chosen.getFileName().endsWithIgnoreCase (ShapeLibrary::fileExtension))
        return chosen;
    // For example, "/x/Wave" becomes the sibling "/x/Wave" with the extension added; a name that
    // already ends in the extension in any case is kept.
    return chosen.getSiblingFile (chosen.getFileName() + ShapeLibrary::fileExtension);
}

bool writeShapeFile (MorvelAudioProcessor& processor, int index, bool envelope, const juce::File& file)
{
    // The document is taken before the lock; the lock covers only the checks and the write.
    const auto text = processor.getSplines().getSplineAsXml (index, envelope);
    bool written = false;
    {
        const RankedLock::ScopedLockType locked (processor.getProcessorLock());
        // The checks short-circuit: an empty target, a directory, or a missing parent folder means
        // no write is tried.
        written = file != juce::File() && ! file.isDirectory() && file.getParentDirectory().isDirectory() && writeWhole (file, text);
    }
    if (! written)
        reportStatus (processor, "could not save the shape to " + file.getFullPathName().toStdString());
    return written;
}

void saveShapeToChosenFile (MorvelAudioProcessor& processor, int index, bool envelope, const juce::File& chosen,
                            ConfirmReplace confirmReplace, std::function<void (bool)> onSaved)
{
    const auto file = withShapeFileExtension (chosen);
    if (file == juce::File())
    {
        if (onSaved)
            onSaved (false);
        return;
    }
    // The lambda reports the result once, through onSaved, after the write.
    auto write = [&processor, index, envelope, file, onSaved] {
        const bool saved = writeShapeFile (processor, index, envelope, file);
        if (onSaved)
            onSaved (saved);
    };
    // The user is asked only when the file exists and a confirm function was given; otherwise the
    // write goes ahead and replaces any existing file.
    if (file.exists() && confirmReplace)
    {
        confirmReplace (file, [write, onSaved] (bool replace) {
            if (replace)
                write();
            else if (onSaved)
                onSaved (false);
        });
        return;
    }
    write();
}

bool isShapeDialogOpen()
{
    return shapeDialogOpen;
}

namespace
{
// The chooser keeps itself alive through its own callback until the dialog has closed.
void launchChooser (juce::Component& owner, const juce::String& title, MorvelAudioProcessor& processor, int flags,
                    std::function<void (juce::Component&, const juce::File&)> onResult)
{
    // A second request while a dialog is open is dropped without any callback.
    if (shapeDialogOpen)
        return;
    const auto folder = ShapeLibrary::getShapesFolder (processor);
    auto chooser = std::make_shared<juce::FileChooser> (title, folder, "*" + ShapeLibrary::fileExtension);
    // The flag is set before the launch and cleared in the callback, which runs on every close,
    // cancel included.
    shapeDialogOpen = true;
    juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    chooser->launchAsync (flags, [chooser, safeOwner, onResult] (const juce::FileChooser& fc) {
        shapeDialogOpen = false;
        const auto file = fc.getResult();
        // A cancelled dialog gives the empty File, so onResult runs only for a real choice and
        // while the owner still exists.
        if (safeOwner != nullptr && file != juce::File())
            onResult (*safeOwner, file);
    });
}
} // namespace

void showLoadShapeDialog (juce::Component& owner, MorvelAudioProcessor& processor, std::function<void (std::string)> onChosen)
{
    launchChooser (owner, "Load Spline shape", processor,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [onChosen] (juce::Component&, const juce::File& file) {
                       if (onChosen)
                           onChosen (file.getFullPathName().toStdString());
                   });
}

void showSaveShapeDialog (juce::Component& owner, MorvelAudioProcessor& processor, int index, bool envelope, std::function<void()> onSaved)
{
    // The processor is captured by pointer, since the lambda outlives this call.
    auto* p = &processor;
    launchChooser (owner, "Save Spline shape", processor,
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                   [p, index, envelope, onSaved] (juce::Component& dialogOwner, const juce::File& chosen) {
                       juce::Component::SafePointer<juce::Component> safeOwner (&dialogOwner);
                       auto confirm = [safeOwner] (const juce::File& file, std::function<void (bool)> answer) {
                           auto options = juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                              .withTitle ("Save Spline shape")
                                              .withMessage ("The shape " + file.getFileNameWithoutExtension()
                                                            + " exists already. Replace it?")
                                              .withButton ("Replace")
                                              .withButton ("Cancel")
                                              .withAssociatedComponent (safeOwner.getComponent());
                           // Result 1 is taken as "Replace", and anything else as a refusal.
                           juce::AlertWindow::showAsync (options, [safeOwner, answer] (int result) {
                               // The editor (and with it the processor) may be gone by now.
                               if (safeOwner != nullptr)
                                   answer (result == 1);
                           });
                       };
                       // onSaved runs only when the write succeeded; a refusal or a failed write
                       // stays silent here.
                       saveShapeToChosenFile (*p, index, envelope, chosen, confirm, [onSaved] (bool saved) {
                           if (saved && onSaved)
                               onSaved();
                       });
                   });
}
