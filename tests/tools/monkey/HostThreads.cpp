/*
 * Drives a processor the way a host would, from up to three threads that start in the constructor
 * and are joined by stop. The audio thread plays random MIDI through blocks of changing size and
 * checks every output sample. The automation thread writes parameter values, singly or in sweeps.
 * The restore thread saves states and restores factory, saved and mutated documents, the mutated
 * ones made by flipBytes and pushToExtremes. The threads share the stopping flag, the badAudio
 * flag that the audio thread raises and the restore thread answers by writing state files, and the
 * mutex-guarded text of the last restore that audio findings quote.
 */
#include "HostThreads.h"

#include "plugin/MorvelAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

namespace monkey
{
namespace
{
// True with probability p; because the draw is below 1, a p of 1 always fires and a p of 0 never
// does.
bool chance (std::mt19937& random, double p)
{
    return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p;
}

// A value in 0..n-1, or 0 when n is zero or negative, so a caller indexing a container must make
// sure it is not empty.
int below (std::mt19937& random, int n)
{
    return n > 0 ? (int) (random() % (unsigned) n) : 0;
}

void sleepMs (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

// Applies 1 to 16 XORs, each with a nonzero mask, so each one changes the byte it hits, though two
// that hit the same byte can cancel. An empty document comes back empty.
juce::MemoryBlock flipBytes (const juce::MemoryBlock& document, std::mt19937& random)
{
    juce::MemoryBlock out (document);
    if (out.getSize() == 0)
        return out;
    const int flips = 1 + below (random, 16);
    for (int i = 0; i < flips; ++i)
        out[(size_t) below (random, (int) out.getSize())] ^= (char) (1 + below (random, 255));
    // below (size) gives 0..size-1, so a cut always removes at least the last byte and may leave
    // nothing.
    if (chance (random, 0.1))
        out.setSize ((size_t) below (random, (int) out.getSize()));
    return out;
}

juce::MemoryBlock pushToExtremes (const juce::MemoryBlock& document, std::mt19937& random)
{
    // Anything that is not XML gives the empty block, and restoreStates then flips bytes instead.
    auto xml = juce::parseXML (document.toString());
    if (xml == nullptr)
        return {};
    std::function<void (juce::XmlElement&)> visit = [&] (juce::XmlElement& e)
    {
        for (int i = 0; i < e.getNumAttributes(); ++i)
        {
            const auto value = e.getAttributeValue (i).trim();
            // Only attributes made entirely of digits, signs, points and exponent letters count as
            // numbers; all others are left as they are.
            if (value.isEmpty() || ! value.containsOnly ("0123456789.-+eE"))
                continue;
            const auto name = e.getAttributeName (i);
            const double d = value.getDoubleValue();
            // Values in 0..1 are replaced 35% of the time: picks 0..4 take a fixed end and pick 5
            // takes a fresh uniform value. Otherwise, pure integers move 5% of the time to below
            // (2|v|+4) - 1, which spans -1..2|v|+2; for v = 3 that is -1..8.
            if (d >= 0.0 && d <= 1.0 && chance (random, 0.35))
            {
                static const double ends[] = { 0.0, 1.0, 1.0e-300, 1.0 - 1.0e-12, 0.5 };
                const int pick = below (random, 6);
                e.setAttribute (name, pick < 5 ? ends[pick] : std::uniform_real_distribution<double> (0.0, 1.0) (random));
            }
            else if (value.containsOnly ("0123456789-") && chance (random, 0.05))
                e.setAttribute (name, below (random, 2 * std::abs (value.getIntValue()) + 4) - 1);
        }
        // Recurses into every child, so attributes at any depth can be changed.
        for (auto* child : e.getChildIterator())
            visit (*child);
    };
    visit (*xml);
    juce::MemoryBlock out;
    // Serialised again as UTF-8 text, with no terminating zero byte in the block.
    out.append (xml->toString().toRawUTF8(), xml->toString().getNumBytesAsUTF8());
    return out;
}

// Per-thread seeds are seed*3+1, +2 and +3 (seed 1 gives 4, 5 and 6), so skipping automation or
// restores leaves the audio thread's sequence unchanged.
HostThreads::HostThreads (MorvelAudioProcessor& p, std::vector<NamedState> factory, unsigned seed, juce::File out, Doings d)
    : processor (p), factoryStates (std::move (factory)), outFolder (std::move (out)), doings (d)
{
    // One random sequence per thread, each from the run's seed.
    threads.emplace_back ([this, seed] { playAudio (seed * 3u + 1u); });
    if (doings.automation)
        threads.emplace_back ([this, seed] { automate (seed * 3u + 2u); });
    if (doings.restores)
        threads.emplace_back ([this, seed] { restoreStates (seed * 3u + 3u); });
}

HostThreads::~HostThreads()
{
    stop();
}

// May be called more than once: the destructor calls it again, and joined threads are no longer
// joinable.
void HostThreads::stop()
{
    stopping = true;
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

namespace
{
// The most voices sounding in the last tailSeconds of audio: an echo or a reverb rings on after
// the voices that fed it stop, and what it plays is theirs.
class RecentVoices
{
public:
    static constexpr int tailSeconds = 30;

    // Each slot holds the peak voice count for one second of audio, indexed by that second modulo
    // 30. Seconds skipped since the last call are zeroed first, at most 30 of them. Going from
    // second 5 to second 7 clears slots 6 and 7; going from 5 to 100 starts at max (6, 71) = 71,
    // so all 30 slots clear. Returns the largest count in the window, and expects times that never
    // go backwards.
    int note (double audioSeconds, int voices)
    {
        const long second = (long) audioSeconds;
        for (long s = std::max (last + 1, second - tailSeconds + 1); s <= second; ++s)
            perSecond[(size_t) (s % tailSeconds)] = 0;
        last = std::max (last, second);
        auto& now = perSecond[(size_t) (second % tailSeconds)];
        now = std::max (now, voices);
        return *std::max_element (perSecond.begin(), perSecond.end());
    }

private:
    std::array<int, tailSeconds> perSecond {};
    // -1 so that the first call, at second 0, clears slot 0.
    long last = -1;
};
} // namespace

int HostThreads::soundingVoices() const
{
    int n = 0;
    for (const auto* voice : processor.getSynthesizer().getMorvelVoices())
        n += voice->isVoiceActive() ? 1 : 0;
    return n;
}

void HostThreads::playAudio (unsigned seed)
{
    Report::nameThisThread ("audio thread");
    std::mt19937 random (seed);
    constexpr int maxBlock = 512;
    constexpr int maxHeld = 10;
    double rate = 44100.0;
    double audioSeconds = 0.0;
    RecentVoices recentVoices;
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    std::vector<int> held;
    bool sustain = false;
    long block = 0;
    // The wall-clock time at which the next block is due to start.
    double due = nowMs();

    while (! stopping)
    {
        // Now and then the host stops and prepares again, at another rate.
        if (chance (random, 0.0003) && doings.prepares)
        {
            static const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
            rate = rates[below (random, 4)];
            audio.step ("prepareToPlay");
            processor.releaseResources();
            processor.prepareToPlay (rate, maxBlock);
            report().add (Count::prepares);
            held.clear();
            sustain = false;
        }

        // 60% of blocks are a full 512 samples; the rest are 1..512.
        const int n = chance (random, 0.6) ? maxBlock : 1 + below (random, maxBlock);
        // Keeps the existing allocation, so changing the size within 512 samples does not
        // reallocate.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        midi.clear();
        for (int e = below (random, 4); e > 0; --e)
        {
            const int at = below (random, n);
            const int kind = below (random, 100);
            // Kind 0..39 is a note-on, 40..69 a note-off of a held note, 70..77 a sustain toggle,
            // 78..88 a pitch bend, 89..98 a mod wheel move and 99 all notes off. With nothing
            // held, 40..69 falls through to the sustain branch.
            if (kind < 40)
            {
                const int note = 24 + below (random, 73);
                // Velocity is 1..127, never the 0 that many receivers treat as a note-off.
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + below (random, 127))), at);
                // The same note can be held twice; each entry later gets its own note-off.
                held.push_back (note);
                report().add (Count::notesOn);
            }
            else if (kind < 70 && ! held.empty())
            {
                const auto i = (size_t) below (random, (int) held.size());
                midi.addEvent (juce::MidiMessage::noteOff (1, held[i]), at);
                held.erase (held.begin() + (long) i);
                report().add (Count::notesOff);
            }
            else if (kind < 78)
            {
                sustain = ! sustain;
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, sustain ? 127 : 0), at);
                report().add (Count::sustainMoves);
            }
            else if (kind < 89)
            {
                midi.addEvent (juce::MidiMessage::pitchWheel (1, below (random, 16384)), at);
                report().add (Count::pitchBends);
            }
            else if (kind < 99)
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, below (random, 128)), at);
                report().add (Count::modWheelMoves);
            }
            else
            {
                midi.addEvent (juce::MidiMessage::allNotesOff (1), at);
                held.clear();
            }
        }
        // A player has ten fingers.
        while ((int) held.size() > maxHeld)
        {
            // The oldest notes are released at the block's last sample, after any note-on for them
            // in this block.
            midi.addEvent (juce::MidiMessage::noteOff (1, held.front()), n - 1);
            held.erase (held.begin());
            report().add (Count::notesOff);
        }

        audio.step ("processBlock");
        const int voicesBefore = soundingVoices();
        const double start = nowMs();
        processor.processBlock (buffer, midi);
        // The larger of the counts before and after the block also covers voices that started or
        // ended inside it. The time given is the block's start, because audioSeconds advances only
        // on the next line.
        const int voices = recentVoices.note (audioSeconds, std::max (voicesBefore, soundingVoices()));
        audioSeconds += n / rate;
        // The limit is never below 4: three voices in the window give 12, and none give 4.
        const float limit = sampleLimitPerVoice * (float) std::max (1, voices);
        report().time (Timing::block, nowMs() - start, "block " + std::to_string (block) + " of " + std::to_string (n) + " samples");
        report().add (Count::blocks);

        int nonFinite = 0;
        float loudest = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
            {
                const float x = buffer.getSample (c, i);
                if (! std::isfinite (x))
                    ++nonFinite;
                else
                    loudest = std::max (loudest, std::abs (x));
            }
        report().notePeak (loudest, voices);
        if (nonFinite > 0 || loudest > limit)
        {
            std::ostringstream detail;
            detail << "block " << block << " (" << n << " samples at " << rate << " Hz, " << voices << " voices sounding in the last 30 s): "
                   << nonFinite << " non-finite samples, loudest finite " << loudest << "; last restore: " << lastRestore();
            report().finding (nonFinite > 0 ? "audio: non-finite samples" : "audio: samples beyond 4 per sounding voice", detail.str(),
                              false);
            // Picked up by keepStatesOfBadAudio on the restore thread.
            badAudio = true;
        }
        ++block;
        audio.step ("idle");

        // About real time; a late block is not made up for.
        due += 1000.0 * n / rate;
        const double now = nowMs();
        if (due > now)
            sleepMs ((int) (due - now));
        else
        {
            // More than 100 ms behind, the deadline jumps to now, so no burst of catch-up blocks
            // follows. When less far behind, blocks run back to back, only yielding, until they
            // catch up.
            if (now - due > 100.0)
                due = now;
            std::this_thread::yield();
        }
    }
}

void HostThreads::automate (unsigned seed)
{
    Report::nameThisThread ("automation thread");
    std::mt19937 random (seed);
    const auto& parameters = processor.getParameters();
    auto pickValue = [&random]
    {
        const int kind = below (random, 100);
        // 15% exactly 0, 15% exactly 1, the rest uniform.
        return kind < 15 ? 0.0f : kind < 30 ? 1.0f : std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
    };
    while (! stopping)
    {
        auto* parameter = parameters[below (random, parameters.size())];
        // Mostly single writes; now and then a sweep, as an automation curve.
        const int steps = chance (random, 0.1) ? 2 + below (random, 30) : 1;
        const float from = pickValue(), to = pickValue();
        for (int s = 1; s <= steps && ! stopping; ++s)
        {
            automation.step ("setValue");
            // s starts at 1, so a sweep never writes from itself and ends exactly on to: from 0 to
            // 1 in 4 steps gives 0.25, 0.5, 0.75, 1.
            const float value = from + (to - from) * (float) s / (float) steps;
            // As a plug-in wrapper passes a host's automation on.
            parameter->setValue (value);
            parameter->sendValueChangedMessageToListeners (value);
            report().add (Count::parameterWrites);
            if (steps > 1)
                sleepMs (1);
        }
        automation.step ("idle");
        sleepMs (below (random, 4));
    }
}

std::string HostThreads::lastRestore()
{
    // The restore thread writes lastRestoreWhat while the audio thread reads it here.
    const std::lock_guard<std::mutex> lock (lastRestoreMutex);
    return lastRestoreWhat.empty() ? "none yet" : lastRestoreWhat;
}

void HostThreads::keepStatesOfBadAudio()
{
    // exchange clears the flag before anything else is checked, so bad audio with no folder, after
    // three pairs, or while waiting, is dropped rather than queued.
    if (! badAudio.exchange (false) || outFolder == juce::File() || statesKept >= 3)
        return;
    ++statesKept;
    outFolder.createDirectory();
    const auto restored = outFolder.getChildFile ("bad-audio-" + juce::String (statesKept) + "-last-restored.xml");
    const auto current = outFolder.getChildFile ("bad-audio-" + juce::String (statesKept) + "-state-after.xml");
    // lastRestored is written only in restoreStates, on this same thread. It is the document last
    // passed to setStateInformation; the second file holds what the processor reports now.
    restored.replaceWithData (lastRestored.getData(), lastRestored.getSize());
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    current.replaceWithData (state.getData(), state.getSize());
    std::cerr << "monkey: kept the states around bad audio: " << restored.getFullPathName() << ", "
              << current.getFullPathName() << std::endl;
}

void HostThreads::restoreStates (unsigned seed)
{
    Report::nameThisThread ("restore thread");
    std::mt19937 random (seed);
    std::vector<juce::MemoryBlock> saved;
    while (! stopping)
    {
        keepStatesOfBadAudio();
        const int kind = below (random, 100);
        // A save happens in 10% of rounds, and in every round until one exists; only the newest 4
        // are kept.
        if (kind < 10 || saved.empty())
        {
            // The host saves the session.
            restores.step ("getStateInformation");
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            report().add (Count::saves);
            saved.push_back (std::move (state));
            if (saved.size() > 4)
                saved.erase (saved.begin());
            restores.step ("idle");
            sleepMs (10 + below (random, 100));
            continue;
        }

        // A preset is picked every round even when it goes unused; factoryStates must not be
        // empty, which main checks before starting.
        const auto& factory = factoryStates[(size_t) below (random, (int) factoryStates.size())];
        // Kind 10..34 restores a factory preset unchanged and 35..54 a saved state unchanged; from
        // 55 on, a coin picks the source to mutate.
        const bool fromFactory = kind < 35 ? true : kind < 55 ? false : chance (random, 0.5);
        const auto& source = fromFactory ? factory.document : saved[(size_t) below (random, (int) saved.size())];
        juce::MemoryBlock document;
        std::string what;
        if (kind < 55)
        {
            document = source;
            report().add (fromFactory ? Count::factoryRestores : Count::roundTrips);
        }
        else if (kind < 78 || (document = pushToExtremes (source, random)).isEmpty())
        {
            document = flipBytes (source, random);
            what = "flipped bytes of ";
            report().add (Count::flippedRestores);
        }
        else
        {
            what = "extreme values of ";
            report().add (Count::extremeRestores);
        }
        what += fromFactory ? "factory preset \"" + factory.name + "\"" : std::string ("a saved state");

        restores.step ("setStateInformation");
        {
            // Published before setStateInformation, so a finding raised while it runs names this
            // restore.
            const std::lock_guard<std::mutex> lock (lastRestoreMutex);
            lastRestoreWhat = what;
        }
        lastRestored = document;
        const double start = nowMs();
        processor.setStateInformation (document.getData(), (int) document.getSize());
        report().time (Timing::restore, nowMs() - start, what);
        restores.step ("idle");
        sleepMs (20 + below (random, 230));
    }
}
} // namespace monkey
