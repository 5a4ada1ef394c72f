#include "plugin/CheckVersionOnlineThread.h"

CheckVersionOnlineThread::CheckVersionOnlineThread (MorvelAudioProcessor& p)
    : juce::Thread ("CheckVersionOnlineThread"), processor (p)
{
}

CheckVersionOnlineThread::~CheckVersionOnlineThread()
{
    stopThread (2000);
}

void CheckVersionOnlineThread::run()
{
}
