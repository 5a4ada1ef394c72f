#include "panels/presets/PresetFiles.h"

#include "plugin/StateFormat.h"
#include "services/Events.h"
#include "services/ExtendedTimer.h"
#include "services/SafeXml.h"
#include "services/SharedObjects.h"
#include "services/XmlNumbers.h"

#include <algorithm>
#include <map>
#include <optional>
#include <memory>

namespace
{
// Paths handed in come from listings and settings; only absolute ones name a file.
std::optional<juce::File> fileOf (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return std::nullopt;
    return juce::File (path);
}

bool isReadablePresetFile (const juce::File& file)
{
    if (file.getSize() > presets::maxFileBytes)
        return false;
    juce::FileInputStream in (file);
    return in.openedOk();
}

std::unique_ptr<juce::XmlElement> parsePreset (const juce::MemoryBlock& data)
{
    if (data.isEmpty())
        return nullptr;
    return SafeXml::parse (data.getData(), data.getSize());
}

juce::String storedComments (const PresetDocument& document)
{
    return document.root != nullptr ? document.root->getStringAttribute ("comments") : juce::String();
}

// A replacement whose first try failed, waiting for its next try on the shared timer.
struct PendingReplacement
{
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary; // deleted with it
    int attemptsLeft = 0;
    std::function<void (bool)> onDone;
};

// Message thread only; keyed by the preset's path.
std::map<juce::String, std::shared_ptr<PendingReplacement>>& pendingReplacements()
{
    static std::map<juce::String, std::shared_ptr<PendingReplacement>> pending;
    return pending;
}

void cancelPendingReplacement (const juce::String& path)
{
    auto& pending = pendingReplacements();
    const auto found = pending.find (path);
    if (found == pending.end())
        return;
    ExtendedTimer::cancelSharedCallbacksOf (found->second.get());
    pending.erase (found);
}

void scheduleRetry (const juce::String& path, std::shared_ptr<PendingReplacement> replacement)
{
    auto* owner = replacement.get();
    ExtendedTimer::callAfterDelayShared (owner, [path, replacement]
    {
        bool stored = false;
        {
            const RankedLock::ScopedLockType lock (morvel::presetBrowserLock());
            stored = replacement->temporary->getFile().replaceFileIn (replacement->target);
        }
        if (! stored && --replacement->attemptsLeft > 0)
        {
            scheduleRetry (path, replacement);
            return;
        }
        auto& pending = pendingReplacements();
        const auto found = pending.find (path);
        if (found != pending.end() && found->second == replacement)
            pending.erase (found);
        // The preset keeps its old content; the temporary file goes with the last reference.
        if (replacement->onDone)
            replacement->onDone (stored);
    }, presets::replaceRetryMs, 0);
}
} // namespace

PresetFile::PresetFile (const juce::String& fullPath) : path (fullPath)
{
    name = fullPath.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    const int extension = name.indexOfIgnoreCase (presets::fileExtension);
    if (extension >= 0)
        name = name.substring (0, extension);
}

juce::String getPresetFolderName (const juce::String& path)
{
    const auto& separator = juce::File::getSeparatorString();
    return path.upToLastOccurrenceOf (separator, false, false).fromLastOccurrenceOf (separator, false, false);
}

bool isUserPreset (const juce::String& path)
{
    return getPresetFolderName (path) == presets::userFolderName;
}

std::vector<PresetFile> listPresetFiles (const juce::String& presetsFolder)
{
    std::vector<PresetFile> list;
    const auto folder = fileOf (presetsFolder);
    if (! folder || ! folder->isDirectory())
        return list;
    const RankedLock::ScopedLockType lock (morvel::presetBrowserLock());
    // Every file is looked at, so the extension matches in any case on every platform.
    for (const auto& entry : juce::RangedDirectoryIterator (*folder, true, "*", juce::File::findFiles,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        const auto& file = entry.getFile();
        if (file.getFileName().matchesWildcard ("*" + presets::fileExtension, true) && isReadablePresetFile (file))
            list.emplace_back (file.getFullPathName());
    }
    // As a musician looks for them: folder by folder, then by name; the path settles the rest.
    std::sort (list.begin(), list.end(), [] (const PresetFile& a, const PresetFile& b)
    {
        if (const int byFolder = getPresetFolderName (a.path).compareIgnoreCase (getPresetFolderName (b.path)); byFolder != 0)
            return byFolder < 0;
        if (const int name = a.name.compareIgnoreCase (b.name); name != 0)
            return name < 0;
        return a.path < b.path;
    });
    return list;
}

juce::MemoryBlock readPresetFileData (const juce::String& path)
{
    juce::MemoryBlock data;
    const auto file = fileOf (path);
    if (! file || ! file->existsAsFile() || file->getSize() > presets::maxFileBytes)
        return data;
    const RankedLock::ScopedLockType lock (morvel::presetBrowserLock());
    if (! file->loadFileAsData (data))
        data.reset();
    return data;
}

PresetDocument readPresetDocument (const juce::String& path, PresetDocument kept)
{
    PresetDocument document { path, readPresetFileData (path), nullptr };
    // Compared byte for byte: a file rewritten within its timestamp's resolution is read again too.
    // Two empty blocks match without a compare (their null data is no argument for memcmp).
    const bool sameData = kept.data.getSize() == document.data.getSize()
                          && (document.data.isEmpty() || kept.data == document.data);
    if (kept.path == path && sameData)
        document.root = std::move (kept.root);
    else
        document.root = parsePreset (document.data);
    return document;
}

bool loadPresetFile (const PresetFile& preset, const std::shared_ptr<EventAggregator>& events,
                     const std::function<void (std::unique_ptr<StateFormat::Restored>)>& restore,
                     PresetDocument kept)
{
    auto document = readPresetDocument (preset.path, std::move (kept));
    // Only a document the restore takes: the name alone would report a failed load as done.
    if (document.root == nullptr)
    {
        postStatusMessage (events, (preset.name + " could not be loaded").toStdString(), false);
        return false;
    }
    if (restore)
        restore (StateFormat::readState (std::move (document.root)));
    postStatusMessage (events, preset.name.toStdString(), false);
    return true;
}

juce::String readPresetCommentsAttribute (const juce::String& path)
{
    return storedComments (readPresetDocument (path));
}

juce::String readPresetComments (const juce::String& path)
{
    return getPresetComments (readPresetDocument (path));
}

juce::String getPresetComments (const PresetDocument& document)
{
    return StateFormat::decodeComment (storedComments (document));
}

CommentSave writePresetComments (const juce::String& path, const juce::String& text,
                                 std::function<void (bool stored)> onRetriesDone)
{
    const RankedLock::ScopedLockType lock (morvel::presetBrowserLock());
    const auto data = readPresetFileData (path);
    if (data.isEmpty())
        return CommentSave::unreadable;
    // What SafeXml refuses (broken UTF-8, a DTD, deep nesting, ...) is never rewritten.
    auto root = parsePreset (data);
    if (root == nullptr)
        return CommentSave::notAPreset;

    // An existing attribute keeps its place; a new one goes after the others.
    root->setAttribute ("comments", StateFormat::encodeComment (text));
    const auto document = createDocumentText (*root);

    // A newer comment wins over an older one still waiting to replace the file.
    cancelPendingReplacement (path);
    const juce::File target (path);
    auto temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary->getFile());
        // The text is written byte for byte: its CR LF line ends are part of the format.
        if (out.failedToOpen() || ! out.write (document.toRawUTF8(), document.getNumBytesAsUTF8()))
            return CommentSave::writeFailed;
        out.flush();
        if (out.getStatus().failed())
            return CommentSave::writeFailed;
    }
    if (temporary->getFile().replaceFileIn (target))
        return CommentSave::saved;

    // Another program may hold the file for a moment: try again later, without waiting here.
    auto replacement = std::make_shared<PendingReplacement>();
    replacement->target = target;
    replacement->temporary = std::move (temporary);
    replacement->attemptsLeft = presets::replaceAttempts - 1;
    replacement->onDone = std::move (onRetriesDone);
    pendingReplacements()[path] = replacement;
    scheduleRetry (path, replacement);
    return CommentSave::retrying;
}

juce::String describeCommentSave (CommentSave result, const juce::String& presetName)
{
    switch (result)
    {
        case CommentSave::unreadable: return "comment not saved: " + presetName + " cannot be read";
        case CommentSave::notAPreset: return "comment not saved: " + presetName + " is no readable preset";
        case CommentSave::writeFailed: return "comment not saved: " + presetName + " cannot be written";
        case CommentSave::saved:
        case CommentSave::retrying:
        default: return {};
    }
}
