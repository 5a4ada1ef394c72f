// Fixtures for the wave-table tests: a temporary folder with WAV files written at run time,
// a store with its pool, parameters and events, and a recorder of the events it posts.
#pragma once

#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/Events.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wavetabletest
{
// A folder under the temporary folder, removed with the object. Named after the process too:
// test executables running side by side would otherwise pick the same free name.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("morvel-wavetables-" + juce::String ((int) ::getpid()), ""))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& relativePath) const
    {
        auto f = folder.getChildFile (relativePath);
        f.getParentDirectory().createDirectory();
        return f;
    }

    juce::File folder;
};

// A mono (or multi-channel, channel 0 = samples, the others = 0.25) 24-bit WAV file
// written with the framework's writer.
inline void writeWav (const juce::File& file, const std::vector<float>& samples, int channels = 1)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (file));
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, (unsigned int) channels, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer (channels, (int) samples.size());
    buffer.clear();
    for (int c = 1; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, buffer.getNumSamples());
    std::copy (samples.begin(), samples.end(), buffer.getWritePointer (0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// A 16-bit PCM WAV file byte by byte, for what the writer cannot make: an extra chunk right
// after "fmt " (where marker texts live), a data size that lies, any channel count.
struct RawWav
{
    std::vector<float> samples; // channel 0; other channels are 0
    int channels = 1;
    std::string extraChunk;      // body of a "clm " chunk when not empty
    long long declaredDataBytes = -1; // -1: the real size
    size_t keepDataBytes = SIZE_MAX;  // write only this much of the data
};

inline void writeRawWav (const juce::File& file, const RawWav& wav)
{
    juce::MemoryOutputStream out;
    const auto frameBytes = (size_t) wav.channels * 2;
    const auto dataBytes = wav.samples.size() * frameBytes;
    const auto extra = wav.extraChunk.size() + (wav.extraChunk.size() & 1);
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 24 + (extra > 0 ? 8 + extra : 0) + 8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) wav.channels);
    out.writeInt (44100);
    out.writeInt ((int) (44100 * frameBytes));
    out.writeShort ((short) frameBytes);
    out.writeShort (16);
    if (extra > 0)
    {
        out.write ("clm ", 4);
        out.writeInt ((int) wav.extraChunk.size());
        out.write (wav.extraChunk.data(), wav.extraChunk.size());
        if (wav.extraChunk.size() & 1)
            out.writeByte (0);
    }
    out.write ("data", 4);
    out.writeInt ((int) (wav.declaredDataBytes >= 0 ? wav.declaredDataBytes : (long long) dataBytes));
    std::vector<char> data (dataBytes, 0);
    for (size_t i = 0; i < wav.samples.size(); ++i)
    {
        const auto v = (short) juce::jlimit (-32768, 32767, juce::roundToInt (wav.samples[i] * 32767.0f));
        std::memcpy (data.data() + i * frameBytes, &v, 2);
    }
    out.write (data.data(), std::min (dataBytes, wav.keepDataBytes));
    file.replaceWithData (out.getData(), out.getDataSize());
}

inline std::vector<float> ramp (int length, float scale = 1.0f)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = scale * ((float) (i % 2048) / 2048.0f - 0.5f);
    return v;
}

// Frames that are each one constant: frame f holds values[f].
inline std::vector<float> constantFrames (const std::vector<float>& values)
{
    std::vector<float> v;
    for (float value : values)
        v.insert (v.end(), 2048, value);
    return v;
}

// Records the events of one aggregator and whether waveTableStoreLock was held by the
// posting thread when they came.
class EventRecorder : public EventListener
{
public:
    explicit EventRecorder (std::shared_ptr<EventAggregator> agg) : EventListener (agg)
    {
        aggregator->subscribe (EventIds::waveTableChanged, this);
        aggregator->subscribe (EventIds::statusMessage, this);
    }
    ~EventRecorder() override { stopListening(); }

    void onEvent (int eventId, int value) override
    {
        // Another thread can take the lock only when the poster does not hold it. Other threads
        // (the test's own look-ups, the loader) hold it only briefly, so the probe tries for a
        // while: the poster, held here, would keep it throughout.
        bool free = false;
        std::thread probe ([&free] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
            while (! free && std::chrono::steady_clock::now() < deadline)
            {
                free = morvel::waveTableStoreLock().tryEnter();
                if (free)
                    morvel::waveTableStoreLock().exit();
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
        probe.join();
        const juce::ScopedLock sl (lock);
        events.push_back ({ eventId, value });
        if (eventId == EventIds::statusMessage)
            messages.push_back (getStatusMessage());
        if (! free)
            postedUnderStoreLock = true;
    }

    int count (int eventId) const
    {
        const juce::ScopedLock sl (lock);
        int n = 0;
        for (const auto& e : events)
            n += e.first == eventId ? 1 : 0;
        return n;
    }

    std::vector<std::string> getMessages() const
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        events.clear();
        messages.clear();
    }

    bool postedUnderStoreLock = false;

private:
    juce::CriticalSection lock;
    std::vector<std::pair<int, int>> events;
    std::vector<std::string> messages;
};

// Everything an oscillator needs from its processor.
struct Environment
{
    Environment()
    {
        store.setFolders ({ folder.folder.getFullPathName().toStdString() });
    }

    // Tests that do not look at the default formula table give the store a quick stand-in
    // under its name (two frames, so that cross-fading stays on as with the real one).
    void addDefaultStandIn()
    {
        auto table = std::make_shared<WaveTable> (2);
        for (int f = 0; f < 2; ++f)
            std::fill_n (table->getLevelForWriting (f, 0), WaveTable::frameLength, 0.0f);
        store.insert (morvel::expressionPrefix + WaveTableStore::defaultFormula, table);
    }

    TempFolder folder;
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("wavetable tests");
    std::array<double, ParameterHandler::numParameters> values {};
    ParameterHandler handler { values.data(), aggregator };
    LowPassingThreadPool pool;
    WaveTableStore store { pool, aggregator };
    EventRecorder recorder { aggregator };
};
} // namespace wavetabletest
