// The standalone app's watch on the audio device it plays through: when JACK is chosen but
// no JACK server runs, or the server stops under the app, a message box says so and where to
// choose another device, instead of a silent app. Made and destroyed by the editor on the
// message thread; the device calls it on its own threads (JACK's when the server goes), where
// it only raises a flag and asks the message thread to look.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>
#include <atomic>

class AudioDeviceWatch : private juce::AudioIODeviceCallback,
                         private juce::AsyncUpdater
{
public:
    AudioDeviceWatch();
    ~AudioDeviceWatch() override;

    static constexpr const char* messageTitle = "Morvel: no sound output";
    static constexpr const char* noServerMessage =
        "No JACK server is running, so Morvel plays no sound.\n\n"
        "Start JACK (or PipeWire with its JACK support), then choose JACK and an output in Options > Audio/MIDI "
        "Settings (if JACK is shown already, choose ALSA first), or choose another audio device there.";
    static constexpr const char* serverStoppedMessage =
        "The JACK server has stopped, so Morvel plays no sound.\n\n"
        "Start JACK again, then choose JACK and an output in Options > Audio/MIDI Settings (JACK is shown "
        "already: choose ALSA first), or choose another audio device there.";

private:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void handleAsyncUpdate() override;

    juce::AudioDeviceManager* deviceManager = nullptr;
    // Whether the device has played since the last message: one message per silence.
    std::atomic<bool> playedSinceMessage { true };
    std::atomic<bool> everPlayed { false };
};
