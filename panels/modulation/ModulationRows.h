// The modulation rows: every routing of the synthesizer as a stack of rows in a scrolling
// viewport, one row per target with a box per source (its name, an amount knob and a remove
// mark). Rows of the voices' routings, of the aux scalings of a routing and (AuxPanels.h)
// of the aux-to-parameter routings, and the fixed "volume" row. Message thread; any thread may
// post modulationRoutingChanged, which only marks the rows for a rebuild on the panel's tick.
#pragma once

#include "editor/GuiGroup.h"
#include "editor/TeskJuceKnob.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One row: built from the engine by buildEntryControls, after which it only draws what it
// read; every rebuild of the panel makes new rows.
class ModulationSlotGuiComponent : public GuiGroup
{
public:
    struct Entry
    {
        int source = 0; // the modulation source the box is named after
        float amount = 0.0f;
    };

    static constexpr int fixedTarget = 999;
    static constexpr int entryHeight = 35;
    static constexpr int knobX = 60;
    static constexpr int knobOffsetY = 5;
    static constexpr int knobSize = 25;

    // A row of the voices' routings into target (fixedTarget: the "volume" row).
    ModulationSlotGuiComponent (const juce::String& name, const GuiPage& parent, int target);
    ~ModulationSlotGuiComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Removes the routing of entry index (as read when the row was built).
    virtual void removeEntry (int index);
    // Reads the entries, sets the row's height and makes one amount knob per entry.
    virtual void buildEntryControls();

    const std::vector<Entry>& getEntries() const { return entries; }
    TeskJuceKnob* getAmountKnob (int index) const;
    std::string getTitle() const;

    // The box of the entry starting at y0 in a row of width w and height h: the boxes of a
    // row merge into one shape that narrows to the row's centre at its right edge.
    static juce::Path makeEntryBox (float w, float h, float y0);
    static juce::Rectangle<float> removeMarkArea (float y0);
    // Whether a click at whole pixel (x, y) hits a mark, with a pixel to spare around it.
    static bool hitsMark (const juce::Rectangle<float>& mark, int x, int y);

    std::string label;
    juce::Colour fillColour;
    const int target;
    std::vector<juce::Rectangle<float>> removeMarks;
    const bool isEditable;

protected:
    virtual std::vector<Entry> readEntries();
    virtual void setEntryAmount (int index, float amount);
    virtual std::string makeTitle() const;
    // Whether an aux dropped on an entry's knob may scale that routing.
    virtual bool entriesTakeAuxDrops() const { return true; }
    bool isFixedRow() const { return target == fixedTarget || ! label.empty(); }

    std::vector<Entry> entries;

private:
    void amountChanged (int index, double knobValue);

    std::vector<std::shared_ptr<TeskJuceKnob>> amountKnobs;
};

// The aux controllers that scale one routing (target, source): one entry per aux.
class AuxSlotModulationSlotGuiComponent : public ModulationSlotGuiComponent
{
public:
    AuxSlotModulationSlotGuiComponent (const GuiPage& parent, std::pair<int, int> slot);

    void removeEntry (int index) override;

    const std::pair<int, int> slot;

protected:
    std::vector<Entry> readEntries() override;
    void setEntryAmount (int index, float amount) override;
    std::string makeTitle() const override;
    bool entriesTakeAuxDrops() const override { return false; }
};

class ModulationListGuiComponent : public GuiGroup
{
public:
    ModulationListGuiComponent (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont,
                                std::shared_ptr<juce::Font> titleFont, std::shared_ptr<EventAggregator> aggregator,
                                EditorServices* editor, const juce::String& name, GuiImages* images,
                                ParameterHandler* handler);
    ~ModulationListGuiComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    bool hasTickWork() override;

    // Makes the rows anew from the engine and stacks them; the panel takes their height.
    void rebuildRows();
    bool isRebuildPending() const { return rebuildPending.load(); }
    const std::vector<std::shared_ptr<ModulationSlotGuiComponent>>& getRows() const { return rows; }

    // Set by the main component: the viewport fits the panel after each rebuild.
    std::function<void()> onRowsRebuilt;

private:
    void clearRows();

    std::atomic<bool> rebuildPending { true };
    int builtWidth = -1;
    std::vector<std::shared_ptr<ModulationSlotGuiComponent>> rows;
};

// Scrolls the rows; keeps the rows panel as wide as its visible area once changes settle.
class ModListViewport : public juce::Viewport
{
public:
    ModListViewport();
    ~ModListViewport() override;

    void childBoundsChanged (juce::Component*) override;
    void visibleAreaChanged (const juce::Rectangle<int>&) override;
    // One fit half a second after the last of a burst of changes, one repaint after a second.
    void scheduleContentFit();

    static constexpr int fitDelayMs = 500;
    static constexpr int repaintDelayMs = 1000;
};
