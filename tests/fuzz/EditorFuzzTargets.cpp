// The fuzz targets of the editor's loaders: preset files with their comment rewrite, the
// factory preset archive, shape files, the formula editor's text and the folder editor's
// list. Each drives the loader the way the editor does, then renders with the shared
// processor or scans as the menu does, and checks what must hold for any input.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "engine/voice/OscillatorSlot.h"
#include "panels/oscillators/EditWaveTablePathsGui.h"
#include "panels/presets/FactoryPresets.h"
#include "panels/presets/PresetFiles.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineChain.h"
#include "panels/oscillators/WaveTableEditor.h"
#include "panels/oscillators/WaveTableMenu.h"
#include "plugin/MorvelAudioProcessor.h"
#include "plugin/StateFormat.h"
#include "services/Events.h"
#include "services/ParameterLayout.h"
#include "services/SafeXml.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>

namespace morvel::fuzz
{
namespace
{
using namespace support;
namespace fs = std::filesystem;

// One folder per process for the targets' files, removed at exit.
const fs::path& workFolder()
{
    static const fs::path folder = []
    {
        static std::string path;
        path = makeTemporaryFolder ("morvel-fuzz-editor");
        if (! path.empty())
            std::atexit ([] { std::filesystem::remove_all (path); });
        return fs::path (path);
    }();
    return folder;
}

std::string readWholeFile (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

bool sameBytes (const fs::path& file, const std::uint8_t* data, std::size_t size)
{
    const auto text = readWholeFile (file);
    return text.size() == size && std::equal (text.begin(), text.end(), reinterpret_cast<const char*> (data));
}

std::vector<std::string> namesIn (const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (folder, error))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

std::string savedState (MorvelAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved.toString().toStdString();
}

Problem renderWithNote (MorvelAudioProcessor& processor, int blocks)
{
    Problem problem;
    juce::MidiBuffer midi;
    addNoteOn (midi);
    for (int block = 0; block < blocks && problem.empty(); ++block)
        problem = renderBlock (processor, 2, hostBlock, midi);
    return problem;
}

std::mutex acceptedMutex;
std::map<std::string, int> acceptedInputs;

void countAccepted (const std::string& target)
{
    const std::lock_guard<std::mutex> lock (acceptedMutex);
    ++acceptedInputs[target];
}

// A status text no loader writes, to see whether a loader posted one.
constexpr const char* quietStatus = "fuzz: no status yet";

// The comment a rewrite stores: characters beyond ASCII and a line break included.
const juce::String& fuzzComment()
{
    static const juce::String text = juce::String::fromUTF8 ("fuzzed comment\nz\xc3\xa4hlt \xe2\x9c\x93");
    return text;
}

//==============================================================================
Problem checkPresetLoad (MorvelAudioProcessor& processor, const fs::path& file, bool documentReads)
{
    // As the browser loads one.
    const auto before = documentReads ? std::string() : savedState (processor);
    const PresetFile preset (file.string());
    postStatusMessage (processor.getEventAggregator(), quietStatus, false);
    const bool loaded = loadPresetFile (preset, processor.getEventAggregator(),
                                        [&processor] (std::unique_ptr<StateFormat::Restored> document)
    {
        processor.restoreState (std::move (document));
    });
    processor.prepareToPlay (hostRate, hostBlock);
    if (loaded != documentReads)
        return loaded ? "a preset the state reader refuses was loaded" : "a readable preset was not loaded";
    if (getStatusMessage() != (loaded ? preset.name : preset.name + " could not be loaded").toStdString())
        return "the status line shows " + getStatusMessage() + " after the preset's load";
    if (! documentReads && savedState (processor) != before)
        return "a refused preset changed the state";
    if (auto problem = renderWithNote (processor, 4); ! problem.empty())
        return problem;
    const auto saved = savedState (processor);
    if (StateFormat::readState (saved.data(), saved.size()) == nullptr)
        return "the state saved after the preset does not read back";
    return {};
}

Problem checkCommentRewrite (const fs::path& file, const std::uint8_t* data, std::size_t size, bool documentReads)
{
    const auto result = writePresetComments (file.string(), fuzzComment());
    if (result == CommentSave::retrying)
    {
        // Nothing holds the file here: a replacement that failed is a fault of the writer.
        drainMessages();
        return "the comment's replacement of an unheld file failed";
    }
    if (namesIn (file.parent_path()) != std::vector<std::string> { file.filename().string() })
        return "the comment rewrite left other files beside the preset";
    if (result != CommentSave::saved)
    {
        if (describeCommentSave (result, "fuzz").isEmpty())
            return "a refused comment has no status text";
        if (! sameBytes (file, data, size))
            return "a refused comment rewrite changed the file";
        return {};
    }
    if (readPresetComments (file.string()) != fuzzComment())
        return "the rewritten comment does not read back";
    const auto rewritten = readWholeFile (file);
    if (documentReads && StateFormat::readState (rewritten.data(), rewritten.size()) == nullptr)
        return "a readable preset no longer reads after its comment was rewritten";
    return {};
}
} // namespace

//==============================================================================
Problem runPreset (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    if (workFolder().empty())
        return "no temporary folder";
    const auto folder = workFolder() / "presets" / "user";
    std::error_code error;
    fs::remove_all (folder, error);
    fs::create_directories (folder, error);
    const auto file = folder / "fuzz.morvelpreset";
    if (! writeWholeFile (file.string(), data, size))
        return "cannot write " + file.string();

    const bool documentReads = size > 0 && StateFormat::readState (data, size) != nullptr;
    if (documentReads)
        countAccepted ("preset");
    auto& processor = resetProcessor();
    auto problem = checkPresetLoad (processor, file, documentReads);
    if (problem.empty() && ! sameBytes (file, data, size))
        problem = "loading the preset changed its file";
    if (problem.empty())
        problem = checkCommentRewrite (file, data, size, documentReads);
    return finishProcessorRun (problem);
}

//==============================================================================
namespace
{
// A preset the archive must not replace: the first factory preset's name, with other bytes.
const juce::String keptName = "factory/BA Punch Square.morvelpreset";
const juce::String keptText = "kept by the user";

// Every file below the folder, with links reported as such.
Problem checkUnpackedTree (const fs::path& presets, int written)
{
    int files = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator (presets, error); ! error && it != fs::recursive_directory_iterator(); it.increment (error))
    {
        if (it->is_symlink())
            return "the archive made a link: " + it->path().string();
        if (it->is_regular_file())
        {
            ++files;
            if (it->file_size() == 0)
                return "the archive left an empty file: " + it->path().string();
            if (it->file_size() > (std::uintmax_t) presets::maxFileBytes)
                return "the archive wrote a file larger than any preset: " + it->path().string();
        }
    }
    if (error)
        return "cannot walk the unpacked folder: " + error.message();
    // The kept preset is one of the files but was not written.
    if (files != written + 1)
        return "unpacked " + std::to_string (files - 1) + " files but counted " + std::to_string (written);
    return {};
}
} // namespace

Problem runPresetArchive (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    if (workFolder().empty())
        return "no temporary folder";
    // The presets folder inside a sandbox: nothing may land beside it.
    const auto sandbox = workFolder() / "archive";
    const auto presetsFolder = sandbox / "presets";
    std::error_code error;
    fs::remove_all (sandbox, error);
    fs::create_directories (presetsFolder, error);
    const juce::File presetsDir (presetsFolder.string());
    const auto kept = presetsDir.getChildFile (keptName);
    if (! kept.getParentDirectory().createDirectory().wasOk() || ! kept.replaceWithText (keptText))
        return "cannot write " + kept.getFullPathName().toStdString();

    const int written = unpackPresetArchive (data, size, presetsDir);
    if (written < 0)
        return "a negative count of written files";
    if (written > 0)
        countAccepted ("archive");
    if (namesIn (sandbox) != std::vector<std::string> { "presets" })
        return "the archive wrote beside the presets folder";
    if (kept.loadFileAsString() != keptText)
        return "the archive replaced an existing preset";
    if (auto problem = checkUnpackedTree (presetsFolder, written); ! problem.empty())
        return problem;

    // The first two presets it brought, loaded as the browser would.
    auto& processor = resetProcessor();
    Problem problem;
    int loaded = 0;
    for (const auto& preset : listPresetFiles (presetsDir.getFullPathName()))
    {
        if (preset.path == kept.getFullPathName())
            continue;
        const auto bytes = readPresetFileData (preset.path);
        const bool documentReads = ! bytes.isEmpty() && StateFormat::readState (bytes.getData(), bytes.getSize()) != nullptr;
        problem = checkPresetLoad (processor, preset.path.toStdString(), documentReads);
        if (! problem.empty() || ++loaded == 2)
            break;
    }
    fs::remove_all (sandbox, error);
    return finishProcessorRun (problem);
}

//==============================================================================
namespace
{
class ChainOwner : public SplineChainOwner
{
public:
    bool areEndsIndependent() const override { return false; }
    void notifyPointsChanged() override {}
    void repaintChain() override {}
    void showPointMenu (SplineEditorPoint*) override {}
};

StateFormat::SplineTableValues copyTable (const double* table, SplineShapeLock& lock)
{
    StateFormat::SplineTableValues values {};
    const SplineShapeLock::ScopedLockType locked (lock);
    std::copy_n (table, values.size(), values.begin());
    return values;
}
} // namespace

Problem runShape (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    if (workFolder().empty())
        return "no temporary folder";
    const auto folder = workFolder() / "shapes";
    std::error_code error;
    fs::create_directories (folder, error);
    const auto file = folder / ("fuzz" + ShapeLibrary::fileExtension.toStdString());
    if (! writeWholeFile (file.string(), data, size))
        return "cannot write " + file.string();

    auto& processor = resetProcessor();
    // Odd sizes go to LFO 1's shape, even ones to oscillator 1's.
    const bool envelope = size % 2 == 1;
    constexpr int index = 0;
    double* table = envelope ? processor.getSplines().getEnvelopeSplineTable (index) : processor.getSplines().getOscillatorSplineTable (index);
    auto& lock = envelope ? processor.getSplines().getEnvelopeShapeLock (index) : processor.getSplines().getOscillatorShapeLock (index);
    const auto before = copyTable (table, lock);

    postStatusMessage (processor.getEventAggregator(), quietStatus, false);
    const bool loaded = loadShapeIntoTable (processor, file.string(), index, envelope);
    Problem problem;
    if (! sameBytes (file, data, size))
        problem = "loading the shape changed its file";
    else if (! loaded)
    {
        if (copyTable (table, lock) != before)
            problem = "a refused shape changed the table";
        else if (getStatusMessage() == quietStatus)
            problem = "a refused shape posted no status message";
    }
    else
    {
        countAccepted ("shape");
        // The editor opened on the loaded shape, which then writes it back as an edit does.
        ChainOwner owner;
        {
            SplineChain chain (800.0, 400.0, table, &lock, &owner);
            SplineChain::isTableValid (table, &lock);
            if (SplineChain::holdsShape (table))
                chain.createPointsFromTable();
            else
                chain.createDefaultPoints();
            if (chain.getNumPoints() < 2 || chain.getNumPoints() > SplineEditorPoint::maxPoints)
                problem = "the editor made " + std::to_string (chain.getNumPoints()) + " points of the shape";
            else
                chain.getStart()->writeToTable();
        }
        if (envelope)
            processor.getSplines().markSplineEnvelopeDirty (index);
        else
        {
            processor.getSplines().unpackOscillatorSplinePoints (index);
            // Oscillator 1 plays its spline.
            processor.setParameter (params::oscillator::index (index, params::oscillator::type), 0.01f);
        }
        std::array<double, StateFormat::splineTableSize> reread {};
        if (problem.empty() && ! StateFormat::readSplineText (processor.getSplines().getSplineAsXml (index, envelope), reread.data()))
            problem = "the edited shape does not save as a readable document";
        if (problem.empty())
            problem = renderWithNote (processor, 4);
    }
    return finishProcessorRun (problem);
}

//==============================================================================
namespace
{
// Text as a text editor holds it: UTF-8 when the bytes are, otherwise one character per
// byte; it ends at a zero byte, which nobody can type.
juce::String typedText (const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    const int length = (int) std::min (size, (std::size_t) std::numeric_limits<int>::max());
    if (SafeXml::isValidUtf8 (bytes, (std::size_t) length))
        return juce::String::fromUTF8 (bytes, length);
    juce::String text;
    for (int i = 0; i < length && data[i] != 0; ++i)
        text += (juce::juce_wchar) data[i];
    return text;
}

// Longer than band-limiting a whole formula table takes under the sanitizers, well within
// the target's time per input in scripts/fuzz.sh.
constexpr int bandLimitingWaitMs = 20000;
} // namespace

Problem runFormulaEditor (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    auto& processor = resetProcessor();
    constexpr int oscillator = 0;
    processor.getWaveTables().setOscillatorType (oscillator, OscillatorSlot::waveTableType);
    const auto before = savedState (processor);

    // An edit as the editor makes it: checked, then built by its worker (here on this thread).
    postStatusMessage (processor.getEventAggregator(), quietStatus, false);
    const auto formula = WaveTableEditor::acceptTypedFormula (typedText (data, size), processor.getEventAggregator());
    const bool loaded = formula.has_value() && WaveTableEditor::loadFormula (processor, oscillator, *formula);
    Problem problem;
    if (! loaded)
    {
        const char* what = formula.has_value() ? "a formula that failed to build" : "a refused formula";
        if (savedState (processor) != before)
            problem = std::string (what) + " changed the state";
        else if (getStatusMessage() == quietStatus)
            problem = std::string (what) + " posted no status message";
    }
    else
    {
        countAccepted ("formulaeditor");
        const auto saved = savedState (processor);
        const auto restored = StateFormat::readState (saved.data(), saved.size());
        if (restored == nullptr)
            problem = "the state saved after the formula does not read back";
        else if (restored->waveTableNames[oscillator] != morvel::expressionPrefix + formula->toStdString())
            problem = "the saved state does not name the loaded formula";
        else if (processor.getWaveTables().getLastExpression (oscillator) != formula->toStdString())
            problem = "the editor would not show the loaded formula again";
        else
            problem = renderWithNote (processor, 2);
        // Played at once (level 0 while the table is band-limited) and again once it is. Each
        // input's band-limiting ends with it: left to run on, superseded tables pile up behind
        // the next inputs', which come faster than the sanitized filter.
        if (problem.empty())
        {
            processor.getWaveTables().getLowPassingThreadPool().waitUntilIdle (bandLimitingWaitMs);
            problem = renderWithNote (processor, 2);
        }
    }
    return finishProcessorRun (problem);
}

//==============================================================================
namespace
{
const juce::String treeMarker = "$TREE";

void makeFile (const fs::path& file)
{
    std::ofstream (file, std::ios::binary) << "RIFF";
}

// Wave-table folders for the folder-list texts: files the menu lists and files it leaves out,
// folder names that the stored list cannot hold, and links back to an ancestor, in a loop and
// out of the tree's "tables" into a sibling that links back. Made once per process.
const fs::path& folderTree()
{
    static const fs::path root = []
    {
        if (workFolder().empty())
            return fs::path();
        const auto tree = workFolder() / "tree";
        const auto tables = tree / "tables";
        std::error_code error;
        bool made = true;
        const auto check = [&] { made = made && ! error; };
        for (const auto& folder : { tables / "B" / "deep", tables / "with space", tables / "x#y@z;w:v<>*^|?",
                                    tables / "empty", tree / "ends#", tree / "a#####b", tree / "other" })
        {
            fs::create_directories (folder, error);
            check();
        }
        for (const auto& file : { tables / "a.wav", tables / "notes.txt", tables / ".hidden.wav", tables / "B" / "b.wav",
                                  tables / "B" / "deep" / "c.WAV", tables / "with space" / "s.wav",
                                  tables / "x#y@z;w:v<>*^|?" / "odd.wav", tree / "ends#" / "e.wav",
                                  tree / "a#####b" / "h.wav", tree / "other" / "o.wav" })
            makeFile (file);
        const std::pair<fs::path, fs::path> folderLinks[] { { tables, tables / "loop" },
                                                            { "..", tables / "B" / "up" },
                                                            { "self", tables / "self" },
                                                            { "../other", tables / "elsewhere" },
                                                            { "../tables/B", tree / "other" / "back" } };
        for (const auto& [target, link] : folderLinks)
        {
            fs::create_directory_symlink (target, link, error);
            check();
        }
        for (const auto& [target, link] : { std::pair<fs::path, fs::path> { "a.wav", tables / "link.wav" },
                                            std::pair<fs::path, fs::path> { "gone.wav", tables / "dangling.wav" } })
        {
            fs::create_symlink (target, link, error);
            check();
        }
        const auto canonical = fs::canonical (tree, error);
        check();
        return made ? canonical : fs::path();
    }();
    return root;
}

bool insideTree (const std::string& path)
{
    std::error_code error;
    const auto canonical = fs::canonical (path, error).string();
    const auto root = folderTree().string();
    return ! error && canonical.compare (0, root.size(), root) == 0;
}

// The folders a processor reads from the stored text; the empty entry that text after the
// last separator gives is no folder.
std::vector<std::string> readBackFolders (const std::string& storedText)
{
    auto folders = splitString (juce::String (storedText), WaveTableSlots::waveTablePathSeparator);
    folders.erase (std::remove (folders.begin(), folders.end(), std::string()), folders.end());
    return folders;
}

Problem checkScannedEntry (const WaveTableTreeEntry& entry, int& entries)
{
    if (++entries > wavetablemenu::maxEntriesPerFolder)
        return "the scan listed more entries than a folder may yield";
    if (! entry.isFolder)
    {
        const juce::File file (entry.path);
        if (! file.hasFileExtension ("wav") || ! file.existsAsFile())
            return "the menu lists " + entry.path.toStdString() + ", which is no wave file";
        return {};
    }
    if (entry.menu == nullptr || entry.children.empty())
        return "the menu lists the empty or unbuilt folder " + entry.path.toStdString();
    for (const auto& child : entry.children)
        if (auto problem = checkScannedEntry (*child, entries); ! problem.empty())
            return problem;
    return {};
}
} // namespace

Problem runFolderList (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    const auto& tree = folderTree();
    if (tree.empty())
        return "no temporary folder tree";
    // Only the folder list matters here, and it is set below.
    auto& processor = currentProcessor();
    auto& settings = processor.getSettings();
    // A list stored before, which a refused text must leave as it was.
    const std::vector<std::string> previous { (tree / "tables").string() };
    processor.getWaveTables().setWaveTablePaths (previous);
    const auto storedBefore = settings.getValue ("WaveTablePaths", "<none>");

    const auto text = typedText (data, size).replace (treeMarker, juce::String (tree.string()));
    postStatusMessage (processor.getEventAggregator(), quietStatus, false);
    const bool stored = EditWaveTablePathsGui::storeFolderList (processor, text);
    const auto paths = processor.getWaveTables().getWaveTablePaths();
    const auto storedText = settings.getValue ("WaveTablePaths", "<none>");
    Problem problem;
    if (! stored)
    {
        if (storedText != storedBefore || paths != previous)
            problem = "a refused folder list changed the stored one";
        else if (getStatusMessage() == quietStatus)
            problem = "a refused folder list posted no status message";
    }
    else if (readBackFolders (storedText) != paths)
        problem = "the stored folder list does not read back as it was stored";
    else
        for (const auto& path : paths)
            if (! juce::File (path).isDirectory() || ! EditWaveTablePathsGui::isValidWaveTablePath (path))
            {
                problem = "stored " + path + ", which is no folder the list can hold";
                break;
            }

    // The menu's scan of what is stored, kept to the tree: the rest of the machine's folders
    // would measure the machine rather than the scan.
    if (problem.empty())
    {
        std::vector<std::pair<std::string, std::string>> folders;
        for (const auto& folder : processor.getWaveTables().getWaveTableFolders())
            if (insideTree (folder.first))
                folders.push_back (folder);
        for (const auto& entry : buildFolderTrees (folders, {}))
        {
            int entries = 0;
            if (problem = checkScannedEntry (*entry, entries); ! problem.empty())
                break;
        }
    }
    // The instance plays on with the new list (tables are looked up in its folders).
    if (problem.empty() && stored)
    {
        processor.getSynthesizer().allNotesOff (0, false);
        problem = renderWithNote (processor, 2);
    }
    // The other targets search no wave-table folders.
    processor.getWaveTables().setWaveTablePaths ({});
    return finishProcessorRun (problem);
}

int acceptedEditorFileCount (const std::string& target)
{
    const std::lock_guard<std::mutex> lock (acceptedMutex);
    return acceptedInputs[target];
}
} // namespace morvel::fuzz
