// The panel of an oscillator of type "wave table": tune, fine tune, table position, volume
// and phase-warp knobs, the warp choice, a preview of one cycle rendered on the audio thread
// (by the group's tick while no block comes), and the "menu" button with the wave-table menu
// (folders, factory formulas, formula entry).
// Message thread; its event handler also runs on host threads and on the audio thread
// (waveTableChanged), where it only marks the preview and raises flags for the group's timer.
#pragma once

#include "editor/ComponentRepaintTimer.h"
#include "editor/TeskTextButton.h"
#include "panels/oscillators/OscillatorPanelParts.h"
#include "panels/oscillators/OscillatorShapePreviews.h"
#include "panels/oscillators/WaveTableMenu.h"

#include <atomic>
#include <memory>
#include <string>

class WaveTableOscillatorGuiGroup : public OscillatorGuiGroup
{
public:
    WaveTableOscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillatorIndex,
                                 std::function<void (int)> onModulationDrop, std::shared_ptr<ComponentRepaintTimer> repaintTimer,
                                 std::function<void()> onEditExpression);
    ~WaveTableOscillatorGuiGroup() override;

    void mouseDown (const juce::MouseEvent&) override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    bool hasTickWork() override;

    void refreshFromParameters();

    //==== The wave-table menu
    // Scans the folders, shows the menu at the mouse and hands its result to
    // handleWaveTableMenuResult.
    void showWaveTableMenu();
    // The menu as showWaveTableMenu shows it; keeps its tree in menuRoot.
    juce::PopupMenu createWaveTableMenu();
    // 0 and a null panel (closed meanwhile) do nothing.
    static void handleWaveTableMenuResult (int result, WaveTableOscillatorGuiGroup* panel);
    void selectWaveTable (const std::string& path, int oscillator);
    std::shared_ptr<WaveTableTreeEntry> getMenuRoot() const { return menuRoot; }

    // The preview renders again at the next display callback, and repaints.
    void markPreview();
    WaveTableOscillatorShapePreview& getShapePreview() { return shapePreview; }
    MultiChoice* getWarpChoice() const { return warpChoice; }

    // Delayed-callback ids on the shared timer: negative, so that they never meet the
    // group's own, which uses the instance id.
    enum DelayIds
    {
        refreshDelayId = -2,
        waveTableDelayId = -3,
        parameterDelayId = -4,
        warpDelayId = -6,
        warpLateDelayId = -7
    };

protected:
    void buildControls() override;

private:
    // Marks and repaints the preview now and again after the delay.
    void markPreviewNowAndAfter (int delayMs, int id);
    // The preview is marked and no audio block comes to render it.
    bool previewWaitsWithoutBlocks() const;

    std::shared_ptr<WaveTableTreeEntry> menuRoot;
    TeskJuceKnob* modKnob = nullptr;
    TeskJuceKnob* positionKnob = nullptr;
    WaveTableOscillatorShapePreview shapePreview;
    MultiChoice* warpChoice = nullptr; // in the page's choice table
    std::shared_ptr<ComponentRepaintTimer> sharedRepaintTimer;
    std::function<void()> onEditExpression;

    // Raised by events from any thread, carried out by the timer.
    std::atomic<bool> tableChanged { false };
    std::atomic<bool> parameterChanged { false };
    std::atomic<bool> fullRefresh { false };
    std::atomic<bool> previewRepaint { false };
};
