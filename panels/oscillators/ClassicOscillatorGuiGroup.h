// The panel of an oscillator of type "classic": tune, fine tune, pulse width, volume and
// sync knobs, the shape (sine, triangle, saw, square: a value of every voice, not a
// parameter) and one "sync to" button per lower-numbered oscillator. Message thread; its
// event handler also runs on host threads (parameterChanged, stateRestored), where it only raises
// flags that the group's timer carries out.
#pragma once

#include "editor/TeskTextButton.h"
#include "editor/TeskTextMultiButton.h"
#include "panels/oscillators/OscillatorPanelParts.h"

#include <atomic>
#include <memory>
#include <vector>

class ClassicOscillatorGuiGroup : public OscillatorGuiGroup
{
public:
    ClassicOscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillatorIndex,
                               std::function<void (int)> onModulationDrop);
    ~ClassicOscillatorGuiGroup() override;

    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    bool hasTickWork() override;

    // The shape button's choice into every voice and sub-voice, then a full refresh.
    void applyClassicShape();
    // Each "sync to" button is enabled while the sync knob, a modulation route or an aux
    // route does not drive sync, and then shows its parameter; otherwise it shows off and
    // its parameter keeps its value.
    void updateSyncButtons();
    // Shape button and pwm knob from the first voice's shape.
    void updateShapeFromVoices();
    // Four 26 x 14 icons drawn white on transparent, in shape order.
    static std::vector<juce::Image> makeShapeIcons (float scale = 1.0f);

    TeskTextMultiButton& getShapeButton() { return shapeButton; }
    const std::vector<std::shared_ptr<TeskTextButton>>& getSyncToButtons() const { return syncToButtons; }

    // Delayed-callback ids on the shared timer, negative so that they never meet the
    // group's own, which uses the instance id.
    static constexpr int syncButtonsDelayId = -1;

protected:
    void buildControls() override;

private:
    void drawShapeIcons();
    bool isSyncInUse() const;
    void applyStaleState();

    std::vector<std::shared_ptr<TeskTextButton>> syncToButtons;
    TeskTextMultiButton shapeButton;
    TeskJuceKnob* pwmKnob = nullptr;
    std::atomic<bool> shapeStale { false };
    std::atomic<bool> syncButtonsStale { false };
};
