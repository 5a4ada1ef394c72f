// The pitch and mod wheels of the voice-settings panel: knobs drawn from a wheel film strip
// that play the synthesizer as MIDI wheel messages would, and follow the wheel messages the
// synthesizer receives from the host. The user's moves are injected on the message thread; the
// pitch wheel moves only while held, so it takes no scroll.
// onEvent (pitchWheelMoved, modWheelMoved) runs on the audio thread for host MIDI: it only stores the value in
// an atomic, which the wheel's own tick shows, without sending anything back. The tick runs
// while the host moves the wheel and a second after; the GroupTicker wakes it.
#pragma once

#include "editor/GroupTicker.h"
#include "editor/TeskJuceKnob.h"
#include "services/Events.h"

#include <atomic>

class MorvelAudioProcessor;

class ModWheelComponent : public TeskJuceKnob,
                          public EventListener,
                          public GroupTicker::Sleeper,
                          private juce::Timer
{
public:
    static constexpr int pitchCentre = 8192;
    static constexpr int pitchMaximum = 16383;
    static constexpr int modMaximum = 127;
    static constexpr int followPeriodMs = 30;
    // How long the tick goes on after the last move: a slow sweep is not woken at every step.
    static constexpr juce::uint32 followOnMs = 1000;
    static constexpr const char* stripResource = "modWheel2_png";
    // Rows of the strip that show only the housing, cut off the top and the bottom.
    static constexpr int stripCrop = 8;

    ModWheelComponent (const juce::String& name, bool isPitchWheel, std::shared_ptr<EventAggregator> aggregator,
                       MorvelAudioProcessor* processor);
    ~ModWheelComponent() override;

    // The value callback: injects the wheel's position into the synthesizer.
    void sendWheelValue();
    // Shows a MIDI wheel value (14-bit pitch or 7-bit controller) without sending it back.
    void setFromMidi (int value);
    // The message a value sends: 0..16383 (pitch) or 0..127 (mod).
    int messageValueFor (double value) const;
    // The strip frame that shows a value.
    int frameFor (double value) const;

    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void onEvent (int eventId, int value) override;
    void pollForWork() override;
    // Whether the follow tick has something to do, or did a moment ago.
    bool isFollowing() const;
    bool isFollowTimerRunning() const { return isTimerRunning(); }

    const bool isPitchWheel;
    const int frameCount = 255;
    // The strip at the wheel's pixels for wheelScale (physical pixels per unit).
    juce::Image wheelImage;
    float wheelScale = 1.0f;

private:
    void timerCallback() override;
    void loadImage (float scale);

    MorvelAudioProcessor* processor;
    // The newest wheel message from the synthesizer, -1 when none waits.
    std::atomic<int> pendingMidiValue { -1 };
    // When the tick last moved the wheel (message thread); none yet at first.
    juce::uint32 lastFollowMs = juce::Time::getMillisecondCounter() - followOnMs;
    // The thread that is injecting: the synthesizer's echo of its own message is no news.
    std::atomic<juce::Thread::ThreadID> injectingThread { nullptr };
};
