// Background check for a newer version. Started by the editor; stopped by the processor's
// destructor.
#pragma once

#include <juce_core/juce_core.h>

class MorvelAudioProcessor;

class CheckVersionOnlineThread : public juce::Thread
{
public:
    explicit CheckVersionOnlineThread (MorvelAudioProcessor& processor);
    ~CheckVersionOnlineThread() override;

    void run() override;

private:
    MorvelAudioProcessor& processor;
};
