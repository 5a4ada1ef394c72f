// Preset files: names, folders, listing, reading and the comment rewrite.
#include "panels/presets/PresetFiles.h"

#include "plugin/MorvelAudioProcessor.h"
#include "plugin/StateFormat.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"
#include "services/SafeXml.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <set>

namespace
{
// A fresh folder per test, removed afterwards.
struct PresetFolder
{
    // createTempFile only picks an unused name in the temporary folder; the constructor then makes
    // a folder under that name, so each fixture gets a root that no other test shares.
    PresetFolder() : root (juce::File::createTempFile ("presets"))
    {
        root.createDirectory();
    }
    // Removes the root and everything a test wrote below it when the fixture goes out of scope,
    // even after a failed assertion has ended the test early.
    ~PresetFolder() { root.deleteRecursively(); }

    // Writes text at a path relative to the root, creating any missing parent folders first, and
    // returns the file so tests can use its full path. The false, false, nullptr arguments write
    // no byte order mark and, with no line-ending string, leave the line endings as given, so the
    // file holds exactly the characters passed in.
    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, nullptr);
        return file;
    }
    // Same as write, but takes raw bytes in a std::string, so content such as invalid UTF-8
    // reaches the disk byte for byte instead of passing through a juce::String first.
    juce::File writeBytes (const juce::String& relativePath, const std::string& bytes) const
    {
        auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    juce::File root;
};

// Returns the file's exact bytes, so comparisons can see carriage returns and bytes that are not
// valid UTF-8.
std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string ((const char*) data.getData(), data.getSize());
}

// The state document a new instance saves, as a preset file holds it.
const juce::String& presetText()
{
    // Built on first use and kept for the whole process, so every test compares against the same
    // bytes. The comment set here is the "factory comment" that the rewrite test later reads back.
    static const juce::String text = []
    {
        MorvelAudioProcessor processor;
        processor.setComments ("factory comment");
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state.toString();
    }();
    return text;
}

// Collects attribute names in document order, so comparing two such arrays checks both which names
// there are and their order.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}
} // namespace

TEST (PresetFileNames, NameIsTheFileNameUpToTheFirstExtensionInAnyCase)
{
    // The name ends at the first occurrence of the preset extension, matched in any case, so a
    // doubled extension or a further one after it is cut as well. A file without that extension
    // keeps its whole file name, and a leading dot stays part of the name.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "/p/localpresets/user/Lead.morvelpreset", "Lead" },
        { "/p/localpresets/BASS.MORVELPRESET", "BASS" },
        { "/p/localpresets/Pad.MorvelPreset", "Pad" },
        { "/p/localpresets/twice.morvelpreset.morvelpreset", "twice" },
        { "/p/localpresets/a.morvelpreset.bak", "a" },
        { "/p/localpresets/notes.txt", "notes.txt" },
        { "/p/localpresets/.hidden.morvelpreset", ".hidden" },
    };
    for (const auto& [path, name] : cases)
    {
        const PresetFile preset (path);
        EXPECT_EQ (preset.path, path);
        EXPECT_EQ (preset.name, name) << path;
    }
}

TEST (PresetFileNames, FolderNameAndUserPresets)
{
    struct Case { juce::String path; juce::String folder; bool user; };
    // The folder is the name of the file's immediate parent, however deep the file sits. A preset
    // is a user preset only when that parent is named exactly "user": "User" differs in case and
    // "user/sub" has "sub" as its parent, so both are false, while "factory/user" is true.
    const std::vector<Case> cases {
        { "/s/localpresets/Lead.morvelpreset", "localpresets", false },
        { "/s/localpresets/user/Lead.morvelpreset", "user", true },
        { "/s/localpresets/factory/user/Lead.morvelpreset", "user", true },
        { "/s/localpresets/factory/expansion/Lead.morvelpreset", "expansion", false },
        { "/s/localpresets/User/Lead.morvelpreset", "User", false },
        { "/s/localpresets/user/sub/Lead.morvelpreset", "sub", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (getPresetFolderName (c.path), c.folder) << c.path;
        EXPECT_EQ (isUserPreset (c.path), c.user) << c.path;
    }
}

TEST (PresetListing, ListsEveryPresetBelowTheFolderOnceAndNothingElse)
{
    PresetFolder folder;
    const auto& text = presetText();
    std::set<juce::String> expected;
    // The listed presets cover a hidden file, an upper-case extension, two levels of sub-folders
    // and a file inside a folder whose own name ends in the extension; only that inner file is
    // expected, not the folder.
    for (const auto* path : { "top.morvelpreset", "user/mine.morvelpreset", "factory/CAPS.MORVELPRESET",
                              "factory/expansion/deep.morvelpreset", "factory/expansion/deeper.morvelpreset",
                              ".hidden.morvelpreset",
                              "folder.morvelpreset/inside.morvelpreset", "factory/user/theirs.morvelpreset" })
        expected.insert (folder.write (path, text).getFullPathName());
    // Neither file is listed: one has another extension, and the other has the preset extension
    // only before its real one.
    folder.write ("factory/readme.txt", "not a preset");
    folder.write ("factory/preset.morvelpreset.txt", text);
    // A folder link back to the top: the walk must not go round it for ever.
    ASSERT_TRUE (folder.root.createSymbolicLink (folder.root.getChildFile ("factory/expansion/loop"), false));

    const auto list = listPresetFiles (folder.root.getFullPathName());
    std::set<juce::String> listed;
    for (const auto& preset : list)
        listed.insert (preset.path);
    // Equal sizes show that no path appears twice, including one reached a second time through the
    // link.
    EXPECT_EQ (listed.size(), list.size()) << "a preset listed twice";
    EXPECT_EQ (listed, expected);

    // A sub-folder's presets come together.
    std::vector<int> positionsInExpansion;
    // Finds the rows of the two presets in "expansion"; adjacent indices mean no preset from
    // another folder sorts between them.
    for (size_t i = 0; i < list.size(); ++i)
        if (getPresetFolderName (list[i].path) == "expansion")
            positionsInExpansion.push_back ((int) i);
    ASSERT_EQ (positionsInExpansion.size(), 2u);
    EXPECT_EQ (positionsInExpansion[1], positionsInExpansion[0] + 1);
}

TEST (PresetListing, SortedByFolderThenByNameIgnoringCase)
{
    PresetFolder folder;
    const auto& text = presetText();
    // Written out of order; the folder is the one shown, the name the file's.
    for (const auto* path : { "user/Zed.morvelpreset", "factory/Pads/warm.morvelpreset", "top.morvelpreset",
                              "factory/bass/Deep.morvelpreset", "factory/Brass.morvelpreset", "user/alpha.morvelpreset",
                              "factory/bass/acid.morvelpreset", "factory/user/Beta.morvelpreset" })
        folder.write (juce::String ("localpresets/") + path, text);

    // Folder names compare without case, so "Pads" falls between "localpresets" and "user"; a
    // case-sensitive order would put it before "bass". Names compare the same way within a folder,
    // giving "acid" before "Deep". The preset under factory/user sorts with the top-level user
    // folder because both show "user".
    std::vector<juce::String> listed;
    for (const auto& preset : listPresetFiles (folder.root.getChildFile ("localpresets").getFullPathName()))
        listed.push_back (getPresetFolderName (preset.path) + "/" + preset.name);
    EXPECT_EQ (listed, (std::vector<juce::String> { "bass/acid", "bass/Deep", "factory/Brass", "localpresets/top", "Pads/warm",
                                                    "user/alpha", "user/Beta", "user/Zed" }));
}

TEST (PresetListing, NoFolderGivesNoList)
{
    EXPECT_TRUE (listPresetFiles ({}).empty());
    EXPECT_TRUE (listPresetFiles ("/no/such/folder/anywhere").empty());
    EXPECT_TRUE (listPresetFiles ("relative/path").empty());
    PresetFolder empty;
    EXPECT_TRUE (listPresetFiles (empty.root.getFullPathName()).empty());
}

TEST (PresetReading, ReadsTheWholeFileAndNothingForWhatIsNoFile)
{
    PresetFolder folder;
    const auto file = folder.write ("user/a.morvelpreset", presetText());
    // The data equals the written text character for character, so nothing is trimmed or converted
    // when the file is read. An empty path, a folder, a missing file and a relative path each give
    // an empty block instead of an error.
    const auto data = readPresetFileData (file.getFullPathName());
    EXPECT_EQ (data.toString(), presetText());

    EXPECT_TRUE (readPresetFileData ({}).isEmpty());
    EXPECT_TRUE (readPresetFileData (folder.root.getFullPathName()).isEmpty());
    EXPECT_TRUE (readPresetFileData (folder.root.getChildFile ("gone.morvelpreset").getFullPathName()).isEmpty());
    EXPECT_TRUE (readPresetFileData ("user/a.morvelpreset").isEmpty());
}

// The largest state the writer makes: every spline point and parameter set, every route a
// voice can hold, every aux routing, the largest comment a preset file can bring, and ten
// root attributes more than today (two per LFO, for settings still to come). Such a preset
// loads, the state read back is the same to the byte, and it stays at least four times below
// each bound on what a document may hold but its size, which the comment takes.
TEST (PresetReading, TheLargestStateIsReadWithAWideMarginBelowTheBounds)
{
    // Every value holds this 22-character number, so each attribute is long and the document grows
    // toward its largest size.
    const std::string number = "0.12345678901234567891";
    std::string text = "<Morvel>";
    for (const std::string array : { "oscillatorSpline_0", "oscillatorSpline_1", "oscillatorSpline_2", "envelopeSpline_0",
                                     "envelopeSpline_1", "envelopeSpline_2", "envelopeSpline_3", "envelopeSpline_4", "params" })
    {
        text += "<" + array + ">";
        // The parameter array holds one entry per parameter, and each of the eight spline arrays
        // holds 1024 points, so these arrays alone give 8 × 1024 + numParameters data elements.
        for (int i = 0; i < (array == "params" ? params::numParameters : 1024); ++i)
            text += "<data_" + std::to_string (i) + " value=\"" + number + "\"/>";
        text += "</" + array + ">";
    }
    // One slot per modulation target, each holding a route from every voice source.
    text += "<ModulationList>";
    for (int target = 0; target < modulation::numTargets; ++target)
    {
        text += "<slot target=\"" + std::to_string (target) + "\">";
        for (int source = 0; source < modulation::numVoiceSources; ++source)
            text += "<source amount=\"" + number + "\" sourceID=\"" + std::to_string (source) + "\"/>";
        text += "</slot>";
    }
    text += "</ModulationList><parameterHandler>";
    // One aux routing for every pairing of a parameter with an aux source.
    for (int parameter = 0; parameter < params::numParameters; ++parameter)
        for (int aux = 0; aux < ParameterHandler::numAuxSources; ++aux)
            text += "<auxMod auxSource=\"" + std::to_string (aux) + "\" moddedParam=\"" + std::to_string (parameter)
                    + "\" amount=\"" + number + "\"/>";
    // One element per target and voice source, carrying an isModulating_ and a modulation_
    // attribute for each aux source, so each element has 2 × numAuxSources attributes besides its
    // two target attributes.
    for (int target = 0; target < modulation::numTargets; ++target)
        for (int source = 0; source < modulation::numVoiceSources; ++source)
        {
            text += "<modulationSlotAuxModulation targetTarget=\"" + std::to_string (target) + "\" targetSource=\""
                    + std::to_string (source) + "\"";
            for (int aux = 0; aux < ParameterHandler::numAuxSources; ++aux)
                text += " isModulating_" + std::to_string (aux) + "=\"1\" modulation_" + std::to_string (aux) + "=\"" + number + "\"";
            text += "/>";
        }
    text += "</parameterHandler></Morvel>";

    // A preset file at its size limit: a new instance's state with the longest comment.
    const auto comment = juce::String (std::string ((size_t) (presets::maxFileBytes - presetText().length()) / 4 * 3, 'c'));
    PresetFolder folder;
    // The comments attribute as a new instance writes it is swapped for the long one. Its old
    // value drops out, which keeps the file within the limit that the next assertion checks.
    const auto file = folder.write ("user/Long.morvelpreset",
                                    presetText().replace ("comments=\"ZmFjdG9yeSBjb21tZW50\"",
                                                          "comments=\"" + StateFormat::encodeComment (comment) + "\""));
    ASSERT_LE (file.getSize(), presets::maxFileBytes);
    MorvelAudioProcessor processor;
    // The callback receives the restored state and hands it to the processor; the assertions then
    // check that the load succeeded and that the long comment arrived whole.
    ASSERT_TRUE (loadPresetFile (PresetFile (file.getFullPathName()), processor.getEventAggregator(),
                                 [&] (std::unique_ptr<StateFormat::Restored> state) { processor.restoreState (std::move (state)); }));
    ASSERT_TRUE (processor.getComments() == comment);
    // Then everything else is filled.
    processor.setStateInformation (text.data(), (int) text.size());
    processor.setComments (comment);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto largest = block.toString().toStdString();
    // Five LFOs with two attributes each add ten attributes to the root, inserted right after the
    // version attribute.
    const std::string root = "<Morvel data_version=\"1\"";
    const auto rootAt = largest.find (root);
    ASSERT_NE (rootAt, std::string::npos);
    std::string more;
    for (int lfo = 0; lfo < 5; ++lfo)
        more += " lfoFreeRate" + std::to_string (lfo) + "=\"1\" lfoPolarity" + std::to_string (lfo) + "=\"1\"";
    largest.insert (rootAt + root.size(), more);

    // A non-null result shows that the enlarged document parses; the walk below then counts the
    // quantities the bounds limit.
    const auto document = SafeXml::parse (largest);
    ASSERT_NE (document, nullptr);
    int elements = 0, attributes = 0, mostAttributes = 0;
    std::size_t nameBytes = 0;
    std::set<juce::String> names;
    // Walks the tree recursively; the std::function lets the lambda call itself. The names set
    // holds each distinct tag and attribute name once, while nameBytes adds a name's length every
    // time it occurs.
    const std::function<void (const juce::XmlElement&)> count = [&] (const juce::XmlElement& element)
    {
        ++elements;
        names.insert (element.getTagName());
        nameBytes += (size_t) element.getTagName().length();
        attributes += element.getNumAttributes();
        mostAttributes = std::max (mostAttributes, element.getNumAttributes());
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            names.insert (element.getAttributeName (i));
            nameBytes += (size_t) element.getAttributeName (i).length();
        }
        for (const auto* child : element.getChildIterator())
            count (*child);
    };
    count (*document);
    EXPECT_GT (elements, 14000) << "every route and aux routing was written";
    // Four times each count must stay within its bound. The byte size is checked only against the
    // bound itself, because the comment was made to fill it.
    EXPECT_LE (4 * elements, SafeXml::maxElements);
    EXPECT_LE (4 * attributes, SafeXml::maxAttributes);
    EXPECT_LE (4 * mostAttributes, SafeXml::maxAttributesPerElement);
    EXPECT_LE (4 * (int) names.size(), SafeXml::maxDistinctNames);
    EXPECT_LE (4 * nameBytes, SafeXml::maxNameBytes);
    EXPECT_LE (largest.size(), SafeXml::maxDocumentBytes);

    // Restored in another instance and saved again, only the attributes it does not know are gone.
    MorvelAudioProcessor other;
    other.setStateInformation (largest.data(), (int) largest.size());
    // After the ten added attributes are erased, the expected text is exactly what a faithful
    // round trip through the other instance must write.
    largest.erase (rootAt + root.size(), more.size());
    juce::MemoryBlock again;
    other.getStateInformation (again);
    EXPECT_TRUE (again.toString().toStdString() == largest);
}

TEST (PresetComments, RewriteKeepsEverythingElseAndTheFileForm)
{
    PresetFolder folder;
    const auto file = folder.write ("user/a.morvelpreset", presetText());
    // The parsed original is kept so every other attribute and child can be compared with the
    // rewritten file.
    const auto before = SafeXml::parse (presetText().toStdString());
    ASSERT_NE (before, nullptr);
    EXPECT_EQ (readPresetComments (file.getFullPathName()), "factory comment");

    // Non-ASCII characters and a newline check that the comment survives encoding and decoding
    // unchanged.
    const juce::String comment = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93, line\ntwo");
    EXPECT_EQ (writePresetComments (file.getFullPathName(), comment), CommentSave::saved);
    EXPECT_EQ (readPresetComments (file.getFullPathName()), comment);

    const auto bytes = fileBytes (file);
    // rfind with start position 0 matches only at the beginning, so this checks that the file
    // opens with the XML declaration, a blank line and the root tag.
    EXPECT_EQ (bytes.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Morvel ", 0), 0u);
    // Every byte is below 128, so the non-ASCII comment must be stored in encoded form, not as raw
    // UTF-8.
    EXPECT_TRUE (std::all_of (bytes.begin(), bytes.end(), [] (char c) { return (unsigned char) c < 128; }));
    // Every line ends in CR LF, the last one too.
    ASSERT_GE (bytes.size(), 2u);
    EXPECT_EQ (bytes.substr (bytes.size() - 2), "\r\n");
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n')
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;

    const auto after = SafeXml::parse (bytes);
    ASSERT_NE (after, nullptr);
    // Only the comment changes: the attribute names keep their order, and every other attribute
    // keeps its value.
    EXPECT_EQ (attributeNames (*after), attributeNames (*before)) << "attribute order changed";
    for (int i = 0; i < before->getNumAttributes(); ++i)
        if (before->getAttributeName (i) != "comments")
            EXPECT_EQ (after->getAttributeValue (i), before->getAttributeValue (i)) << before->getAttributeName (i);
    ASSERT_EQ (after->getNumChildElements(), before->getNumChildElements());
    // Children are compared in depth; passing false makes attribute order count as well.
    for (int i = 0; i < before->getNumChildElements(); ++i)
        EXPECT_TRUE (after->getChildElement (i)->isEquivalentTo (before->getChildElement (i), false));

    // Written through a temporary file that does not stay behind.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A state the processor reads again, with the new comment.
    MorvelAudioProcessor processor;
    const auto data = readPresetFileData (file.getFullPathName());
    // Reading the file back through setStateInformation shows that the rewritten document is still
    // a state the processor accepts.
    processor.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (processor.getComments(), comment);
}

TEST (PresetComments, EmptyAndMissingCommentsAndAttributePlace)
{
    PresetFolder folder;
    // A minimal root with two attributes and no comments attribute reads as empty, and a write
    // must append comments after the existing attributes.
    const auto file = folder.write ("user/b.morvelpreset", "<Morvel a=\"1\" b=\"2\"><x/></Morvel>");
    EXPECT_EQ (readPresetCommentsAttribute (file.getFullPathName()), "");
    EXPECT_EQ (writePresetComments (file.getFullPathName(), "new"), CommentSave::saved);
    const auto root = SafeXml::parse (fileBytes (file));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (attributeNames (*root), juce::StringArray ({ "a", "b", "comments" }));
    EXPECT_EQ (readPresetComments (file.getFullPathName()), "new");

    // Saving an empty comment keeps the attribute with an empty value instead of removing it.
    EXPECT_EQ (writePresetComments (file.getFullPathName(), ""), CommentSave::saved);
    EXPECT_TRUE (SafeXml::parse (fileBytes (file))->hasAttribute ("comments"));
    EXPECT_EQ (readPresetCommentsAttribute (file.getFullPathName()), "");
    EXPECT_EQ (readPresetComments (file.getFullPathName()), "");
}

TEST (PresetComments, BrokenValuesReadAsFarAsTheyGo)
{
    PresetFolder folder;
    // Decoding stops at the first character outside the encoding and keeps what came before it, so
    // "Hello wor" ends where the '!' stands.
    const std::vector<std::pair<std::string, juce::String>> cases {
        { "SGVsbG8=", "Hello" },
        { "SGVsbG8gd29y!bGQ=", "Hello wor" },
        // Bytes that are no UTF-8 end the text.
        { "SGn/", "Hi" },
        { "", "" },
    };
    for (const auto& [stored, text] : cases)
    {
        // The same file is rewritten for each case, so each read sees only the current value.
        const auto file = folder.write ("user/c.morvelpreset", "<Morvel comments=\"" + juce::String (stored) + "\"/>");
        EXPECT_EQ (readPresetComments (file.getFullPathName()), text) << stored;
    }
}

TEST (PresetComments, FilesThatAreNoReadableDocumentAreNeverRewritten)
{
    PresetFolder folder;
    std::string deep;
    // Forty open elements below the root that are never closed.
    for (int i = 0; i < 40; ++i)
        deep += "<a>";
    // Each file fails in a different way: invalid UTF-8 in an attribute, a DTD declaring an
    // entity, unclosed nesting, plain text, and a state cut off after 300 bytes. None reads as a
    // document, so none may be rewritten.
    const std::vector<std::pair<std::string, std::string>> files {
        { "utf8", "<Morvel comments=\"\" x=\"\xff\xfe\"/>" },
        { "dtd", "<!DOCTYPE Morvel [<!ENTITY e \"boom\">]><Morvel comments=\"\">&e;</Morvel>" },
        { "deep", "<Morvel comments=\"\">" + deep },
        { "text", "just some words" },
        { "truncated", presetText().toStdString().substr (0, 300) },
    };
    for (const auto& [name, bytes] : files)
    {
        const auto file = folder.writeBytes ("user/" + juce::String (name) + ".morvelpreset", bytes);
        EXPECT_EQ (readPresetComments (file.getFullPathName()), "") << name;
        const auto result = writePresetComments (file.getFullPathName(), "lost?");
        EXPECT_EQ (result, CommentSave::notAPreset) << name;
        // Identical bytes show that a refused write leaves no partial change behind.
        EXPECT_EQ (fileBytes (file), bytes) << name << " was rewritten";
        // The message shown to the user for a refusal starts with "comment not saved".
        EXPECT_TRUE (describeCommentSave (result, name).startsWith ("comment not saved")) << name;
    }
    const auto gone = folder.root.getChildFile ("user/gone.morvelpreset");
    // A missing file reports unreadable rather than notAPreset, and the write must not create the
    // file.
    EXPECT_EQ (writePresetComments (gone.getFullPathName(), "x"), CommentSave::unreadable);
    EXPECT_FALSE (gone.exists());
    // A successful save produces no message.
    EXPECT_EQ (describeCommentSave (CommentSave::saved, "a"), "");
}
