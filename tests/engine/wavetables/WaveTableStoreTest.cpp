/*
 * Checks the wave-table store from start to end. WAV files written into a temporary folder are
 * loaded through getOrLoadWaveTable, then checked for frame count, channel choice and caching, and
 * for refusal when malformed. Further cases cover the frame-interpolation marker scan, finding a
 * moved file by its path ending, formula tables and their error reasons, the split between
 * preparing and installing a table, pruning of unused entries and the release of retired tables.
 * The last cases check which lock is held while a formula computes or an event is posted. Each
 * test builds its own Environment, so no store, pool or recorder state carries from one test to
 * the next.
 */
#include "../WaitUntil.h"
#include "WaveTableTestSupport.h"

#include "engine/wavetables/WaveTableFile.h"
#include "engine/wavetables/WaveTableOscillator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <thread>

using namespace wavetabletest;

namespace
{
// Uses the file's full path as the store key. frameInterpolation is passed by reference so the
// store can change it, and oscillator defaults to slot 0.
std::shared_ptr<WaveTable> load (Environment& env, const juce::File& file, bool& frameInterpolation, int oscillator = 0)
{
    return env.store.getOrLoadWaveTable (file.getFullPathName().toStdString(), oscillator, frameInterpolation);
}
} // namespace

//==============================================================================
struct LengthCase
{
    // Total samples written, as a ramp that repeats every 2048 samples; a table needs a whole
    // number of 2048-sample frames.
    int samples;
    int frames; // 0: refused
};

class WaveTableFileLength : public testing::TestWithParam<LengthCase>
{
};

// When a length is refused, expects no table and nothing stored. When accepted, expects the frame
// count and expects find by the full path to return the same object.
TEST_P (WaveTableFileLength, WholeFramesUpTo256AreTables)
{
    Environment env;
    const auto file = env.folder.file ("table.wav");
    writeWav (file, ramp (GetParam().samples));
    bool interpolation = true;
    const auto table = load (env, file, interpolation);
    if (GetParam().frames == 0)
    {
        EXPECT_EQ (table, nullptr);
        EXPECT_EQ (env.store.size(), 0u);
    }
    else
    {
        ASSERT_NE (table, nullptr);
        EXPECT_EQ (table->frames, GetParam().frames);
        EXPECT_EQ (env.store.find (file.getFullPathName().toStdString()), table);
    }
}

// More than 256 frames would not fit the band-limiting workers: such files are refused.
INSTANTIATE_TEST_SUITE_P (Lengths, WaveTableFileLength,
                          testing::Values (LengthCase { 2048, 1 }, LengthCase { 4096, 2 }, LengthCase { 256 * 2048, 256 },
                                           LengthCase { 4095, 0 }, LengthCase { 6000, 0 }, LengthCase { 0, 0 },
                                           LengthCase { 257 * 2048, 0 }));

// The second channel holds a constant 0.25 and the first a ramp scaled by 0.5, so the table must
// take channel 0 with its scale unchanged.
TEST (WaveTableStore, ReadsTheFirstChannelWithoutNormalising)
{
    Environment env;
    const auto file = env.folder.file ("stereo.wav");
    writeWav (file, ramp (4096, 0.5f), 2);
    bool interpolation = true;
    const auto table = load (env, file, interpolation);
    ASSERT_NE (table, nullptr);
    // Waits for the pool to go idle before level 0 is read, so the check sees the finished table.
    env.pool.waitUntilIdle (60000);
    // Steps of 97 samples cover both frames. At s = 97 the expected value is 0.5 * (97 / 2048 -
    // 0.5), about -0.2263; a reader that normalised would move it far past the 1e-6 tolerance.
    for (int f = 0; f < 2; ++f)
        for (int s = 0; s < 2048; s += 97)
            EXPECT_NEAR (table->getLevel (f, 0)[s], 0.5f * ((float) s / 2048.0f - 0.5f), 1.0e-6f);
}

// The file is deleted after the first load, so the second call can only be served from the store;
// an equal pointer and one entry show the file was read once.
TEST (WaveTableStore, AskingTwiceReadsTheFileOnce)
{
    Environment env;
    const auto file = env.folder.file ("once.wav");
    writeWav (file, ramp (4096));
    bool interpolation = true;
    const auto first = load (env, file, interpolation);
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (load (env, file, interpolation), first);
    EXPECT_EQ (env.store.size(), 1u);
}

//==============================================================================
struct MarkerCase
{
    // Shown instead of the case's bytes when a test fails.
    const char* label;
    int frames;
    std::string chunk; // "" for no marker
    // Value of the interpolation flag before loading.
    bool before;
    // Value the flag must have after loading.
    bool after;
};

// Cases are named by their label (the raw bytes would put addresses into the test's name).
void PrintTo (const MarkerCase& c, std::ostream* out)
{
    *out << c.label;
}

class FrameInterpolationMarker : public testing::TestWithParam<MarkerCase>
{
};

// Writes a raw 16-bit WAV with the case's chunk right after "fmt ", starts the flag at before, and
// expects after once the load succeeds.
TEST_P (FrameInterpolationMarker, DecidesCrossFading)
{
    const auto& c = GetParam();
    Environment env;
    const auto file = env.folder.file ("marked.wav");
    RawWav wav;
    wav.samples = ramp (c.frames * 2048);
    wav.extraChunk = c.chunk;
    writeRawWav (file, wav);
    bool interpolation = c.before;
    ASSERT_NE (load (env, file, interpolation), nullptr) << c.label;
    EXPECT_EQ (interpolation, c.after) << c.label;
}

// Seen case by case: one frame turns the flag off even with a marker, and 32 frames with no marker
// turn it on. A field of 00000000 turns it off, while 10000000, 40000000 or a 7-character field
// turn it on. Text shorter than 23 characters, and 8 frames with no marker, leave the flag as it
// was. The explicit lengths keep the zero bytes in the chunk, which a plain string constructor
// would cut off.
INSTANTIATE_TEST_SUITE_P (
    Markers, FrameInterpolationMarker,
    testing::Values (MarkerCase { "one frame is never cross-faded", 1, std::string ("<!>2048 10000000 wavetable (test)\0", 35), true, false },
                     MarkerCase { "32 frames without marker", 32, "", false, true },
                     MarkerCase { "field 00000000", 8, std::string ("<!>2048 00000000 wavetable (test)\0", 35), true, false },
                     MarkerCase { "field 10000000", 8, std::string ("<!>2048 10000000 wavetable (test)\0", 35), false, true },
                     MarkerCase { "field 40000000", 8, std::string ("<!>2048 40000000 wavetable (test)\0", 35), false, true },
                     MarkerCase { "7-character field", 8, std::string ("<!>2048 1000000 wavetable (test)\0", 34), false, true },
                     MarkerCase { "text shorter than 23", 8, std::string ("<!>2048 10000000\0", 17), false, false },
                     MarkerCase { "no marker keeps the value", 8, "", false, false }));

// Counts what is read, so a test can see how far the marker scan goes.
class CountingStream : public juce::InputStream
{
public:
    // Owns its bytes. bytesRead counts every byte handed out by read, so bytes read again after a
    // seek count again.
    explicit CountingStream (std::vector<char> bytes) : data (std::move (bytes)) {}
    juce::int64 getTotalLength() override { return (juce::int64) data.size(); }
    bool isExhausted() override { return position >= data.size(); }
    juce::int64 getPosition() override { return (juce::int64) position; }
    bool setPosition (juce::int64 p) override
    {
        // Positions past the end are clamped to the end, so a later read returns 0 instead of
        // reading out of range; the call always reports success.
        position = std::min ((size_t) p, data.size());
        return true;
    }
    int read (void* dest, int n) override
    {
        // Hands out at most what remains after the position, so a request past the end returns
        // fewer bytes.
        const auto count = std::min ((size_t) n, data.size() - position);
        std::memcpy (dest, data.data() + position, count);
        position += count;
        bytesRead += count;
        return (int) count;
    }
    size_t bytesRead = 0;

private:
    std::vector<char> data;
    size_t position = 0;
};

// The marker scan must stop within a bounded read, however long the text after the marker runs.
TEST (WaveTableStore, MarkerTextIsReadOnlyAsFarAsNeededAndNeverPastTheEnd)
{
    // A marker text with no zero byte anywhere: in a 4 MB file and in a file that ends 60
    // bytes after the marker.
    for (const size_t size : { (size_t) 4 << 20, (size_t) 200 })
    {
        // Every other byte is 'A', so no zero byte ends the marker text; the marker starts at
        // offset 130 and its field is followed by 'A's to the end.
        std::vector<char> bytes (size, 'A');
        std::memcpy (bytes.data() + 130, "<!>2048 30000000 ", 17);
        CountingStream stream (std::move (bytes));
        bool interpolation = false;
        wavetablefile::applyFrameInterpolationMarker (stream, interpolation);
        EXPECT_TRUE (interpolation) << size;
        // At most 1024 bytes may be read for either size. The 4 MB text is not read whole, and the
        // read of the 200-byte file stops at its end.
        EXPECT_LE (stream.bytesRead, 1024u) << size;
    }
}

//==============================================================================
TEST (WaveTableStore, MissingPathFindsTheCopyWithTheLongestMatchingEnding)
{
    Environment env;
    const auto a = env.folder.file ("A/pads/warm.wav");
    const auto b = env.folder.file ("B/bass/warm.wav");
    writeWav (a, ramp (2048));
    writeWav (b, ramp (2048));
    // The folders are searched in this order, and the order decides ties.
    const std::vector<std::string> folders { env.folder.folder.getChildFile ("A").getFullPathName().toStdString(),
                                             env.folder.folder.getChildFile ("B").getFullPathName().toStdString() };
    env.store.setFolders (folders);

    // Both copies are named warm.wav. The ending bass/warm.wav matches two path parts in B and one
    // in A, so B's copy is chosen.
    EXPECT_EQ (env.store.locateWaveTableFile ("/elsewhere/bass/warm.wav"), b.getFullPathName());
    EXPECT_EQ (env.store.locateWaveTableFile ("/elsewhere/pads/warm.wav"), a.getFullPathName());
    // A path stored on Windows: compared by file name and ending, either separator.
    EXPECT_EQ (env.store.locateWaveTableFile ("C:\\Users\\me\\Tables\\bass\\warm.wav"), b.getFullPathName());
    // Equal endings: the first folder's copy.
    EXPECT_EQ (env.store.locateWaveTableFile ("/x/warm.wav"), a.getFullPathName());
    // A name found in no folder gives an empty string.
    EXPECT_EQ (env.store.locateWaveTableFile ("/x/cold.wav"), juce::String());

    bool interpolation = true;
    // Loading by a missing Windows path goes through the same search and succeeds from B's copy.
    const auto table = env.store.getOrLoadWaveTable ("C:\\Tables\\bass\\warm.wav", 0, interpolation);
    ASSERT_NE (table, nullptr);
    // The key is the requested text.
    EXPECT_EQ (env.store.getNames(), std::vector<std::string> { "C:\\Tables\\bass\\warm.wav" });
}

TEST (WaveTableStore, FixedFoldersLieUnderTheHomeFolder)
{
    // Returns pairs of path and display name; rfind (home, 0) == 0 checks that each path begins
    // with the home folder's path.
    const auto folders = morvel::fixedWaveTableFolders();
    ASSERT_EQ (folders.size(), 2u);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString();
    for (const auto& [path, displayName] : folders)
    {
        EXPECT_EQ (path.rfind (home, 0), 0u) << path;
        EXPECT_FALSE (displayName.empty());
    }
}

//==============================================================================
TEST (WaveTableStore, ConstantAndRampFormulasGiveTheirExactValues)
{
    // A formula gives 256 frames of 2048 samples in one flat array, indexed f * 2048 + s.
    const auto ones = computeExpressionFrames ("1");
    const auto w = computeExpressionFrames ("w");
    ASSERT_NE (ones, nullptr);
    ASSERT_NE (w, nullptr);
    for (int f : { 0, 100, 255 })
        for (int s = 0; s < 2048; ++s)
        {
            ASSERT_EQ (ones[(size_t) (f * 2048 + s)], 1.0f);
            // w depends only on the sample: s = 0 gives 1/6144 and s = 2047 gives 6142/6144, so w
            // reaches neither 0 nor 1, and every frame gets the same values.
            ASSERT_NEAR (w[(size_t) (f * 2048 + s)], (3.0f * (float) s + 1.0f) / 6144.0f, 1.0e-6f) << s;
        }
}

TEST (WaveTableStore, NanFormulaGivesAFiniteSilentTable)
{
    // The square root of -1 is NaN at every sample, and each one must come out as 0.
    const auto frames = computeExpressionFrames ("sqrt(0-1)");
    ASSERT_NE (frames, nullptr);
    for (size_t i = 0; i < (size_t) 256 * 2048; ++i)
        ASSERT_EQ (frames[i], 0.0f) << i;
    // Beyond one unit the value is limited, infinities included.
    const auto huge = computeExpressionFrames ("10^400-w");
    ASSERT_NE (huge, nullptr);
    // 10^400 is beyond the double range, so the value is infinite before w is subtracted, and the
    // sample is limited to 1.
    EXPECT_EQ (huge[5], 1.0f);
}

TEST (WaveTableStore, FailingFormulaStoresNothing)
{
    Environment env;
    for (const char* formula : { "1+", "sin(", "q*2" })
    {
        bool interpolation = false;
        EXPECT_EQ (env.store.buildExpressionWaveTable (formula, 0, interpolation), nullptr) << formula;
        // The flag is set to true even when the formula fails to compile.
        EXPECT_TRUE (interpolation) << formula;
    }
    EXPECT_EQ (env.store.size(), 0u);
}

// prepareWaveTable builds a table without storing it. installPreparedWaveTable stores it, copies
// its frame-interpolation value to the caller and starts the given pool slot.
TEST (WaveTableStore, APreparedTableIsStoredOnlyWhenInstalled)
{
    Environment env;
    const auto file = env.folder.file ("two.wav");
    writeWav (file, ramp (2 * 2048));
    // Runs once for a file path and once for a name with the expression_ prefix, so both sources
    // go through the same prepare and install steps.
    for (const auto& name : { file.getFullPathName().toStdString(), std::string ("expression_sin(2*pi*w)") })
    {
        const auto prepared = env.store.prepareWaveTable (name, false);
        ASSERT_NE (prepared.table, nullptr) << name;
        EXPECT_FALSE (prepared.stored);
        EXPECT_EQ (env.store.find (name), nullptr);

        bool interpolation = true;
        EXPECT_EQ (env.store.installPreparedWaveTable (prepared, 1, interpolation), prepared.table);
        EXPECT_EQ (env.store.find (name), prepared.table);
        EXPECT_EQ (interpolation, *prepared.frameInterpolation);
        EXPECT_TRUE (env.pool.isSlotRunning (1));

        // Prepared again, the stored table is taken as it is.
        const auto again = env.store.prepareWaveTable (name, false);
        EXPECT_TRUE (again.stored);
        EXPECT_EQ (again.table, prepared.table);
    }

    // Of two preparations of one name the first installed wins, and the second changes nothing.
    const std::string name = "expression_tri(w)";
    const auto first = env.store.prepareWaveTable (name, false);
    const auto second = env.store.prepareWaveTable (name, false);
    bool interpolation = false;
    env.store.installPreparedWaveTable (first, 0, interpolation);
    interpolation = false;
    // The second install returns the table already stored and leaves the flag untouched, so the
    // later preparation is discarded.
    EXPECT_EQ (env.store.installPreparedWaveTable (second, 0, interpolation), first.table);
    EXPECT_FALSE (interpolation);
}

// Formulas past the complexity or length limit, or with a syntax error, prepare to a null table
// with the reason as the error text, and installing them stores nothing.
TEST (WaveTableStore, AFormulaBeyondTheCapsIsPreparedAsItsReason)
{
    Environment env;
    // A thousand x terms joined by plus signs, which the store rejects as too complex.
    std::string sum = "x";
    for (int i = 1; i < 1000; ++i)
        sum += "+x";
    const std::pair<std::string, std::string> cases[] = { { sum, "formula too complex" },
                                                          { std::string (5000, ' ') + "x", "formula too long" },
                                                          { "q*2", "syntax error q*2" } };
    for (const auto& [formula, reason] : cases)
    {
        const auto prepared = env.store.prepareWaveTable ("expression_" + formula, false);
        EXPECT_EQ (prepared.table, nullptr);
        EXPECT_EQ (prepared.error, reason);
        bool interpolation = false;
        EXPECT_EQ (env.store.installPreparedWaveTable (prepared, 0, interpolation), nullptr);
        EXPECT_TRUE (interpolation) << "a formula sets it, whether or not it gives a table";
    }
    EXPECT_EQ (env.store.size(), 0u);
}

// The second call returns the stored table instead of computing it again, and the first call
// starts pool slot 0.
TEST (WaveTableStore, DefaultFormulaTableIsStoredOnce)
{
    Environment env;
    const auto table = env.store.loadDefaultFormulaTable();
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->frames, 256);
    EXPECT_EQ (env.store.loadDefaultFormulaTable(), table);
    EXPECT_TRUE (env.pool.isSlotRunning (0));
    // The formula's frames are neither silent nor beyond one unit.
    float peak = 0.0f;
    // The first, middle and last frames are enough to find the peak.
    for (int f : { 0, 128, 255 })
        for (int s = 0; s < 2048; ++s)
            peak = std::max (peak, std::abs (table->getLevel (f, 0)[s]));
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (peak, 1.0f);
}

//==============================================================================
TEST (WaveTableStore, PrunesTheOldestUnusedTableBeyondFifteenEntries)
{
    Environment env;
    // Insertion order is the age that pruning goes by; each entry gets a one-frame table.
    auto add = [&env] (const std::string& name) {
        auto t = std::make_shared<WaveTable> (1);
        env.store.insert (name, t);
        return t;
    };
    add ("spline_to_wave_osc_0"); // oldest, but never pruned
    add ("/in/use.wav");          // next oldest, but the first voice plays it
    auto oldestFree = add ("/free/0.wav");
    for (int i = 1; i < 12; ++i)
        add ("/free/" + std::to_string (i) + ".wav");
    add ("expression_1");
    ASSERT_EQ (env.store.size(), 15u);

    // Fifteen entries are within the limit, so nothing goes even when the names in use are passed
    // directly.
    env.store.prune ({ "/in/use.wav" });
    EXPECT_EQ (env.store.size(), 15u);

    add ("expression_2");
    // The source fills the slots with /in/use.wav and two empty names, and returns true so that
    // pruning goes ahead.
    env.store.setNamesInUseSource ([] (std::vector<std::string>& names) {
        names = { "/in/use.wav", "", "" };
        return true;
    });
    std::weak_ptr<WaveTable> pruned = oldestFree;
    // The spline entry and the name in use are skipped, so the oldest free entry, /free/0.wav, is
    // removed and the size returns to 15.
    env.store.pruneWaveTableStore();
    EXPECT_EQ (env.store.size(), 15u);
    EXPECT_EQ (env.store.find ("/free/0.wav"), nullptr);
    EXPECT_NE (env.store.find ("spline_to_wave_osc_0"), nullptr);
    EXPECT_NE (env.store.find ("/in/use.wav"), nullptr);

    // A removed table lives while someone holds it, and is freed once nobody does.
    env.store.releaseRetiredTables();
    EXPECT_FALSE (pruned.expired());
    oldestFree.reset();
    env.store.releaseRetiredTables();
    EXPECT_TRUE (pruned.expired());
}

// Pruning needs a names-in-use source that succeeds. With no source set, and with one that returns
// false, all 17 entries stay.
TEST (WaveTableStore, NothingIsPrunedWithoutAFirstVoice)
{
    Environment env;
    for (int i = 0; i < 17; ++i)
        env.store.insert ("/t/" + std::to_string (i), std::make_shared<WaveTable> (1));
    env.store.pruneWaveTableStore();
    env.store.setNamesInUseSource ([] (std::vector<std::string>&) { return false; });
    env.store.pruneWaveTableStore();
    EXPECT_EQ (env.store.size(), 17u);
}

//==============================================================================
// Files that must give the status message and no table, and never hang or crash the loader:
// lengths that are no whole number of frames or more than 256 frames, lying headers, garbage,
// and paths that are no regular file.
TEST (WaveTableStore, HostileFilesAreRefusedWithTheStatusMessage)
{
    Environment env;
    // Gives the oscillator a current table without computing the default formula.
    env.addDefaultStandIn();
    WaveTableOscillator oscillator (nullptr, &env.handler, 110, 1, nullptr, &env.store);
    // Every refused file must leave this table current, and the status message names this
    // oscillator as osc 2.
    const auto before = oscillator.getCurrentTable();

    std::vector<juce::File> files;
    for (const int length : { 4095, 6000, 257 * 2048 })
    {
        files.push_back (env.folder.file ("length" + juce::String (length) + ".wav"));
        writeWav (files.back(), ramp (length));
    }
    {
        // The header promises 256 frames, the file holds a few samples.
        RawWav wav;
        wav.samples = ramp (256 * 2048);
        // Writes only 1000 of the data bytes the header declares.
        wav.keepDataBytes = 1000;
        files.push_back (env.folder.file ("truncated.wav"));
        writeRawWav (files.back(), wav);
    }
    {
        // A data size of nearly 2 GB in a small file.
        RawWav wav;
        wav.samples = ramp (2048);
        // Declares 0x7ff00000 data bytes while only 4096 follow.
        wav.declaredDataBytes = 0x7ff00000;
        files.push_back (env.folder.file ("huge.wav"));
        writeRawWav (files.back(), wav);
    }
    {
        // 4,000 channels: more bytes per sample frame than the reader's buffer takes.
        RawWav wav;
        wav.samples = ramp (2048);
        wav.channels = 4000;
        files.push_back (env.folder.file ("channels.wav"));
        writeRawWav (files.back(), wav);
    }
    {
        files.push_back (env.folder.file ("garbage.wav"));
        // A fixed seed makes the 70000 random bytes the same on every run.
        juce::Random random (7);
        juce::MemoryBlock bytes (70000);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        files.back().replaceWithData (bytes.getData(), bytes.getSize());
    }
    files.push_back (env.folder.file ("folder.wav"));
    files.back().createDirectory();
    files.push_back (env.folder.file ("fifo.wav"));
    // A named pipe with no writer, on which a blocking open or read would hang the loader.
    ASSERT_EQ (mkfifo (files.back().getFullPathName().toRawUTF8(), 0600), 0);
    // A device that yields zero bytes without end.
    files.push_back (juce::File ("/dev/zero"));

    for (const auto& file : files)
    {
        env.recorder.clear();
        oscillator.setWaveTable (file.getFullPathName().toStdString());
        EXPECT_EQ (oscillator.getCurrentTable(), before) << file.getFullPathName();
        EXPECT_EQ (env.recorder.getMessages(), std::vector<std::string> { "failed to load wavetable for osc 2" }) << file.getFullPathName();
        EXPECT_EQ (env.recorder.count (EventIds::waveTableChanged), 0) << file.getFullPathName();
    }
    EXPECT_EQ (env.store.size(), 1u);
    // The recorder's probe found the store lock free during every posted event.
    EXPECT_FALSE (env.recorder.postedUnderStoreLock);
}

//==============================================================================
TEST (WaveTableStore, ComputingAFormulaLeavesTheStoreLockFree)
{
    Environment env;
    std::atomic<bool> done { false };
    // Builds a formula on a second thread while this thread keeps trying the store lock.
    std::thread builder ([&] {
        bool interpolation = true;
        env.store.buildExpressionWaveTable ("sin(w*pi*2*(1+z*8))*cos(w*pi*6)+0.1*tri(w*5)", 0, interpolation);
        done = true;
    });
    int freeWhileComputing = 0;
    while (! done)
    {
        if (morvel::waveTableStoreLock().tryEnter())
        {
            morvel::waveTableStoreLock().exit();
            // A free lock counts only if the build was still running after the lock was released,
            // so a success after it finished does not count.
            if (! done)
                ++freeWhileComputing;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    builder.join();
    EXPECT_GT (freeWhileComputing, 0);
    // The finished table is stored once the build ends.
    EXPECT_EQ (env.store.size(), 1u);
}

TEST (WaveTableStore, AudioThreadRequestsAreLoadedElsewhere)
{
    Environment env;
    const auto file = env.folder.file ("requested.wav");
    writeWav (file, ramp (4096));
    const auto name = file.getFullPathName().toStdString();

    env.store.loadDefaultFormulaTable(); // a non-audio call starts the loader
    std::shared_ptr<WaveTable> table;
    // Before any request, tryFind succeeds in looking but finds no table.
    ASSERT_TRUE (env.store.tryFind (name, table));
    EXPECT_EQ (table, nullptr);
    // Queues loads for slots 1 and 2; the failure of the missing file is reported as osc 3.
    env.store.requestWaveTable (name, 1);
    env.store.requestWaveTable ("/no/such/file.wav", 2);

    // Waits until the file is stored and a status message has come from the failed request.
    testwait::waitUntil ([&] { return env.store.find (name) != nullptr && ! env.recorder.getMessages().empty(); });
    ASSERT_TRUE (env.store.tryFind (name, table));
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->frames, 2);
    EXPECT_EQ (env.recorder.getMessages(), std::vector<std::string> { "failed to load wavetable for osc 3" });
    EXPECT_FALSE (env.recorder.postedUnderStoreLock);
}
