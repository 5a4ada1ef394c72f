// The factory presets: the embedded archive's layout, its installation below the presets
// folder, and every preset played as a new user would play it.
#include "panels/presets/FactoryPresets.h"
#include "panels/presets/PresetFiles.h"

#include "plugin/MorvelAudioProcessor.h"
#include "plugin/StateFormat.h"
#include "resources/factorypresets/PresetRender.h"
#include "services/Resources.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
// Copies the resource bytes into a block, or returns an empty block when the resource is not
// found; the size is reported as an int and cast.
juce::MemoryBlock embeddedArchive()
{
    int size = 0;
    const char* data = getNamedResource (presets::factoryArchiveResource, size);
    return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

struct Entry
{
    juce::String name;
    juce::String content;
};

// Builds a zip in memory in which every entry carries the same time stamp and compression level 9;
// each stream keeps its own copy of the text and is handed to the builder.
juce::MemoryBlock makeArchive (const std::vector<Entry>& entries, juce::Time time)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.content.toRawUTF8(), e.content.getNumBytesAsUTF8(), true), 9, e.name, time);
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Root is a fresh temporary name and presets is made below it, so files that escape the presets
// folder would land in root, where the tests can look for them; the whole tree is deleted at the
// end.
struct TemporaryFolder
{
    TemporaryFolder() : root (juce::File::createTempFile ("install"))
    {
        presets = root.getChildFile ("localpresets");
        presets.createDirectory();
    }
    ~TemporaryFolder() { root.deleteRecursively(); }
    juce::File root, presets;
};

// Every preset of the embedded archive: (entry name, document).
std::vector<std::pair<juce::String, juce::MemoryBlock>> archivedPresets()
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> result;
    const auto data = embeddedArchive();
    juce::MemoryInputStream stream (data, false);
    juce::ZipFile archive (stream);
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto name = archive.getEntry (i)->filename;
        // Only entries with the preset extension are kept; folders and other files are skipped.
        if (! name.endsWith (presets::fileExtension))
            continue;
        std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));
        juce::MemoryBlock document;
        // An entry that cannot be opened is still added, with an empty document, so reading its
        // state fails later rather than the preset being silently dropped.
        if (in != nullptr)
            in->readIntoMemoryBlock (document);
        result.emplace_back (name, document);
    }
    return result;
}

// Root-mean-square difference of the two stereo signals, each first scaled to unit RMS, so a copy
// at double the gain gives 0; silent or unequal-length buffers give 1.0 and count as fully
// different.
double distance (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Each normalised to unit RMS: a louder copy of the same sound is still the same sound.
    const double ra = measureLevel (a).rms, rb = measureLevel (b).rms;
    if (ra <= 0.0 || rb <= 0.0 || a.getNumSamples() != b.getNumSamples())
        return 1.0;
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double d = a.getSample (ch, i) / ra - b.getSample (ch, i) / rb;
            sum += d * d;
        }
    // The sum runs over 2 channels times N samples, so dividing by 2N before the square root gives
    // the per-sample RMS of the difference.
    return std::sqrt (sum / (2.0 * a.getNumSamples()));
}
} // namespace

TEST (FactoryArchive, HoldsSeventyPresetsInTheFactoryFolderAndOneSubFolder)
{
    const auto data = embeddedArchive();
    ASSERT_GT (data.getSize(), 0u);
    juce::MemoryInputStream stream (data, false);
    juce::ZipFile archive (stream);

    std::map<juce::String, int> presetsPerFolder;
    int folders = 0, otherFiles = 0, commented = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        EXPECT_TRUE (entry->filename.startsWith ("factory/")) << entry->filename;
        EXPECT_FALSE (entry->isSymbolicLink);
        // Entries ending in "/" are folder records and must have size 0.
        if (entry->filename.endsWith ("/"))
        {
            EXPECT_EQ (entry->uncompressedSize, 0);
            ++folders;
            continue;
        }
        if (! entry->filename.endsWith (presets::fileExtension))
        {
            EXPECT_GT (entry->uncompressedSize, 0);
            ++otherFiles;
            continue;
        }
        // Keyed by the folder part of the name, e.g. "factory/sub/b.morvelpreset" counts under
        // "factory/sub".
        ++presetsPerFolder[entry->filename.upToLastOccurrenceOf ("/", false, false)];
    }
    for (const auto& [name, document] : archivedPresets())
    {
        const auto state = StateFormat::readState (document.getData(), document.getSize());
        ASSERT_NE (state, nullptr) << name;
        // Every preset document must use CRLF line endings.
        EXPECT_TRUE (document.toString().contains ("\r\n")) << name;
        if (state->comment.isNotEmpty())
            ++commented;
    }
    // 30 in "factory" plus 40 in one subfolder make the 70 presets, next to two folder records and
    // two other files.
    ASSERT_EQ (presetsPerFolder.size(), 2u);
    EXPECT_EQ (presetsPerFolder["factory"], 30);
    const auto sub = std::find_if (presetsPerFolder.begin(), presetsPerFolder.end(),
                                   [] (const auto& f) { return f.first != "factory"; });
    // The subfolder lies exactly one level below "factory/".
    EXPECT_TRUE (sub->first.startsWith ("factory/") && ! sub->first.fromFirstOccurrenceOf ("factory/", false, false).contains ("/"));
    EXPECT_EQ (sub->second, 40);
    EXPECT_EQ (otherFiles, 2);
    EXPECT_EQ (folders, 2);
    EXPECT_GE (commented, 3);
    EXPECT_LE (commented, 35) << "most factory presets have no comment";
}

TEST (FactoryArchive, UnpackWritesFilesOnlyInsideTheFolderAndNeverOverwrites)
{
    TemporaryFolder folder;
    const auto time = juce::Time (2024, 5, 6, 7, 8, 10);
    // Besides normal files and folders, the archive has a size-0 file, a preset the user already
    // has, and three names that point outside the target: a "../" name, one climbing out through
    // "factory/../..", and an absolute path.
    const auto archive = makeArchive ({ { "factory/", "" },
                                        { "factory/a.morvelpreset", "<Morvel a=\"1\"/>" },
                                        { "factory/sub/", "" },
                                        { "factory/sub/b.morvelpreset", "<Morvel b=\"1\"/>" },
                                        { "factory/empty.txt", "" },
                                        { "factory/notes.txt", "words" },
                                        { "factory/mine.morvelpreset", "<Morvel factory=\"1\"/>" },
                                        { "../escaped.morvelpreset", "<Morvel/>" },
                                        { "factory/../../escaped2.morvelpreset", "<Morvel/>" },
                                        { folder.root.getChildFile ("absolute.morvelpreset").getFullPathName(), "<Morvel/>" } },
                                      time);
    // A user's own version of a file the archive also contains; unpacking must leave it as it is.
    const auto mine = folder.presets.getChildFile ("factory/mine.morvelpreset");
    mine.getParentDirectory().createDirectory();
    mine.replaceWithText ("<Morvel user=\"changed\"/>");

    // 3 files are written: a, sub/b and notes.txt; mine, the empty file and the three escaping
    // names are not.
    EXPECT_EQ (unpackPresetArchive (archive.getData(), archive.getSize(), folder.presets), 3);

    const auto a = folder.presets.getChildFile ("factory/a.morvelpreset");
    EXPECT_EQ (a.loadFileAsString(), "<Morvel a=\"1\"/>");
    EXPECT_EQ (folder.presets.getChildFile ("factory/sub/b.morvelpreset").loadFileAsString(), "<Morvel b=\"1\"/>");
    EXPECT_EQ (folder.presets.getChildFile ("factory/notes.txt").loadFileAsString(), "words");
    EXPECT_FALSE (folder.presets.getChildFile ("factory/empty.txt").exists()) << "a size-0 entry made a file";
    EXPECT_EQ (mine.loadFileAsString(), "<Morvel user=\"changed\"/>");
    EXPECT_FALSE (folder.root.getChildFile ("escaped.morvelpreset").exists());
    EXPECT_FALSE (folder.root.getChildFile ("escaped2.morvelpreset").exists());
    // From the presets folder, "factory/../.." resolves to root, so escaped2 is looked for both in
    // root and in root's parent.
    EXPECT_FALSE (folder.root.getParentDirectory().getChildFile ("escaped2.morvelpreset").exists());
    EXPECT_FALSE (folder.root.getChildFile ("absolute.morvelpreset").exists());
    // The file has the entry's time stamp.
    juce::MemoryInputStream stream (archive, false);
    juce::ZipFile zip (stream);
    const auto* entry = zip.getEntry ("factory/a.morvelpreset");
    ASSERT_NE (entry, nullptr);
    // Compared in whole seconds, since the stored stamp does not keep milliseconds.
    EXPECT_EQ (a.getLastModificationTime().toMilliseconds() / 1000, entry->fileTime.toMilliseconds() / 1000);

    // Every file already exists, so a second unpack writes nothing, and bytes that are not a zip
    // also give 0.
    EXPECT_EQ (unpackPresetArchive (archive.getData(), archive.getSize(), folder.presets), 0);
    EXPECT_EQ (unpackPresetArchive ("not a zip", 9, folder.presets), 0);
}

TEST (FactoryInstallation, OncePerProcessAndNothingTheUserChangedIsOverwritten)
{
    MorvelAudioProcessor processor;
    const juce::File presetsFolder (processor.getLocalPresetsFolder());
    ASSERT_TRUE (presetsFolder.isDirectory());
    // Deleting the factory folder first makes the installation start from nothing.
    presetsFolder.getChildFile ("factory").deleteRecursively();

    installFactoryPresets (processor);
    const auto installed = listPresetFiles (presetsFolder.getFullPathName());
    // The 70 presets plus the readme, one of the two other files in the archive.
    EXPECT_EQ (installed.size(), 70u);
    EXPECT_TRUE (presetsFolder.getChildFile ("factory/readme.txt").existsAsFile());

    const auto changed = juce::File (installed[0].path);
    const auto deleted = juce::File (installed[1].path);
    // One preset gets a user comment and another is deleted, to check that a later installation
    // neither overwrites nor, within this process, restores them.
    ASSERT_EQ (writePresetComments (changed.getFullPathName(), "my own notes"), CommentSave::saved);
    const auto changedText = changed.loadFileAsString();
    ASSERT_TRUE (deleted.deleteFile());

    // A second browser of the same process installs nothing.
    installFactoryPresets (processor);
    EXPECT_FALSE (deleted.exists());
    EXPECT_EQ (changed.loadFileAsString(), changedText);

    // The next process writes what is missing and keeps the user's change.
    const auto archive = embeddedArchive();
    // Unpacking the archive again restores only the deleted preset, so it returns 1 and leaves the
    // commented file as it was.
    EXPECT_EQ (unpackPresetArchive (archive.getData(), archive.getSize(), presetsFolder), 1);
    EXPECT_TRUE (deleted.existsAsFile());
    EXPECT_EQ (changed.loadFileAsString(), changedText);
    EXPECT_EQ (readPresetComments (changed.getFullPathName()), "my own notes");
}

// Every factory preset, loaded into a new instance and played as a chord and as a single
// note, sounds, stays finite and below clipping, and sounds different from every other one.
TEST (FactoryPresetSound, EveryPresetSoundsCleanAndDiffersFromTheOthers)
{
    const auto list = archivedPresets();
    ASSERT_EQ (list.size(), 70u);
    PresetRenderOptions options;
    options.holdSeconds = 1.5;
    options.tailSeconds = 0.5;

    std::vector<std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>> renders;
    for (const auto& [name, document] : list)
    {
        // A four-note chord on MIDI notes 48, 55, 60 and 64, then the single note 60, each held
        // 1.5 s with a 0.5 s tail.
        auto chord = renderPreset (document, { 48, 55, 60, 64 }, options);
        auto note = renderPreset (document, { 60 }, options);
        for (const auto* audio : { &chord, &note })
        {
            const auto level = measureLevel (*audio);
            const auto what = name + (audio == &chord ? " (chord)" : " (note)");
            EXPECT_TRUE (level.finite) << what;
            // Peak must stay between 0.02 and 0.9, and RMS above 0.003, so each render is audible
            // yet below clipping.
            EXPECT_LT (level.peak, 0.9) << what;
            EXPECT_GT (level.peak, 0.02) << what;
            EXPECT_GT (level.rms, 0.003) << what;
        }
        renders.emplace_back (std::move (chord), std::move (note));
    }
    for (size_t i = 0; i < renders.size(); ++i)
        for (size_t j = i + 1; j < renders.size(); ++j)
        {
            // A pair passes if either the chords or the single notes differ by more than 0.2; for
            // 70 presets that is 70 × 69 / 2 = 2415 pairs.
            const double d = std::max (distance (renders[i].first, renders[j].first), distance (renders[i].second, renders[j].second));
            EXPECT_GT (d, 0.2) << list[i].first << " sounds like " << list[j].first;
        }
}
