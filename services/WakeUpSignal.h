// A counting wake-up for a worker thread whose post never blocks, so that the audio thread
// may post: a POSIX semaphore where there is one; elsewhere JUCE's event, whose signal holds
// its lock only for a moment. Any thread posts; the one worker waits.
#pragma once

#include <memory>

class WakeUpSignal
{
public:
    WakeUpSignal();
    ~WakeUpSignal();

    void post();
    // Until a post (one post wakes one wait); timeoutMs < 0 waits without limit. False when
    // the time ran out.
    bool wait (int timeoutMs = -1);

private:
    struct Native;
    std::unique_ptr<Native> native;
};
