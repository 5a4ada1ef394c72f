#include "window/AudioDeviceWatch.h"

#include <juce_audio_utils/juce_audio_utils.h>
// JUCE's standalone header expects the names of namespace juce at hand, as JUCE's own
// standalone wrapper has them.
using namespace juce;
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

AudioDeviceWatch::AudioDeviceWatch()
{
    // The app's window, and with it its device manager, is found once it is up.
    triggerAsyncUpdate();
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    cancelPendingUpdate();
    if (deviceManager != nullptr)
        deviceManager->removeAudioCallback (this);
}

void AudioDeviceWatch::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                         int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds what every callback writes: this one adds nothing.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
}

void AudioDeviceWatch::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    playedSinceMessage = true;
    everPlayed = true;
}

void AudioDeviceWatch::audioDeviceStopped()
{
    // A device closed by a choice in the settings is followed by the next one at once; the
    // message thread looks when it gets to it.
    triggerAsyncUpdate();
}

void AudioDeviceWatch::handleAsyncUpdate()
{
    if (deviceManager == nullptr)
    {
        auto* holder = juce::StandalonePluginHolder::getInstance();
        if (holder == nullptr)
            return;
        deviceManager = &holder->deviceManager;
        deviceManager->addAudioCallback (this);
    }
    auto* type = deviceManager->getCurrentDeviceTypeObject();
    if (type == nullptr || type->getTypeName() != "JACK")
        return;
    auto* device = deviceManager->getCurrentAudioDevice();
    if (device != nullptr && device->isPlaying())
        return;
    if (device == nullptr)
    {
        // No device of a running server is one the user chose.
        type->scanForDevices();
        if (! type->getDeviceNames().isEmpty())
            return;
    }
    if (! playedSinceMessage.exchange (false))
        return;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (messageTitle)
                                      .withMessage (everPlayed.load() ? serverStoppedMessage : noServerMessage)
                                      .withButton ("OK"),
                                  nullptr);
}
