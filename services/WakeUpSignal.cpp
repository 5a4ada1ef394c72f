/*
 * Implements the wake-up with an unnamed POSIX semaphore on Linux, BSD and Android, and with
 * JUCE's WaitableEvent elsewhere. Both are hidden behind Native, so the header includes no system
 * headers.
 */
#include "services/WakeUpSignal.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD || JUCE_ANDROID
#include <cerrno>
#include <ctime>
#include <semaphore.h>

struct WakeUpSignal::Native
{
    sem_t semaphore;
};

WakeUpSignal::WakeUpSignal() : native (std::make_unique<Native>())
{
    // A pshared of 0 shares the semaphore between threads of this process only; the initial count
    // of 0 makes the first wait block until a post.
    sem_init (&native->semaphore, 0, 0);
}

WakeUpSignal::~WakeUpSignal()
{
    sem_destroy (&native->semaphore);
}

void WakeUpSignal::post()
{
    sem_post (&native->semaphore);
}

bool WakeUpSignal::wait (int timeoutMs)
{
    if (timeoutMs < 0)
    {
        // sem_wait may return early with EINTR when a signal arrives; the loop retries then and
        // gives false only on another error.
        while (sem_wait (&native->semaphore) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    timespec until {};
    // The deadline is absolute on the monotonic clock, so wall-clock changes neither stretch nor
    // cut the wait. For example, now 5 s + 0.8e9 ns with timeoutMs 1500 gives 6 s + 1.3e9 ns,
    // carried to 7 s + 0.3e9 ns.
    clock_gettime (CLOCK_MONOTONIC, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L)
    {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait (&native->semaphore, CLOCK_MONOTONIC, &until) != 0)
        if (errno != EINTR)
            return false;
    return true;
}
#else
struct WakeUpSignal::Native
{
    juce::WaitableEvent event;
};

WakeUpSignal::WakeUpSignal() : native (std::make_unique<Native>()) {}
WakeUpSignal::~WakeUpSignal() = default;
void WakeUpSignal::post() { native->event.signal(); }
bool WakeUpSignal::wait (int timeoutMs) { return native->event.wait (timeoutMs); }
#endif
