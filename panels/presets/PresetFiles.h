// Preset files: the processor's state document stored as ".morvelpreset" text files anywhere
// below the presets folder. Listing, reading, the names shown for them and the rewrite of
// a preset's comment. Message thread; every operation that touches a preset file holds the
// process-wide presets lock (morvel::presetBrowserLock), which is recursive.
#pragma once

#include "plugin/StateFormat.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <vector>

class EventAggregator;

namespace presets
{
inline const juce::String fileExtension = ".morvelpreset";
// Presets in a folder of this name (at any depth) are the user's: only their comments are edited.
inline const juce::String userFolderName = "user";
// Larger files are no presets (a state document is some tens of kilobytes): they are
// treated as unreadable rather than read whole on the message thread.
inline constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
// How often a failed replacement of a preset is tried, and the pause between the tries.
inline constexpr int replaceAttempts = 5;
inline constexpr int replaceRetryMs = 100;
} // namespace presets

// One row of the preset list.
struct PresetFile
{
    PresetFile() = default;
    // The name is the file name cut before the first ".morvelpreset" (any case).
    explicit PresetFile (const juce::String& fullPath);

    juce::String path;
    juce::String name;
};

// The name of the folder that directly holds the file.
juce::String getPresetFolderName (const juce::String& path);
bool isUserPreset (const juce::String& path);

// Every readable ".morvelpreset" file (any case, hidden ones too) below the folder, sorted
// by the name of the folder holding it, then by name, both ignoring case; folder links that
// lead back into the walk are not followed. Empty for an empty path.
std::vector<PresetFile> listPresetFiles (const juce::String& presetsFolder);

// The whole file; empty for an empty path, a folder, a file that cannot be read or one
// larger than presets::maxFileBytes.
juce::MemoryBlock readPresetFileData (const juce::String& path);

// A preset file as read once: the browser shows its comment when its row is selected and
// restores it when the row is then loaded, without parsing it again.
struct PresetDocument
{
    juce::String path;
    // What readPresetFileData gave.
    juce::MemoryBlock data;
    // The parse of data; null when it is no document SafeXml accepts.
    std::unique_ptr<juce::XmlElement> root;
};

// Reads the file and parses it; when its bytes are those kept holds for the same path (the
// file did not change since), kept's parse is taken over instead.
PresetDocument readPresetDocument (const juce::String& path, PresetDocument kept = {});

// Loads a preset as the browser does: the file is read under the presets lock (as
// readPresetDocument reads it, so kept may spare the parse), and its state document is
// handed to restore outside the lock; then the preset's name goes to the status line. A file
// that cannot be read or holds no state document restores nothing and the status line says
// so. True when the preset was handed to restore.
bool loadPresetFile (const PresetFile& preset, const std::shared_ptr<EventAggregator>& events,
                     const std::function<void (std::unique_ptr<StateFormat::Restored> document)>& restore,
                     PresetDocument kept = {});

// The stored (Base64) "comments" value of the root; empty when the file cannot be read or
// is no document SafeXml accepts.
juce::String readPresetCommentsAttribute (const juce::String& path);
// The comment as text, of a file or of a document read.
juce::String readPresetComments (const juce::String& path);
juce::String getPresetComments (const PresetDocument& document);

enum class CommentSave
{
    saved,
    // The first replacement failed; it is tried again on the shared timer and the
    // completion callback reports the outcome.
    retrying,
    unreadable,
    notAPreset,
    writeFailed
};

// Stores the text as the file's comment: the parsed document with only "comments" set,
// written in the document text form through a temporary file in the preset's folder, which
// then replaces the preset. A file that cannot be read or parsed is never rewritten. When
// the first replacement fails, it is retried presets::replaceAttempts - 1 more times,
// presets::replaceRetryMs apart, on the shared timer (nothing waits); onRetriesDone then
// gets whether the comment was stored. A newer write of the same file cancels pending retries.
CommentSave writePresetComments (const juce::String& path, const juce::String& text,
                                 std::function<void (bool stored)> onRetriesDone = {});

// The status-line text for a comment that was not stored; empty for saved and retrying.
juce::String describeCommentSave (CommentSave result, const juce::String& presetName);
