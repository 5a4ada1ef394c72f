/*
 * Implements the shared fuzz support and the state, formula, wave-file, MIDI and version targets,
 * plus the table that maps target names to their functions. initialiseProcess runs once before any
 * input. Each target then calls setUpOnce so the version check's browser launcher only counts
 * calls. The processor targets take the shared processor from resetProcessor and hand their result
 * to finishProcessorRun, which replaces a processor that produced a problem and runs posted
 * messages. The processor and the oscillator environment are created on first use and live across
 * inputs until releaseProcessObjects deletes them.
 */
#include "FuzzTargets.h"
#include "FuzzSupport.h"

#include "engine/wavetables/ExpressionJuce.h"
#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/voice/SyncEventList.h"
#include "engine/wavetables/WaveTableFile.h"
#include "engine/wavetables/WaveTableOscillator.h"
#include "engine/wavetables/WaveTableStore.h"
#include "plugin/CheckVersionOnlineThread.h"
#include "services/HostTiming.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"
#include "plugin/StateFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace morvel::fuzz
{
namespace support
{
// Bounds one input's work, whatever block sizes it asks for.
constexpr int maxRenderedSamples = 64 * 1024;
// Caps how many operations runMidi decodes from one input. Together with maxRenderedSamples it
// bounds one input's run time, however long the input is.
constexpr int maxOperations = 512;

// browserLaunches counts calls to the launcher installed by setUpOnce; acceptedTables counts the
// files runWaveFile accepted and is read by acceptedWaveTableCount.
std::atomic<int> browserLaunches { 0 };
std::atomic<int> acceptedTables { 0 };

void setUpOnce()
{
    static std::once_flag once;
    // Every target calls setUpOnce for every input; call_once makes the launcher get installed
    // only on the first call.
    std::call_once (once, []
    {
        // Never a real browser, whatever a reply asks for.
        CheckVersionOnlineThread::setBrowserLauncher ([] (const std::string&)
        {
            ++browserLaunches;
            return true;
        });
    });
}

// A new folder under TMPDIR (or /tmp); empty when none could be made. A run that crashes leaves
// its folders behind, so scripts/fuzz.sh points TMPDIR at a folder of its own.
std::string makeTemporaryFolder (const char* prefix)
{
    const char* base = std::getenv ("TMPDIR");
    // An empty TMPDIR counts as unset. For example, prefix "morvel-fuzz-home" with no TMPDIR gives
    // "/tmp/morvel-fuzz-home-XXXXXX".
    std::string pattern = std::string (base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters inside the string's own buffer, so on success pattern
    // already holds the created folder's path.
    return mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
}

// Messages a processor posts (the shared timer's deletion) would pile up across inputs.
void drainMessages()
{
    // Does nothing without a MessageManager or off its thread; otherwise dispatches the pending
    // messages for about one millisecond.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        mm->runDispatchLoopUntil (1);
}

// Arguments of an operation; past the end every byte reads as 0.
class ByteReader
{
public:
    // Keeps only a pointer to the input, which must outlive the reader.
    ByteReader (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

    bool atEnd() const { return position >= size; }

    // The position never moves past size, so once atEnd is true every later read returns 0.
    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    int u16()
    {
        // Reading the low byte in its own statement fixes the read order, which the operands of |
        // alone would not. Example: bytes 0x34, 0x12 give 0x1234 = 4660; the range is 0 to 65535.
        const int low = byte();
        return low | (byte() << 8);
    }

    template <typename T>
    T raw()
    {
        // Bytes past the end are 0 here too. Any bit pattern can come out, including NaN,
        // infinities and denormals for floating types.
        std::array<std::uint8_t, sizeof (T)> bytes {};
        for (auto& b : bytes)
            b = byte();
        T value;
        // memcpy builds the value in host byte order without an aliasing or alignment problem.
        std::memcpy (&value, bytes.data(), sizeof (T));
        return value;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

static std::string describeSample (const char* what, int channel, int index, float value)
{
    return std::string (what) + ": channel " + std::to_string (channel) + " sample " + std::to_string (index) + " is "
           + std::to_string (value);
}

// One host block; the buffer starts as NaN so that a sample the processor leaves unwritten shows.
Problem renderBlock (MorvelAudioProcessor& processor, int channels, int samples, juce::MidiBuffer& midi, float bound)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        std::fill_n (buffer.getWritePointer (c), samples, std::numeric_limits<float>::quiet_NaN());
    // Clearing the MIDI afterwards means each event reaches only the one block that follows its
    // addition.
    processor.processBlock (buffer, midi);
    midi.clear();
    for (int c = 0; c < channels; ++c)
    {
        const float* samplesOut = buffer.getReadPointer (c);
        for (int i = 0; i < samples; ++i)
        {
            // The finite test comes first because NaN fails every comparison and would pass the
            // bound test. Samples are checked channel by channel, and the first bad one is
            // reported.
            if (! std::isfinite (samplesOut[i]))
                return describeSample ("non-finite output", c, i, samplesOut[i]);
            if (std::abs (samplesOut[i]) > bound)
                return describeSample ("runaway output", c, i, samplesOut[i]);
        }
    }
    return {};
}

void addNoteOn (juce::MidiBuffer& midi)
{
    // MIDI channel 1, note 60, velocity 100, at the block's first sample.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
}

// One processor per process, brought back to the default state for every input: building
// one computes and band-limits the default formula's table, which costs far more than an
// input does. Only releaseProcessObjects destroys it: at exit, the process-wide objects it
// uses may be gone already.
MorvelAudioProcessor* sharedProcessor = nullptr;

MorvelAudioProcessor& resetProcessor()
{
    if (sharedProcessor == nullptr)
        sharedProcessor = new MorvelAudioProcessor();
    else
    {
        // Sounding notes of the previous input are turned off before the state goes back to the
        // default.
        sharedProcessor->getSynthesizer().allNotesOff (0, false);
        sharedProcessor->resetToDefaultState();
    }
    // Process-wide: an earlier input may have left another rate behind.
    sharedProcessor->prepareToPlay (hostRate, hostBlock);
    return *sharedProcessor;
}

MorvelAudioProcessor& currentProcessor()
{
    // Unlike resetProcessor, it neither resets nor prepares an existing processor.
    return sharedProcessor != nullptr ? *sharedProcessor : resetProcessor();
}

// A processor that went wrong may stay wrong through the reset; the next input gets a new one.
Problem finishProcessorRun (Problem problem)
{
    if (! problem.empty())
    {
        // The next resetProcessor call builds a new processor because the pointer is null.
        delete sharedProcessor;
        sharedProcessor = nullptr;
    }
    // Messages posted by the run, or by the deletion, are handled now instead of piling up until
    // the next input.
    drainMessages();
    return problem;
}

//==============================================================================
// What a wave-table oscillator needs around it, made once per process: building a store
// computes the default formula's table, which would cost more than an input does.
struct OscillatorEnvironment
{
    OscillatorEnvironment()
    {
        // The default table's name with a quick two-frame stand-in.
        auto stand = std::make_shared<WaveTable> (2);
        // Fills both frames of a silent two-frame table at level 0 and stores it under the default
        // formula's name.
        for (int f = 0; f < 2; ++f)
            std::fill_n (stand->getLevelForWriting (f, 0), WaveTable::frameLength, 0.0f);
        store.insert (morvel::expressionPrefix + WaveTableStore::defaultFormula, stand);

        // Unique even among the parallel jobs of one fuzzing run.
        static std::string path;
        // path is static so the captureless lambda that atexit needs can reach it. When no folder
        // can be made, folder stays a default juce::File.
        path = makeTemporaryFolder ("morvel-fuzz-wave");
        if (! path.empty())
        {
            folder = juce::File (path);
            std::atexit ([] { std::filesystem::remove_all (path); });
        }
        file = folder.getChildFile ("table.wav");
    }

    // Members are initialised in declaration order: aggregator and values must come before
    // handler, and pool and aggregator before store, because those take them in their
    // initialisers.
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("fuzz");
    std::array<double, ParameterHandler::numParameters> values {};
    ParameterHandler handler { values.data(), aggregator };
    LowPassingThreadPool pool;
    WaveTableStore store { pool, aggregator };
    juce::File folder;
    juce::File file;
};

// In place: JUCE's replaceWithData goes through a temporary file and a rename, which took a
// good part of the target's time.
bool writeWholeFile (const std::string& path, const std::uint8_t* data, std::size_t size)
{
    // O_TRUNC drops what a longer earlier input left in the file; the file is readable only by its
    // owner.
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < size)
    {
        const auto n = ::write (fd, data + written, size - written);
        // A write interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write or an error stops the loop, and the function then returns false
        // because written falls short of size.
        if (n <= 0)
            break;
        written += (std::size_t) n;
    }
    // close is always called, and its failure also makes the result false.
    return ::close (fd) == 0 && written == size;
}

// As the processor: destroyed only by releaseProcessObjects.
OscillatorEnvironment* sharedEnvironment = nullptr;

static OscillatorEnvironment& oscillatorEnvironment()
{
    if (sharedEnvironment == nullptr)
        sharedEnvironment = new OscillatorEnvironment();
    return *sharedEnvironment;
}
} // namespace support

using namespace support;

//==============================================================================
Problem runState (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    auto& processor = resetProcessor();
    // setStateInformation takes an int, so a size above INT_MAX is clamped.
    processor.setStateInformation (data, (int) std::min (size, (std::size_t) std::numeric_limits<int>::max()));
    processor.prepareToPlay (hostRate, hostBlock);

    Problem problem;
    juce::MidiBuffer midi;
    addNoteOn (midi);
    // Four stereo blocks of 512 samples with middle C held; the loop stops at the first problem.
    for (int block = 0; block < 4 && problem.empty(); ++block)
        problem = renderBlock (processor, 2, hostBlock, midi);

    // Whatever was restored must save as a document that reads back.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The read-back is checked only when rendering found nothing, so the first problem is the one
    // reported.
    if (problem.empty() && StateFormat::readState (saved.getData(), saved.getSize()) == nullptr)
        problem = "the state saved after the restore does not read back";
    return finishProcessorRun (problem);
}

//==============================================================================
Problem runFormula (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    // Built from the size, so NUL bytes in the input stay part of the text.
    const std::string text (reinterpret_cast<const char*> (data), size);
    try
    {
        TeskScript::ExpressionVariables variables;
        const auto lines = TeskScript::compileExpressions (text, &variables);

        // The store's loop, on 4 frames of 64 points instead of 256 of 6,144.
        constexpr int frames = 4, points = 64;
        // Across the four frames z takes 0, 1/3, 2/3 and 1, and y takes -1 to 1. Across the 64
        // points w takes 0 to 63/64, and x takes -1 to 0.96875.
        for (int j = 0; j < frames; ++j)
        {
            *variables.z = (double) ((float) j / (float) (frames - 1));
            *variables.y = 2.0 * *variables.z - 1.0;
            for (int k = 0; k < points; ++k)
            {
                *variables.w = (double) ((float) k / (float) points);
                *variables.x = 2.0 * *variables.w - 1.0;
                double sum = 0.0;
                // The sum is dropped: evaluating each line is the test, and crashes or sanitizer
                // reports are the findings.
                for (const auto& line : lines)
                    sum += line.getValue();
                (void) sum;
            }
        }
    }
    catch (const TeskScript::TeskScriptError&)
    {
    }
    catch (const std::exception&)
    {
    }
    return {};
}

//==============================================================================
Problem runWaveFile (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    auto& env = oscillatorEnvironment();
    // A process-wide value, set again for every input.
    HostTiming::hostSampleRate = (float) hostRate;
    if (! writeWholeFile (env.file.getFullPathName().toStdString(), data, size))
        return "cannot write " + env.file.getFullPathName().toStdString();

    wavetablefile::Frames frames;
    bool interpolation = true;
    // A file the loader refuses is not a finding.
    if (! wavetablefile::readWaveTableFile (env.file.getFullPathName(), frames, interpolation))
        return {};
    ++acceptedTables;

    // An accepted table must have 1 to maxFrames frames and exactly frameLength samples per frame.
    if (frames.frames < 1 || frames.frames > WaveTable::maxFrames
        || frames.samples.size() != (std::size_t) frames.frames * WaveTable::frameLength)
        return "accepted a table of " + std::to_string (frames.frames) + " frames with " + std::to_string (frames.samples.size())
               + " samples";
    float tablePeak = 0.0f;
    for (std::size_t i = 0; i < frames.samples.size(); ++i)
    {
        if (! std::isfinite (frames.samples[i]))
            return "sample " + std::to_string (i) + " of the accepted table is not finite";
        tablePeak = std::max (tablePeak, std::abs (frames.samples[i]));
    }
    // Float files may hold samples far above 1, which the oscillator plays as they are.
    const float bound = outputBound * std::max (1.0f, tablePeak);

    auto table = std::make_shared<WaveTable> (frames.frames);
    // Each frame is copied into level 0, the level the file's samples fill.
    for (int f = 0; f < frames.frames; ++f)
        std::copy_n (frames.samples.data() + (std::size_t) f * WaveTable::frameLength, WaveTable::frameLength,
                     table->getLevelForWriting (f, 0));
    // All of them would take far longer than the rest: the first and the last show the filter.
    bandLimitFrame (*table, 0);
    // With a one-frame table, frame 0 is band-limited twice.
    bandLimitFrame (*table, frames.frames - 1);

    const std::string name = "fuzz table";
    env.store.insert (name, table);
    constexpr int base = 60; // oscillator 0's parameters
    SyncEventList syncList;
    WaveTableOscillator oscillator (&syncList, &env.handler, base, 0, nullptr, &env.store);
    oscillator.setWaveTable (name);

    // Each pitch is turned into cycles per internal sample by dividing it by this rate.
    const float internalRate = (float) (HostTiming::internalRateFactor * hostRate);
    std::array<float, WaveTableOscillator::maxBlockSize> out {};
    // Three positions times three pitches give nine blocks of maxBlockSize samples, each checked
    // in full.
    for (const float position : { 0.0f, 0.5f, 1.0f })
    {
        env.handler.setParameter (base + WaveTableOscillator::positionOffset, position);
        for (const float hz : { 10.0f, 440.0f, 9000.0f })
        {
            oscillator.renderBlock ((int) out.size(), out.data(), hz / internalRate, nullptr, true);
            // Cleared after every block so sync events do not build up across the nine blocks.
            syncList.clear();
            for (std::size_t i = 0; i < out.size(); ++i)
            {
                if (! std::isfinite (out[i]))
                    return describeSample ("non-finite oscillator output", 0, (int) i, out[i]);
                if (std::abs (out[i]) > bound)
                    return describeSample ("runaway oscillator output", 0, (int) i, out[i]);
            }
        }
    }
    return {};
}

//==============================================================================
Problem runMidi (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    auto& processor = resetProcessor();
    Problem problem;
    {
        ByteReader in (data, size);
        juce::MidiBuffer midi;
        addNoteOn (midi);
        int rendered = 0;
        int notes = 1;

        // Stops at the end of the input, at the first problem, after maxOperations, or when the
        // sample budget is used up.
        for (int op = 0; op < maxOperations && ! in.atEnd() && problem.empty() && rendered < maxRenderedSamples; ++op)
        {
            switch (in.byte() % 6)
            {
                case 0:
                {
                    const std::uint8_t bytes[] { in.byte(), in.byte(), in.byte() };
                    // The fourth byte is the sample position, 0 to 255, which can lie past the end
                    // of a short block.
                    midi.addEvent (bytes, 3, in.byte());
                    // A note-on on any channel with a velocity whose low seven bits are nonzero
                    // raises the output bound. Note-offs never lower the count.
                    if ((bytes[0] & 0xf0) == 0x90 && (bytes[2] & 0x7f) != 0)
                        ++notes;
                    break;
                }
                case 1:
                {
                    std::vector<std::uint8_t> bytes { 0xf0 };
                    // 0 to 63 payload bytes, so the message is 2 to 65 bytes long with F0 and F7
                    // around it.
                    for (int n = in.byte() % 64; n > 0; --n)
                        bytes.push_back (in.byte());
                    bytes.push_back (0xf7);
                    midi.addEvent (bytes.data(), (int) bytes.size(), 0);
                    break;
                }
                case 2:
                {
                    // Covers indices below 0 and above the last parameter. Example: bytes FF FF
                    // give 65535 % 431 = 23, so index 19.
                    const int index = in.u16() % 431 - 4;
                    float value = 0.0f;
                    switch (in.byte() % 8)
                    {
                        case 0: value = std::numeric_limits<float>::quiet_NaN(); break;
                        case 1: value = std::numeric_limits<float>::infinity(); break;
                        case 2: value = -std::numeric_limits<float>::infinity(); break;
                        case 3: value = (float) in.raw<double>(); break;
                        case 4: value = in.raw<float>(); break;
                        case 5: value = (float) in.byte() / 255.0f; break;
                        case 6: value = 0.0f; break;
                        default: value = 1.0f; break;
                    }
                    processor.setParameter (index, value);
                    break;
                }
                case 3:
                {
                    // 0 to 8,192 samples, cut to what remains of the budget, so a block can be
                    // empty.
                    const int samples = std::min (in.u16() % 8193, maxRenderedSamples - rendered);
                    const int channels = (in.byte() & 1) != 0 ? 1 : 2;
                    problem = renderBlock (processor, channels, samples, midi, outputBoundFor (notes));
                    rendered += samples;
                    break;
                }
                case 4:
                {
                    static constexpr double rates[] { 44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 0.0, -1.0,
                                                      std::numeric_limits<double>::quiet_NaN(),
                                                      std::numeric_limits<double>::infinity() };
                    const int kind = in.byte() % 10;
                    // Kind 9 reads eight raw bytes as the rate. The block size can be anything
                    // from 0 to 65,535.
                    const double rate = kind < 9 ? rates[kind] : in.raw<double>();
                    processor.prepareToPlay (rate, in.u16());
                    break;
                }
                default:
                {
                    juce::MemoryBlock saved;
                    processor.getStateInformation (saved);
                    // A state round trip in the middle of the stream, with the MIDI still waiting
                    // for the next block.
                    processor.setStateInformation (saved.getData(), (int) saved.getSize());
                    break;
                }
            }
        }
        // Renders whatever MIDI the last operations added, and does so even when no render
        // operation ran.
        if (problem.empty())
            problem = renderBlock (processor, 2, hostBlock, midi, outputBoundFor (notes));
    }
    return finishProcessorRun (problem);
}

//==============================================================================
Problem runVersion (const std::uint8_t* data, std::size_t size)
{
    setUpOnce();
    // Only crashes and sanitizer reports count here; the parsed version text is fetched and
    // dropped.
    CheckVersionOnlineThread::handleVersionReply (std::string (reinterpret_cast<const char*> (data), size), nullptr);
    (void) morvel::getLatestVersionText();
    return {};
}

//==============================================================================
int acceptedWaveTableCount()
{
    return acceptedTables.load();
}

const std::vector<Target>& targets()
{
    // Static, so the pointers findTarget returns stay valid for the whole process.
    static const std::vector<Target> all {
        { "state", runState }, { "formula", runFormula }, { "wavefile", runWaveFile }, { "midi", runMidi }, { "version", runVersion },
        { "preset", runPreset }, { "archive", runPresetArchive }, { "shape", runShape },
        { "formulaeditor", runFormulaEditor }, { "folderlist", runFolderList }, { "presetextreme", runPresetExtreme },
        { "shapeeditor", runShapeEditor },
    };
    return all;
}

const Target* findTarget (const std::string& name)
{
    // A linear scan that returns the first entry whose name matches.
    for (const auto& target : targets())
        if (name == target.name)
            return &target;
    return nullptr;
}

void releaseProcessObjects()
{
    delete sharedProcessor;
    sharedProcessor = nullptr;
    // The processor is deleted before the environment, and posted messages are run while JUCE is
    // still initialised.
    delete sharedEnvironment;
    sharedEnvironment = nullptr;
    drainMessages();
}

void initialiseProcess()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        static std::string homePath;
        // homePath is static so the captureless atexit lambda can remove the folder at exit.
        homePath = makeTemporaryFolder ("morvel-fuzz-home");
        if (! homePath.empty())
        {
            setenv ("HOME", homePath.c_str(), 1);
            // Unset so the configuration location follows the new HOME.
            unsetenv ("XDG_CONFIG_HOME");
            std::atexit ([] { std::filesystem::remove_all (homePath); });
        }
        // Kept for the whole process: JUCE's shutdown would race the fuzzer's exit.
        static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
        (void) juceInit;
        // Installs the browser launcher before any target runs.
        setUpOnce();
    });
}
} // namespace morvel::fuzz
