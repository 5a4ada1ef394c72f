// The page that fills the editor window: places every section panel in its layout area,
// keeps each oscillator's panel matching its type, paints the background and section
// boxes, draws a modulation drag's line and lights the knobs that would take it, saves
// presets, shows the preset browser and starts the version check 5 s after it is built.
// Message thread. onEvent also runs on host threads (parameterChanged, stateRestored, refreshDisplay): it only sets flags
// and refresh slots, which the 200 ms timer carries out on the message thread; the timer
// runs while such work waits (hasTickWork).
//
// The oscillator panels are made in makeOscillatorPanel, the preset browser in
// showOrHidePresetsBrowser; pop-ups in the open/close functions of the timer. The
// modulation rows rebuild and repaint on their own tick: they are not on the repaint timer.
#pragma once

#include "editor/GuiGroup.h"
#include "editor/OverLayComponent.h"
#include "editor/ParameterShower.h"
#include "editor/PixelScale.h"
#include "panels/modulation/AuxPanels.h"
#include "panels/oscillators/ClassicOscillatorGuiGroup.h"
#include "panels/sound/EffectsGuiGroup.h"
#include "panels/modulation/EnvelopePanels.h"
#include "panels/sound/FilterGuiGroup.h"
#include "panels/modulation/LfoPanels.h"
#include "panels/sound/MiscGuiGroup.h"
#include "panels/modulation/ModulationRows.h"
#include "panels/oscillators/SplineOscillatorGui.h"
#include "panels/oscillators/SplineOscillatorGuiGroup.h"
#include "panels/oscillators/WaveTableOscillatorGuiGroup.h"
#include "services/ModulationIds.h"
#include "services/RankedLock.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class MorvelAudioProcessorEditor;

class MainGui : public GuiPage,
                public juce::DragAndDropContainer
{
public:
    static constexpr int width = 920;
    static constexpr int height = 700;
    static constexpr int mainTimerPeriodMs = 200;
    static constexpr int versionCheckDelayMs = 5000;
    static constexpr int versionCheckCallbackId = 321;
    static constexpr const char* previewDragDescription = "PresetPreviewComponentDragAndDrop";

    MainGui (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
             std::shared_ptr<EventAggregator> aggregator, MorvelAudioProcessorEditor* editor, const juce::String& name,
             GuiImages* images, ParameterHandler* parameterHandler, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~MainGui() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void timerCallback() override;
    bool hasTickWork() override;
    void onEvent (int eventId, int value) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    // Makes the shown panel of the oscillator match its type (0 classic, 1 spline,
    // 2 wave table; any other value: no panel).
    void setOscillatorPanel (int oscillator);
    // The oscillator's panel and its type, or null and -1.
    GuiGroup* getOscillatorPanel (int oscillator) const;
    int getOscillatorPanelType (int oscillator) const;

    //==== Presets
    void savePreset();
    // The dialog's answer: an empty file ends the save; a name without the preset extension
    // gets it; an existing file is replaced only when the user agrees.
    void presetFileChosen (const juce::File& chosen);
    // Writes the state document; a failure is reported in the status line.
    bool writePreset (const juce::File& target);
    static juce::File withPresetExtension (const juce::File& chosen);
    bool isSaveDialogOpen() const { return saveDialogOpen; }
    void showOrHidePresetsBrowser();
    juce::Component* getPresetsBrowser() const { return presetsBrowser.get(); }

    // How the save path asks the user; tests replace them (no dialog opens without a display).
    std::function<void (const juce::File& folder, std::function<void (const juce::File&)> done)> chooseSaveFile;
    std::function<void (const juce::File& existing, std::function<void (bool replace)> done)> confirmReplace;
    // Starts the processor's version check; run once, 5 s after the main component is built.
    std::function<void()> startVersionCheck;

    //==== Drags
    static void setDropHighlights (juce::Component* root, bool on);
    bool isNonPreviewDrag() const;

    //==== Callbacks handed to the panels
    std::function<void (int parameterIndex)> onModulationDrop;
    std::function<void (modulation::ModulationSource source)> onSourceDragStart;
    std::function<void (int oscillator)> onEditShape;
    std::function<void (int oscillator)> onEditExpression;
    std::function<void()> onRowsRebuilt;

    ParameterShower& getStatusLine() { return *statusLine; }
    // How often the background has been rendered (at the first paint, then for a new scheme,
    // size or pixel scale).
    int getBackgroundRenders() const { return backgroundRenders; }

private:
    void placeInArea (juce::Component& c, const std::string& area);
    std::shared_ptr<GuiGroup> makeOscillatorPanel (int oscillator, int type);
    void renderBackground();
    void finishSave();

    // Pop-ups: the formula and folder editors on a grey layer, and the spline pop-up.
    void toggleSplineEditor();
    void openFolderEditor();
    void closePopUp();
    void openWaveTableEditor();
    // The formula or folder editor over a new grey layer, in the layout area.
    void showPopUp (std::shared_ptr<juce::Component> popUp, const std::string& area);
    void refreshSplinePanel (int oscillator);

    std::unique_ptr<ParameterShower> statusLine;
    std::unique_ptr<ModListViewport> modulationViewport;
    std::shared_ptr<ModulationListGuiComponent> modulationList;
    std::array<std::shared_ptr<ClassicOscillatorGuiGroup>, 3> classicPanels;
    std::array<std::shared_ptr<WaveTableOscillatorGuiGroup>, 3> waveTablePanels;
    std::array<std::shared_ptr<SplineOscillatorGuiGroup>, 3> splinePanels;
    std::atomic<bool> refreshSplinePanelsRequested { false };
    PixelScaledImage background { juce::Image::RGB };
    // The scheme the background shows: a full refresh (refreshDisplay, which every restore posts)
    // keeps it, a new scheme renders it again.
    std::array<juce::Colour, ColourScheme::numColours> backgroundColours {};
    int backgroundRenders = 0;
    std::shared_ptr<TabbedEnvelopeGuiGroup> envelopeTabs;
    std::shared_ptr<TabbedSplineEnvelopeGroup> lfoTabs;
    std::shared_ptr<AuxGuiGroup> auxPanel;
    std::shared_ptr<MiscGuiGroup> miscPanel;
    std::shared_ptr<EffectsGuiGroup> effectsPanel;
    std::shared_ptr<FilterGuiGroup> filterPanel;
    juce::Point<int> dragStart { -1, -1 };
    std::atomic<bool> toggleBrowserRequested { false };
    std::atomic<bool> repaintBrowserRequested { false };
    std::atomic<bool> savePresetRequested { false };
    bool saveDialogOpen = false;
    std::atomic<bool> rebuildOscillatorPanelsRequested { true };
    std::atomic<bool> openWaveTableEditorRequested { false };
    std::atomic<bool> toggleSplineEditorRequested { false };
    std::atomic<bool> openFolderEditorRequested { false };
    std::atomic<bool> closePopUpRequested { false };
    std::atomic<int> splineEditorOscillator { 0 };
    std::atomic<int> waveTableEditorOscillator { 0 };
    std::unique_ptr<GuiPage> presetsBrowser;
    std::unique_ptr<juce::FileChooser> saveChooser;
    RankedLock mainGuiLock { LockRank::mainComponent };
    // The pop-ups, destroyed before the panels: the grey layer of the formula or folder
    // editor (which keeps that editor), and the spline editor with its own layer.
    std::unique_ptr<OverLayComponent> popUpOverlay;
    std::unique_ptr<OverLayComponent> splineEditorOverlay;
    std::unique_ptr<SplineOscillatorGui> splineEditor;

public:
    OverLayComponent* getPopUpOverlay() const { return popUpOverlay.get(); }
    SplineOscillatorGui* getSplineEditor() const { return splineEditor.get(); }
};
