// The fuzz targets that hunt for runaway sound: presets made of extreme but in-range values,
// loaded as the preset browser loads them, and shape files dropped on the spline editor and
// edited there. Both then play held notes, which must stay finite and within the bound.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "engine/voice/MorvelVoice.h"
#include "panels/presets/PresetFiles.h"
#include "panels/presets/PresetPreviews.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineOscillatorEditor.h"
#include "plugin/MorvelAudioProcessor.h"
#include "plugin/StateFormat.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"
#include "services/SafeXml.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace morvel::fuzz
{
namespace
{
using namespace support;
namespace fs = std::filesystem;

// One folder per process for the targets' files, removed at exit.
const fs::path& soundWorkFolder()
{
    // The folder is made on the first call only, through a static initialised by this lambda. An
    // empty path means makeTemporaryFolder failed: no cleanup is registered, and both targets
    // check for the empty path and return "no temporary folder" before touching the processor.
    static const fs::path folder = []
    {
        // The path lives in a static string because std::atexit takes a plain function, so the
        // cleanup lambda cannot capture it and has to reach it by name instead.
        static std::string path;
        path = makeTemporaryFolder ("morvel-fuzz-sound");
        if (! path.empty())
            std::atexit ([] { std::filesystem::remove_all (path); });
        return fs::path (path);
    }();
    return folder;
}

// The input's bytes in order; past the end every byte reads as 0.
class Bytes
{
public:
    // Bytes only points into the caller's buffer, so the buffer must outlive every reader built
    // over it.
    Bytes (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}
    bool atEnd() const { return position >= size; }
    // Reading past the end returns 0 and does not advance. Every decoder therefore still gets a
    // value: a 2-byte input read three times gives its two bytes, then 0.
    std::uint8_t next() { return position < size ? data[position++] : 0; }
    // remaining and here clamp the position to the size, so both stay valid after the input is
    // used up.
    std::size_t remaining() const { return size - std::min (position, size); }
    const std::uint8_t* here() const { return data + std::min (position, size); }
    // skip moves at most to the end, so the position never passes the size.
    void skip (std::size_t n) { position += std::min (n, remaining()); }

    // 0 and 1 themselves, or anything in between.
    double unit()
    {
        // A byte of 0 gives 0.0 and 255 gives 1.0; any other byte is divided by 255, for example
        // 51 gives 0.2.
        const int b = next();
        return b == 0 ? 0.0 : (b == 255 ? 1.0 : b / 255.0);
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// Plays the notes held for a while, then lets them go.
Problem playNotes (MorvelAudioProcessor& processor, const std::vector<int>& notes, int heldBlocks, int releaseBlocks)
{
    // All note-ons go at sample 0 of one buffer. The same buffer is passed to every held block,
    // and the note-offs are appended to it afterwards.
    juce::MidiBuffer midi;
    for (const int note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
    Problem problem;
    // The bound passed to every block comes from outputBoundFor with the number of held notes.
    const float bound = outputBoundFor ((int) notes.size());
    // Both loops stop at the first block that reports a problem. The result is that block's
    // problem, or an empty one when every held and released block passed.
    for (int block = 0; block < heldBlocks && problem.empty(); ++block)
        problem = renderBlock (processor, 2, hostBlock, midi, bound);
    for (const int note : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    for (int block = 0; block < releaseBlocks && problem.empty(); ++block)
        problem = renderBlock (processor, 2, hostBlock, midi, bound);
    return problem;
}

//==============================================================================
// The state document's own choices: attributes and parameters whose value is one of a few.
struct Choice
{
    const char* attribute; // or null for a parameter stored as choice / 100
    // The parameter index, read only when the attribute is null.
    int parameter;
    // The number of values; the chosen value is a byte modulo this count.
    int count;
};

// The list is built once, as a function-local static.
const std::vector<Choice>& choices()
{
    namespace osc = params::oscillator;
    // Attribute entries get the bare value, for example note_mode 0 to 2. Parameter entries get
    // value / 100, so warp mode value 7 is stored as 0.07.
    static const std::vector<Choice> all {
        { "filter_type", 0, 8 },
        { "note_mode", 0, 3 },
        { "classic_oscillator_shape_0", 0, 4 },
        { "classic_oscillator_shape_1", 0, 4 },
        { "classic_oscillator_shape_2", 0, 4 },
        { "splineEnvelopeCycleModes0", 0, 3 },
        { "splineEnvelopeCycleModes1", 0, 3 },
        { "splineEnvelopeCycleModes2", 0, 3 },
        { "splineEnvelopeCycleModes3", 0, 3 },
        { "splineEnvelopeCycleModes4", 0, 3 },
        { nullptr, osc::index (0, osc::type), 3 },
        { nullptr, osc::index (1, osc::type), 3 },
        { nullptr, osc::index (2, osc::type), 3 },
        { nullptr, osc::index (0, osc::warpMode), 9 },
        { nullptr, osc::index (1, osc::warpMode), 9 },
        { nullptr, osc::index (2, osc::warpMode), 9 },
        { nullptr, params::voice::unison, 5 },
        { nullptr, params::saturation::type, 4 },
    };
    return all;
}

// The value of one spline point's field: coordinates anywhere in 0..1, kinds and
// modulation modes from their lists (stored divided by 100).
double splineFieldValue (int field, Bytes& in)
{
    // The kinds are picked by byte modulo 6: byte 11 picks index 5, so the kind is 10, stored as
    // 0.10.
    static constexpr int kinds[] { 0, 1, 2, 3, 4, 10 };
    if (field == SplineTable::kindValue)
        return kinds[in.next() % std::size (kinds)] / 100.0;
    // The first modulation field takes 0, 1 or 2, stored as 0, 0.01 or 0.02.
    if (field == SplineTable::firstModulationValue)
        return (in.next() % 3) / 100.0;
    // Every other field is a coordinate and takes the full 0..1 range from unit().
    return in.unit();
}

// These are the eight fields case 1 of applyPresetEdits picks from with one byte.
constexpr int splineFields[] { SplineTable::xValue, SplineTable::yValue, SplineTable::control1XValue, SplineTable::control1YValue,
                               SplineTable::control2XValue, SplineTable::control2YValue, SplineTable::kindValue,
                               SplineTable::firstModulationValue };

// Returns the existing child when there is one, so repeated edits of one table land in a single
// element instead of in duplicates.
juce::XmlElement& childOf (juce::XmlElement& parent, const juce::String& name)
{
    if (auto* child = parent.getChildByName (name))
        return *child;
    return *parent.createNewChildElement (name);
}

// Each value is kept in a child named data_<index> under its "value" attribute. A later edit of
// the same index overwrites the earlier one, so the last op wins.
void setData (juce::XmlElement& parent, int index, double value)
{
    const auto name = "data_" + juce::String (index);
    auto* element = parent.getChildByName (name);
    if (element == nullptr)
        element = parent.createNewChildElement (name);
    element->setAttribute ("value", value);
}

// Note ops past this cap still consume their byte but add no note.
constexpr int maxNotes = 4;

// Edits the document as the bytes say; the notes to hold are collected on the way.
void applyPresetEdits (juce::XmlElement& root, Bytes& in, std::vector<int>& notes)
{
    // Both containers are fetched or created once, before any op runs.
    auto& parameters = childOf (root, "params");
    auto& routes = childOf (root, "ModulationList");
    // At most 512 ops run, and the loop stops once the bytes are used up. Each op reads a selector
    // and then its own bytes, so an op that starts near the end reads zeros for the missing ones.
    for (int op = 0; op < 512 && ! in.atEnd(); ++op)
    {
        switch (in.next() % 5)
        {
            case 0:
            {
                const int low = in.next();
                // The index is two bytes, low first, modulo the parameter count. For example,
                // bytes 0x10 then 0x01 give 272 % numParameters.
                const int index = (low | (in.next() << 8)) % params::numParameters;
                setData (parameters, index, in.unit());
                break;
            }
            case 1:
            {
                // Tables are numbered oscillators first, then LFOs. A byte whose remainder equals
                // numOscillators selects envelopeSpline_0.
                const int table = in.next() % (StateFormat::numOscillators + StateFormat::numLfos);
                const auto name = table < StateFormat::numOscillators
                                      ? "oscillatorSpline_" + juce::String (table)
                                      : "envelopeSpline_" + juce::String (table - StateFormat::numOscillators);
                const int point = in.next() % SplineTable::numPoints;
                const int field = splineFields[in.next() % std::size (splineFields)];
                // SplineTable::index combines the point and the field into the slot number that
                // setData names.
                setData (childOf (root, name), SplineTable::index (point, field), splineFieldValue (field, in));
                break;
            }
            case 2:
            {
                // One byte picks the choice and a second picks its value.
                const auto& choice = choices()[(size_t) (in.next() % choices().size())];
                const int value = in.next() % choice.count;
                if (choice.attribute != nullptr)
                    root.setAttribute (choice.attribute, value);
                else
                    setData (parameters, choice.parameter, value / 100.0);
                break;
            }
            case 3:
            {
                // A route at any depth the editor's knob gives, -1 to 1.
                auto* slot = routes.createNewChildElement ("slot");
                // The bytes are read in this order: target, source, then amount. Each route
                // appends a new slot, so repeated routes accumulate rather than replace.
                slot->setAttribute ("target", in.next() % modulation::numTargets);
                auto* source = slot->createNewChildElement ("source");
                const int sourceId = in.next() % modulation::numVoiceSources;
                // The depth runs from byte 0 giving -1, through byte 128 giving about 0.004, to
                // byte 255 giving 1.
                source->setAttribute ("amount", 2.0 * in.unit() - 1.0);
                source->setAttribute ("sourceID", sourceId);
                break;
            }
            default:
            {
                // The note byte is consumed even when maxNotes notes are already held.
                const int note = in.next() % 128;
                if ((int) notes.size() < maxNotes)
                    notes.push_back (note);
                break;
            }
        }
    }
}
} // namespace

//==============================================================================
Problem runPresetExtreme (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    if (soundWorkFolder().empty())
        return "no temporary folder";
    // From here on every exit goes through finishProcessorRun.
    auto& processor = resetProcessor();

    // The default sound's document, edited as the bytes say.
    juce::MemoryBlock defaultState;
    // The edits start from the default sound's own document, so every part the bytes leave alone
    // stays a valid state.
    processor.getStateInformation (defaultState);
    auto root = SafeXml::parse (defaultState.getData(), defaultState.getSize());
    if (root == nullptr)
        return finishProcessorRun ("the default state does not read back");
    Bytes in (data, size);
    std::vector<int> notes;
    applyPresetEdits (*root, in, notes);
    // An input without note ops still plays, on note 60.
    if (notes.empty())
        notes.push_back (60);

    // The file sits under presets/user in the work folder and keeps one name, so each run
    // overwrites the previous one.
    const auto folder = soundWorkFolder() / "presets" / "user";
    std::error_code error;
    fs::create_directories (folder, error);
    const auto file = folder / ("extreme" + presets::fileExtension.toStdString());
    const auto text = root->toString().toStdString();
    if (! writeWholeFile (file.string(), reinterpret_cast<const std::uint8_t*> (text.data()), text.size()))
        return finishProcessorRun ("cannot write " + file.string());

    // The file is loaded through loadPresetFile with a callback that restores the state. Every
    // edit stays in range, so a refusal is itself reported as a problem.
    const PresetFile preset (file.string());
    if (! loadPresetFile (preset, processor.getEventAggregator(), [&processor] (std::unique_ptr<StateFormat::Restored> state)
                          { processor.restoreState (std::move (state)); }))
        return finishProcessorRun ("a preset of in-range values was refused");
    // prepareToPlay runs after the restore and before any block is rendered.
    processor.prepareToPlay (hostRate, hostBlock);
    // The notes are held for 16 blocks and then released for 4.
    return finishProcessorRun (playNotes (processor, notes, 16, 4));
}

//==============================================================================
namespace
{
// The editor as its hosts make it, with menus kept instead of shown (a shown menu needs a
// display).
class FuzzedEditor : public SplineOscillatorEditor
{
public:
    using SplineOscillatorEditor::SplineOscillatorEditor;
    // The last menu the editor asked to show, kept so that an item can be picked from it.
    juce::PopupMenu shownMenu;
    // Case 3 clears this flag before each right click, so a menu from an earlier op is never
    // reused.
    bool menuShown = false;

protected:
    void presentMenu (juce::PopupMenu menu) override
    {
        shownMenu = std::move (menu);
        menuShown = true;
    }
};

// As the spline pop-up and the LFO panel host their editor: a load replaces it.
struct EditorHost
{
    // The parent is made visible and 100 pixels larger each way than the editor it holds.
    EditorHost (MorvelAudioProcessor& p, bool lfo, int tableIndex) : processor (p), envelope (lfo), index (tableIndex)
    {
        parent.setBounds (0, 0, width + 100, height + 100);
        parent.setVisible (true);
    }

    // The editor is taken out of the parent before the members are destroyed.
    ~EditorHost()
    {
        if (editor != nullptr)
            parent.removeChildComponent (editor.get());
    }

    // A successful load calls this again from the editor's load callback and then pushes the
    // points, replacing the editor the way the hosts do.
    void buildEditor()
    {
        if (editor != nullptr)
            parent.removeChildComponent (editor.get());
        editor = std::make_shared<FuzzedEditor> ("spline editor", processor, processor.getEventAggregator(),
                                                 envelope ? SplineOscillatorEditor::lfoTable : SplineOscillatorEditor::oscillatorTable,
                                                 index, nullptr);
        editor->endsIndependent = false;
        // Every request is counted, whether or not the load succeeds; runShapeEditor uses the
        // count to tell whether the drop asked for a load at all.
        editor->loadShapeByName = [this] (std::string id)
        {
            ++loadRequests;
            if (loadShapeIntoTable (processor, id, index, envelope))
            {
                buildEditor();
                pointsChanged();
            }
        };
        // Shape files are listed from the processor, while saving and loading by dialog do nothing
        // here.
        editor->listShapeFiles = [this] { return listShapeFiles (processor); };
        editor->saveShape = [] {};
        editor->loadShape = [] {};
        editor->onPointsChanged = [this] (double*) { pointsChanged(); };
        parent.addAndMakeVisible (*editor);
        editor->setBounds (0, 0, width, height);
        // The points are initialised only after the editor has its parent and its bounds.
        editor->initialisePoints();
    }

    // An LFO table is marked dirty where it is used; an oscillator table has its points unpacked.
    void pointsChanged()
    {
        if (envelope)
            processor.getSplines().markLfoSplineDirtyIfUsed (index);
        else
            processor.getSplines().unpackOscillatorSplinePoints (index);
    }

    // pointFrom uses these sizes as well.
    static constexpr int width = 600, height = 300;
    MorvelAudioProcessor& processor;
    const bool envelope;
    const int index;
    juce::Component parent;
    std::shared_ptr<FuzzedEditor> editor;
    int loadRequests = 0;
};

// The event comes from the main mouse source with pressure 1, and c is both its event and origin
// component. For a drag the down position is downAt; otherwise it is the event's own position.
juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> at, int clicks, juce::ModifierKeys mods,
                               juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             dragged ? downAt : at, now, clicks, dragged);
}

// A point of the editor or a quarter of its size beyond any edge.
juce::Point<float> pointFrom (Bytes& in)
{
    const float x = (float) in.unit(), y = (float) in.unit();
    // The range is stretched by 1.5 and shifted by a quarter. x = 0 gives -150 and x = 1 gives
    // 750, so points reach 150 pixels past each side and 75 past the top and bottom.
    return { (1.5f * x - 0.25f) * (float) EditorHost::width, (1.5f * y - 0.25f) * (float) EditorHost::height };
}

// An item of a menu the editor built, chosen by a byte; 0 when it has none.
int menuItemFrom (const juce::PopupMenu& menu, Bytes& in)
{
    std::vector<int> ids;
    // The iterator also walks submenus. Only real items with a non-zero id are collected.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator && ! item.isSectionHeader && item.subMenu == nullptr && item.itemID != 0)
            ids.push_back (item.itemID);
    }
    const int b = in.next();
    // The byte is consumed even when there are no items, and 0 tells the callers to choose
    // nothing. With three ids, byte 7 picks ids[1].
    return ids.empty() ? 0 : ids[(size_t) b % ids.size()];
}

// Runs the messages of the load a drop or a menu asked for.
void settleLoads (EditorHost& host)
{
    // Eight rounds let messages posted while earlier messages are handled run as well.
    for (int i = 0; i < 8; ++i)
        drainMessages();
    (void) host;
}

void editWithMouseAndKeys (EditorHost& host, Bytes& in)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // At most 64 ops run. The loop stops early when the bytes end or no editor remains.
    for (int op = 0; op < 64 && ! in.atEnd() && host.editor != nullptr; ++op)
    {
        // The reference is taken anew on each op because a load in cases 3 and 4 can replace
        // host.editor.
        auto& editor = *host.editor;
        switch (in.next() % 6)
        {
            case 0:
            {
                // A drag in three steps, with shift or a command key held as the byte says.
                const auto from = pointFrom (in), to = pointFrom (in);
                // Bit 0 of the byte adds shift and bit 1 adds command; the left button is always
                // held.
                const int keys = in.next();
                auto mods = left;
                if ((keys & 1) != 0)
                    mods = mods.withFlags (juce::ModifierKeys::shiftModifier);
                if ((keys & 2) != 0)
                    mods = mods.withFlags (juce::ModifierKeys::commandModifier);
                editor.mouseMove (mouseEventAt (editor, from, 1, {}, from, false));
                editor.mouseDown (mouseEventAt (editor, from, 1, mods, from, false));
                // The drag moves in thirds: from (0, 0) to (300, 150) it passes (100, 50), (200,
                // 100) and (300, 150).
                for (int step = 1; step <= 3; ++step)
                    editor.mouseDrag (mouseEventAt (editor, from + (to - from) * ((float) step / 3.0f), 1, mods, from, true));
                editor.mouseUp (mouseEventAt (editor, to, 1, {}, from, false));
                break;
            }
            case 1:
            {
                const auto at = pointFrom (in);
                editor.mouseDoubleClick (mouseEventAt (editor, at, 2, left, at, false));
                break;
            }
            case 2:
            {
                static const int keys[] { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey, juce::KeyPress::leftKey,
                                          juce::KeyPress::rightKey, juce::KeyPress::upKey, juce::KeyPress::downKey, 'g', 'a' };
                // One byte picks one of the eight keys.
                editor.keyPressed (juce::KeyPress (keys[in.next() % std::size (keys)]));
                break;
            }
            case 3:
            {
                // A right click shows a point's or the editor's menu; an item is chosen.
                const auto at = pointFrom (in);
                editor.menuShown = false;
                editor.mouseMove (mouseEventAt (editor, at, 1, {}, at, false));
                editor.mouseDown (mouseEventAt (editor, at, 1, rightButton, at, false));
                editor.mouseUp (mouseEventAt (editor, at, 1, {}, at, false));
                // A byte for the item is consumed only when the click showed a menu.
                const int item = editor.menuShown ? menuItemFrom (editor.shownMenu, in) : 0;
                if (item != 0)
                    editor.handleMenuResult (item);
                settleLoads (host);
                break;
            }
            case 4:
            {
                // The editor's own menu is built directly here, with no click.
                const int item = menuItemFrom (editor.createEditorMenu(), in);
                if (item != 0)
                    editor.handleMenuResult (item);
                settleLoads (host);
                break;
            }
            default:
            {
                // The write-back timer's turn.
                if (auto* points = editor.getPoints())
                    points->writeToTable();
                // The host is told of the write, as after any edit.
                host.pointsChanged();
                break;
            }
        }
    }
}
} // namespace

Problem runShapeEditor (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    if (soundWorkFolder().empty())
        return "no temporary folder";
    Bytes in (data, size);
    // Bit 0 of the selector picks the LFO side and the remaining bits pick the table. Selector 7
    // gives the LFO side with index 3 % numLfos.
    const int selector = in.next();
    const bool lfo = (selector & 1) != 0;
    const int index = (selector >> 1) % (lfo ? StateFormat::numLfos : StateFormat::numOscillators);
    const int low = in.next();
    // The length is two bytes, low first, clamped to what is left. Bytes 0x00 then 0x02 ask for
    // 512; if only 100 remain, 100 are taken.
    const std::size_t shapeBytes = std::min<std::size_t> ((std::size_t) (low | (in.next() << 8)), in.remaining());
    const auto folder = soundWorkFolder() / "shapes";
    std::error_code error;
    fs::create_directories (folder, error);
    const auto file = folder / ("dropped" + ShapeLibrary::fileExtension.toStdString());
    // These bytes become the dropped file as they are; the bytes after them drive the edits.
    if (! writeWholeFile (file.string(), in.here(), shapeBytes))
        return "cannot write " + file.string();
    in.skip (shapeBytes);

    auto& processor = resetProcessor();
    Problem problem;
    {
        // The host and its editor live only in this scope, so they are gone before the notes play.
        EditorHost host (processor, lfo, index);
        host.buildEditor();
        // The file dropped on the editor as the shape strip drops a thumbnail.
        PresetWaveShower thumbnail (file.string(), processor.getEventAggregator(), nullptr, {}, {}, {});
        const juce::DragAndDropTarget::SourceDetails details (PresetWaveShower::dragDescription(), &thumbnail, { 10, 10 });
        // The drop happens only when the editor accepts the source, and it uses the same
        // description the preset thumbnails give.
        if (host.editor->isInterestedInDragSource (details))
            host.editor->itemDropped (details);
        settleLoads (host);
        if (host.loadRequests == 0)
            problem = "the editor did not load a dropped shape file";

        if (problem.empty())
            editWithMouseAndKeys (host, in);
        // What the editor shows is what the table holds once its write is due.
        if (problem.empty() && host.editor != nullptr)
        {
            if (auto* points = host.editor->getPoints())
                points->writeToTable();
            host.pointsChanged();
            auto* table = lfo ? processor.getSplines().getEnvelopeSplineTable (index) : processor.getSplines().getOscillatorSplineTable (index);
            auto& lock = lfo ? processor.getSplines().getEnvelopeShapeLock (index) : processor.getSplines().getOscillatorShapeLock (index);
            // After the last write, the table must pass isTableValid under its lock.
            if (! SplineChain::isTableValid (table, &lock))
                problem = "the editor wrote a shape out of range";
        }
    }

    if (problem.empty())
    {
        std::array<double, StateFormat::splineTableSize> reread {};
        // The edited shape must read back from its XML into a full table.
        if (! StateFormat::readSplineText (processor.getSplines().getSplineAsXml (index, lfo), reread.data()))
            problem = "the edited shape does not save as a readable document";
    }
    if (problem.empty())
    {
        if (lfo)
        {
            // The LFO moves oscillator 1's pitch and volume and the cutoff, as far as routes go.
            for (auto* voice : processor.getAllVoices())
                for (const int target : { 0, 3, 51 })
                    voice->getModulationList().addModulation (target, modulation::lfo1 + index, 1.0f);
            // Each voice gets routes of depth 1 from this LFO to targets 0, 3 and 51.
            processor.getSplines().markLfoSplineDirtyIfUsed (index);
        }
        else
            processor.setParameter (params::oscillator::index (index, params::oscillator::type), 0.01f);
        // Notes 48, 60 and 72 are held for 8 blocks and then released for 2.
        problem = playNotes (processor, { 48, 60, 72 }, 8, 2);
    }
    // Every path after resetProcessor ends here, whatever the problem.
    return finishProcessorRun (problem);
}
} // namespace morvel::fuzz
