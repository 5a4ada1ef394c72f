#include "panels/presets/FactoryPresets.h"

#include "panels/presets/PresetFiles.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/Resources.h"
#include "services/SafeXml.h"
#include "services/SharedObjects.h"

#include <cstring>
#include <utility>

namespace
{
// Browsers are built on the message thread only, so a plain flag serves.
bool factoryPresetsInstalled = false;

// Preset paths are short. JUCE takes entry names as UTF-8 unchecked, and its path operations
// on broken UTF-8 or a very deep name recurse without end: such names are skipped first.
// The name's own bytes are checked: JUCE's count of them decodes, and stops early at a
// broken sequence.
constexpr std::size_t maxEntryNameBytes = 1024;

bool isSafeEntryName (const juce::String& name)
{
    const char* raw = name.toRawUTF8();
    const auto bytes = std::strlen (raw);
    return bytes > 0 && bytes <= maxEntryNameBytes && SafeXml::isValidUtf8 (raw, bytes);
}
} // namespace

void installFactoryPresets (MorvelAudioProcessor& processor)
{
    // Set first: whatever happens below, the installation runs at most once per process.
    if (std::exchange (factoryPresetsInstalled, true))
        return;
    int size = 0;
    const char* data = getNamedResource (presets::factoryArchiveResource, size);
    const auto folder = processor.getLocalPresetsFolder();
    if (data == nullptr || size <= 0 || folder.isEmpty())
        return;
    unpackPresetArchive (data, (std::size_t) size, juce::File (folder));
}

int unpackPresetArchive (const void* data, std::size_t size, const juce::File& presetsFolder)
{
    if (data == nullptr || size == 0 || ! presetsFolder.isDirectory())
        return 0;
    const RankedLock::ScopedLockType lock (morvel::presetBrowserLock());
    juce::MemoryInputStream stream (data, size, false);
    juce::ZipFile archive (stream);
    int written = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        // Folder entries and empty files; a link could point anywhere, so none is made; a file
        // larger than any preset would only be listed as unreadable.
        if (entry == nullptr || entry->uncompressedSize <= 0 || entry->uncompressedSize > presets::maxFileBytes
            || entry->isSymbolicLink || ! isSafeEntryName (entry->filename))
            continue;
        const auto name = entry->filename.replaceCharacter ('\\', '/');
        const auto target = presetsFolder.getChildFile (name);
        if (! target.isAChildOf (presetsFolder) || target.exists())
            continue;
        // JUCE refuses names outside the folder and paths through links once more, writes
        // the file and gives it the entry's time stamps.
        const auto result = archive.uncompressEntry (i, presetsFolder, juce::ZipFile::OverwriteFiles::no,
                                                     juce::ZipFile::FollowSymlinks::no);
        if (result.wasOk() && target.existsAsFile() && target.getSize() == entry->uncompressedSize)
        {
            ++written;
            continue;
        }
        // A damaged entry leaves no truncated preset behind, which would block it for good.
        if (result.wasOk() && target.existsAsFile())
            target.deleteFile();
    }
    return written;
}
