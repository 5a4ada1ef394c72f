// Fixtures of the spline editor tests: an editor whose menus are recorded instead of shown
// (a shown menu needs a display), a host that replaces its editor when a shape is loaded,
// as the editor's hosts do, and shape files in the settings folder.
#pragma once

#include "../../editor/EditorTestSupport.h"

#include "panels/presets/PresetPreviews.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineOscillatorEditor.h"
#include "plugin/StateFormat.h"

#include <gtest/gtest.h>
#include <array>
#include <string>
#include <vector>

namespace morvel::test
{
struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked;
    bool operator== (const MenuItem& o) const { return id == o.id && text == o.text && enabled == o.enabled && ticked == o.ticked; }
};

inline std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator && ! item.isSectionHeader && item.subMenu == nullptr)
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

inline std::vector<int> idsOf (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& item : itemsOf (menu))
        ids.push_back (item.id);
    return ids;
}

class RecordingEditor : public SplineOscillatorEditor
{
public:
    using SplineOscillatorEditor::SplineOscillatorEditor;
    std::vector<std::vector<MenuItem>> shownMenus;

protected:
    void presentMenu (juce::PopupMenu menu) override { shownMenus.push_back (itemsOf (menu)); }
};

// A processor, and a parent component the editors live in (visible, so they write).
struct SplineEditorFixture : testing::Test
{
    SplineEditorFixture()
    {
        processor->getSettings().setValue ("gridLocked", 0);
        setSplineGridLocked (false);
        parent.setBounds (0, 0, 700, 400);
        parent.setVisible (true);
    }
    ~SplineEditorFixture() override { setSplineGridLocked (false); }

    std::unique_ptr<RecordingEditor> makeEditor (int width = 600, int height = 300, bool initialise = true)
    {
        auto editor = std::make_unique<RecordingEditor> ("spline editor", *processor, processor->getEventAggregator(),
                                                         SplineOscillatorEditor::oscillatorTable, 0, repaintTimer);
        editor->endsIndependent = false;
        editor->onPointsChanged = [this] (double*) { ++pointsChanged; };
        parent.addAndMakeVisible (*editor);
        editor->setBounds (0, 0, width, height);
        if (initialise)
            editor->initialisePoints();
        return editor;
    }

    double* table() { return processor->getSplines().getOscillatorSplineTable (0); }
    double& at (int point, int value) { return table()[SplineTable::index (point, value)]; }

    juce::File shapesFolder() { return ShapeLibrary::getShapesFolder (*processor); }

    // A shape file holding a table's document; a damaged one holds no "spline" array.
    juce::File writeShape (const juce::String& name, const std::vector<std::pair<double, double>>& points, bool damaged = false)
    {
        std::array<double, SplineTable::size> t {};
        for (int k = 0; k < SplineTable::numPoints; ++k)
            t[(size_t) SplineTable::index (k, SplineTable::kindValue)] = 0.1;
        for (size_t k = 0; k < points.size(); ++k)
        {
            t[(size_t) SplineTable::index ((int) k, SplineTable::xValue)] = points[k].first;
            t[(size_t) SplineTable::index ((int) k, SplineTable::yValue)] = points[k].second;
            t[(size_t) SplineTable::index ((int) k, SplineTable::kindValue)] = k == 0 ? 0.0 : 0.01;
        }
        const auto file = shapesFolder().getChildFile (name);
        file.replaceWithText (damaged ? juce::String ("<Spline><broken") : juce::String (StateFormat::createSplineText (t.data())));
        return file;
    }

    std::unique_ptr<MorvelAudioProcessor> processor = std::make_unique<MorvelAudioProcessor>();
    std::shared_ptr<ComponentRepaintTimer> repaintTimer = std::make_shared<ComponentRepaintTimer>();
    juce::Component parent;
    int pointsChanged = 0;
};

// A host as the spline pop-up and the LFO panel are: loading a shape replaces its editor,
// and the loader goes on using what it captured after the replacement.
struct ReplacingHost
{
    ReplacingHost (MorvelAudioProcessor& p, juce::Component& parentComponent) : processor (p), parent (parentComponent) {}

    void buildEditor()
    {
        if (editor != nullptr)
            parent.removeChildComponent (editor.get());
        editor = std::make_shared<SplineOscillatorEditor> ("spline editor", processor, processor.getEventAggregator(),
                                                          SplineOscillatorEditor::oscillatorTable, 0, nullptr);
        editor->endsIndependent = false;
        editor->loadShapeByName = [this] (std::string id) {
            loadShapeIntoTable (processor, id, 0, false);
            buildEditor();
            loaded.push_back (id);
        };
        editor->listShapeFiles = [this] { return listShapeFiles (processor); };
        parent.addAndMakeVisible (*editor);
        editor->setBounds (0, 0, 400, 200);
        editor->initialisePoints();
        ++builds;
    }

    MorvelAudioProcessor& processor;
    juce::Component& parent;
    std::shared_ptr<SplineOscillatorEditor> editor;
    std::vector<std::string> loaded;
    int builds = 0;
};
} // namespace morvel::test
