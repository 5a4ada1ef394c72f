// Polling for background work in tests: waits on a wall-clock deadline far beyond any normal
// run, so a loaded machine only makes a test slower, never failing; returns at once when done.
#pragma once

#include <chrono>
#include <thread>

namespace testwait
{
inline constexpr auto generous = std::chrono::seconds (60);

// Calls done() (which may also do one step of work, such as an audio block) until it answers
// true or the deadline passes; the last answer.
template <typename Done>
bool waitUntil (Done&& done, std::chrono::milliseconds pause = std::chrono::milliseconds (2),
                std::chrono::steady_clock::duration limit = generous)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for (pause);
    }
}
} // namespace testwait
