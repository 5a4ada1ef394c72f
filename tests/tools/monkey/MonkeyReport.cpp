/*
 * Collects what the monkey's threads observe into one process-wide Report, reached through
 * report(). It holds counters, slowest timings, the loudest samples, the latest input actions and
 * findings keyed by kind. The first finding of each kind is printed at once, with its detail, the
 * recent input and, if asked, a stack. Progress::step records on each thread what it is doing and
 * since when, and keeps that thread's Progress in a thread-local so a finding can flag it while
 * printing. print writes the closing summary, and failed tells whether any finding was made; the
 * sanitizer detected at compile time decides how stacks are printed.
 */
#include "MonkeyReport.h"

#include "services/RankedLock.h"

#include <juce_events/juce_events.h>
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  // Clang reports sanitizers through __has_feature; GCC's __SANITIZE_ADDRESS__ and
  // __SANITIZE_THREAD__ are checked below only when this found nothing.
  #define MONKEY_SANITIZER "AddressSanitizer"
 #elif __has_feature(thread_sanitizer)
  #define MONKEY_SANITIZER "ThreadSanitizer"
 #endif
#endif
#if ! defined(MONKEY_SANITIZER) && defined(__SANITIZE_ADDRESS__)
 #define MONKEY_SANITIZER "AddressSanitizer"
#elif ! defined(MONKEY_SANITIZER) && defined(__SANITIZE_THREAD__)
 #define MONKEY_SANITIZER "ThreadSanitizer"
#endif
#ifdef MONKEY_SANITIZER
 #include <sanitizer/common_interface_defs.h>
#endif
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace monkey
{
namespace
{
// Set per thread by nameThisThread and Progress::step; null on threads that never called them.
thread_local const char* thisThreadName = nullptr;
thread_local Progress* thisThreadProgress = nullptr;
// How many of the latest input actions a finding quotes.
constexpr size_t recentActions = 12;

const char* buildKind()
{
#ifdef MONKEY_SANITIZER
    return MONKEY_SANITIZER;
#else
    return "no sanitizer";
#endif
}
} // namespace

void Report::printStack()
{
#ifdef MONKEY_SANITIZER
    // The sanitizer runtime symbolises the frames itself.
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    // Up to 64 frames, written straight to descriptor 2, stderr.
    backtrace_symbols_fd (frames, backtrace (frames, 64), 2);
#endif
}

void Report::printFrames (void* const* frames, int count)
{
#ifdef MONKEY_SANITIZER
    for (int i = 0; i < count; ++i)
    {
        // A return address: the call is just before it.
        char line[1024] = {};
        // Frame 0 is used as given; only the later frames are moved back one byte.
        __sanitizer_symbolize_pc ((char*) frames[i] - (i > 0 ? 1 : 0), "%p %F %L", line, sizeof line);
        std::cerr << "    #" << i << " " << line << "\n";
    }
    std::cerr << std::flush;
#else
    backtrace_symbols_fd (frames, count, 2);
#endif
}

void Progress::step (const char* what)
{
    // The first step records the thread's pthread handle and kernel thread id, and later steps
    // keep them, so each Progress should be stepped from one thread only.
    if (handle.load() == pthread_t {})
    {
        handle = pthread_self();
        tid = (long) syscall (SYS_gettid);
    }
    // Lets finding on this thread reach the Progress it last stepped.
    thisThreadProgress = this;
    doing = what;
    lastMs = juce::Time::getMillisecondCounterHiRes();
}

Report& report()
{
    // Never destroyed: threads and exit handlers may still report while the process ends.
    static Report* r = new Report();
    return *r;
}

// startMs is the zero of every seconds figure in findings and in the summary.
Report::Report() : startMs (juce::Time::getMillisecondCounterHiRes()) {}

double Report::seconds() const
{
    return secondsAt (juce::Time::getMillisecondCounterHiRes());
}

double Report::secondsAt (double ms) const
{
    return (ms - startMs) / 1000.0;
}

void Report::nameThisThread (const char* name)
{
    thisThreadName = name;
    // The same name goes to the lock-order checker.
    lockorder::nameThisThread (name);
}

// A name from nameThisThread comes first, then a JUCE thread's name, then a fixed text.
std::string Report::threadName()
{
    if (thisThreadName != nullptr)
        return thisThreadName;
    if (auto* thread = juce::Thread::getCurrentThread())
        return ("JUCE thread \"" + thread->getThreadName() + "\"").toStdString();
    return "unnamed thread";
}

void Report::notePeak (float magnitude, int voices)
{
    // One caller: the audio thread.
    if (magnitude > peak.load())
    {
        peak = magnitude;
        peakVoices = voices;
    }
    // Zero voices count as one: 6.0 with 2 voices gives 3 per voice, and 6.0 with none gives 6.
    const float perVoice = magnitude / (float) std::max (1, voices);
    if (perVoice > peakPerVoice.load())
    {
        peakPerVoice = perVoice;
        peakPerVoiceVoices = voices;
    }
}

void Report::action (std::string text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    recent.push_back (std::move (text));
    // Keeps the newest 12, dropping the oldest first.
    if (recent.size() > recentActions)
        recent.pop_front();
}

bool Report::finding (const std::string& key, const std::string& detail, bool stack)
{
    const auto thread = threadName();
    std::ostringstream first;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto& f = findings[key];
        // Every occurrence is counted, but only the first of a key records its time and thread and
        // prints; later ones return false at once.
        if (f.count++ > 0)
            return false;
        f.firstAt = seconds();
        f.thread = thread;
        first << "\n=== monkey finding at " << std::fixed << std::setprecision (1) << f.firstAt << " s on the " << thread
              << ": " << key << "\n";
        if (! detail.empty())
            first << detail << "\n";
        // What the editor just did may explain another thread's finding too (a wave table or
        // mode switched under a playing note).
        if (! recent.empty())
        {
            first << "recent input:\n";
            for (const auto& a : recent)
                first << "  " << a << "\n";
        }
    }
    // The text is built under the lock but printed after it is released, so other threads can
    // still report. The Progress is flagged as reporting during printing, and its step time is
    // restarted at the end of printing.
    if (thisThreadProgress != nullptr)
        thisThreadProgress->reporting = true;
    std::cerr << first.str() << std::flush;
    if (stack)
        printStack();
    if (thisThreadProgress != nullptr)
    {
        thisThreadProgress->lastMs = juce::Time::getMillisecondCounterHiRes();
        thisThreadProgress->reporting = false;
    }
    return true;
}

bool Report::failed() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Any finding at all, whatever its count, makes the run fail.
    return ! findings.empty();
}

std::vector<std::string> Report::findingKeys() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<std::string> keys;
    for (const auto& f : findings)
        keys.push_back (f.first);
    return keys;
}

// Every paused step is counted and printed at once, but only the first 10 are kept for the
// summary.
void Report::notePausedStep (PausedStep step)
{
    constexpr size_t listed = 10;
    std::ostringstream text;
    text << std::fixed << std::setprecision (1) << "\nmonkey: at " << step.atSeconds << " s the " << step.thread << " was blocked "
         << step.blockedMs << " ms in " << step.doing << ", " << step.pausedMs
         << " ms of it while the whole process was paused: no stall (its limit " << step.limitMs << " ms)\n";
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++stepsInPauses;
        if (steps.size() < listed)
            steps.push_back (std::move (step));
    }
    std::cerr << text.str() << std::flush;
}

std::vector<PausedStep> Report::pausedSteps() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return steps;
}

void Report::notePause (double ms, double endMs)
{
    constexpr double shownMs = 100.0;
    // Pauses under 100 ms are not printed.
    if (ms < shownMs)
        return;
    std::ostringstream text;
    text << std::fixed << std::setprecision (1) << "monkey: the whole process paused " << ms << " ms, until " << secondsAt (endMs)
         << " s\n";
    std::cerr << text.str() << std::flush;
}

void Report::setPauseFigures (const PauseFigures& figures)
{
    const std::lock_guard<std::mutex> lock (mutex);
    pauseFigures = figures;
}

void Report::time (Timing t, double ms, const std::string& what)
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto& s = slowest[(size_t) t];
    // Only a strictly slower time replaces the kept one, so among equal times the first stays.
    if (ms <= s.ms)
        return;
    s.ms = ms;
    s.what = what;
}

void Report::print (std::ostream& out, unsigned seed, double askedSeconds) const
{
    auto c = [this] (Count n) { return get (n); };
    // The mutex is held for the whole summary, so findings, steps and slowest timings are read at
    // one moment.
    const std::lock_guard<std::mutex> lock (mutex);
    out << std::fixed << std::setprecision (1);
    out << "\n==== editor monkey: seed " << seed << ", " << askedSeconds << " s asked, " << seconds() << " s run, "
        << buildKind() << "\n";
    out << "mouse   : " << c (Count::moves) << " moves, " << c (Count::clicks) << " clicks, " << c (Count::doubleClicks)
        << " double clicks, " << c (Count::rightClicks) << " right clicks, " << c (Count::modifierClicks)
        << " clicks with modifiers, " << c (Count::drags) << " drags (" << c (Count::dragSteps) << " steps), "
        << c (Count::wheels) << " wheel moves\n";
    out << "keys    : " << c (Count::keys) << " keys (" << c (Count::typedCharacters) << " typed characters)\n";
    out << "editor  : " << c (Count::editorsOpened) << " editors opened, " << c (Count::menusShown) << " menus shown, " << c (Count::tipsShown) << " tips shown, "
        << c (Count::dialogsAnswered) << " file and question dialogs answered, " << c (Count::browserLaunches)
        << " web pages asked for, " << c (Count::snapshots) << " paints\n";
    out << "host    : " << c (Count::parameterWrites) << " parameter writes; restores: " << c (Count::factoryRestores)
        << " factory presets, " << c (Count::roundTrips) << " saved states, " << c (Count::flippedRestores)
        << " with flipped bytes, " << c (Count::extremeRestores) << " with extreme values; " << c (Count::saves)
        << " saves\n";
    out << "audio   : " << c (Count::blocks) << " blocks, " << c (Count::notesOn) << " notes on, " << c (Count::notesOff)
        << " notes off, " << c (Count::sustainMoves) << " sustain pedal moves, " << c (Count::pitchBends)
        << " pitch bends, " << c (Count::modWheelMoves) << " mod wheel moves, " << c (Count::prepares) << " prepares\n";
    out << "loudest : " << std::setprecision (3) << peak.load() << " (" << peakVoices.load() << " voices sounding); for each sounding voice "
        << peakPerVoice.load() << " (" << peakPerVoiceVoices.load() << " voices sounding)" << std::setprecision (1) << "\n";
    // What a second of the run sends, beside the audio thread's blocks.
    const double run = std::max (seconds(), 1.0e-3);
    const long input = c (Count::moves) + c (Count::clicks) + c (Count::doubleClicks) + c (Count::rightClicks) + c (Count::modifierClicks)
                       + c (Count::drags) + c (Count::wheels) + c (Count::keys);
    const long host = c (Count::parameterWrites) + c (Count::factoryRestores) + c (Count::roundTrips) + c (Count::flippedRestores)
                      + c (Count::extremeRestores) + c (Count::saves);
    const long midiEvents = c (Count::notesOn) + c (Count::notesOff) + c (Count::sustainMoves) + c (Count::pitchBends) + c (Count::modWheelMoves);
    out << "rate    : " << (double) (input + host + midiEvents) / run << " events/s (" << (double) input / run << " input, "
        << (double) host / run << " host, " << (double) midiEvents / run << " MIDI), " << (double) c (Count::blocks) / run << " blocks/s\n";
    // Indexed in the same order as slowest, which is indexed by the Timing value.
    static const char* const timingNames[] = { "audio block", "restore", "input step" };
    if (lockorder::checked)
        out << "locks   : waits and holds of 10 ms or more\n" << lockorder::describeLongestWaitsAndHolds (10.0);
    if (! pauseFigures.measured)
        out << "pauses  : not measured (no scheduler figures for threads)\n";
    else
    {
        // The pulse (Watchdog.h) is blocked beyond its sleeps only when the whole process is.
        out << "pauses  : " << pauseFigures.pauses << " of the whole process of " << (int) pauseFigures.minimumMs << " ms or more";
        if (pauseFigures.pauses > 0)
            out << ", " << pauseFigures.totalMs << " ms in all, the longest " << pauseFigures.longestMs << " ms (until "
                << secondsAt (pauseFigures.longestEndMs) << " s)";
        // When more steps blocked than the 10 kept, the list is marked as showing the first ones.
        out << "; " << stepsInPauses << " step" << (stepsInPauses == 1 ? "" : "s") << " blocked over its limit inside them"
            << (stepsInPauses > (long) steps.size() ? ", the first listed" : "") << "\n";
        for (const auto& p : steps)
            out << "  at " << p.atSeconds << " s the " << p.thread << " blocked " << p.blockedMs << " ms in " << p.doing << ", "
                << p.pausedMs << " ms of it paused (limit " << p.limitMs << " ms)\n";
    }
    out << "slowest :";
    for (size_t t = 0; t < slowest.size(); ++t)
        out << (t > 0 ? ";" : "") << " " << timingNames[t] << " " << slowest[t].ms << " ms"
            << (slowest[t].what.empty() ? "" : " (" + slowest[t].what + ")");
    out << "\n";
    // With no finding the summary ends in PASS. Otherwise each key prints with its count, first
    // time and thread, followed by FAIL with the number of distinct keys.
    if (findings.empty())
    {
        out << "result  : PASS, no finding\n";
        return;
    }
    out << "findings:\n";
    for (const auto& [key, f] : findings)
        out << "  " << std::setw (6) << f.count << " x " << key << " (first at " << f.firstAt << " s, " << f.thread << ")\n";
    out << "result  : FAIL, " << findings.size() << " kind" << (findings.size() == 1 ? "" : "s") << " of finding\n";
}
} // namespace monkey
