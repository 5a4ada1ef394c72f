// Catches the lock-order breaches of a checked build (services/RankedLock.h) for a test, from
// any thread, instead of aborting: the acquisitions go ahead and the test reads the reports.
#pragma once

#include "services/RankedLock.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace morvel::test
{
class LockOrderBreaches
{
public:
    LockOrderBreaches() : previous (lockorder::setFailureHandler (record)) { take(); }
    ~LockOrderBreaches() { lockorder::setFailureHandler (previous); }

    // The reports since the last call.
    static std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock (mutex());
        return std::exchange (reports(), {});
    }

    // The reports, one after another, for a failure message.
    static std::string join (const std::vector<std::string>& found)
    {
        std::string text;
        for (const auto& report : found)
            text += report + "\n";
        return text;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& reports()
    {
        static std::vector<std::string> r;
        return r;
    }
    static void record (const std::string& report)
    {
        const std::lock_guard<std::mutex> lock (mutex());
        reports().push_back (report);
    }

    lockorder::FailureHandler previous;

    LockOrderBreaches (const LockOrderBreaches&) = delete;
    LockOrderBreaches& operator= (const LockOrderBreaches&) = delete;
};
} // namespace morvel::test
