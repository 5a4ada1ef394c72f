// The voice-settings strip along the bottom of the editor: glide, play mode, pitch-bend
// range, unison count and spread, the pitch and mod wheels, the output volume, the note
// velocity sensitivity, the level meter, the logo and the "menu" and "presets" buttons.
// Message thread; onEvent (parameterChanged, stateRestored, refreshDisplay; host threads) only
// queues, flags and marks for repaint; the group tick brings choices and enablement up to date.
#pragma once

#include "editor/GuiGroup.h"
#include "editor/LogoComponent.h"
#include "editor/SmallDisplays.h"
#include "editor/TeskTextButton.h"
#include "panels/modulation/ModWheelComponent.h"

#include <atomic>
#include <functional>
#include <memory>

class MiscGuiGroup : public GuiGroup
{
public:
    static constexpr const char* slipperyGlideText = "that's so much glide it will get slippery";
    // Table entries (parameter = first + entry).
    static constexpr int glideEntry = 1;
    static constexpr int bendRangeEntry = 2;
    static constexpr int unisonEntry = 3;
    static constexpr int spreadEntry = 4;
    static constexpr int numBendRanges = 24;
    static constexpr int numUnisonCounts = 5;
    // How far the "pitch" and "unison" labels stand above their choices: clear of the
    // descender of "pitch".
    static constexpr int labelAboveChoice = 18;

    MiscGuiGroup (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, ParameterHandler* handler,
                  MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                  EditorServices* editor, GuiImages* images, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~MiscGuiGroup() override;

    void visibilityChanged() override;
    void refreshAllControls() override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    bool hasTickWork() override;

    // The glide knob's status text.
    static std::string glideText (double value);
    // The pitch wheel's bend in semitones for a wheel value and a bend-range parameter value.
    static double bendInSemitones (double wheelValue, double rangeValue);
    // The mode the synthesizer plays, or will play from its next block.
    int currentNoteMode() const;

    std::shared_ptr<TeskTextButton> menuButton;
    std::shared_ptr<TeskTextButton> presetsButton;
    std::shared_ptr<ComponentRepaintTimer> meterRepaintTimer;
    LogoComponent logo;
    MultiChoice noteModeChoice;
    MultiChoice unisonChoice;
    ModWheelComponent pitchWheel;
    ModWheelComponent modWheel;
    VuMeter levelMeter;
    std::shared_ptr<TeskJuceKnob> volumeKnob;
    std::shared_ptr<TeskJuceKnob> velocityKnob;

private:
    void buildControls();
    void applyRestoredState();
    void selectUnisonFromParameter();
    void enableGlideFor (int noteMode);
    void enableSpreadFor (int unisonIndex);

    bool controlsBuilt = false;
    std::atomic<bool> stateRestoredPending { false };
    std::atomic<bool> unisonRefreshPending { false };
    std::shared_ptr<juce::Label> bendRangeLabel;
    std::shared_ptr<juce::Label> unisonLabel;
};
