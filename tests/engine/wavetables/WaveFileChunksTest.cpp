// WAV and AIFF files built byte by byte: hostile chunk lists are refused or loaded without the
// framework's readers seeing the bad chunk, and the irregular files common in the wild still load
// exactly as before.
#include "WaveTableTestSupport.h"

#include "engine/wavetables/AudioFileSanitiser.h"
#include "engine/wavetables/WaveTableFile.h"
#include "engine/wavetables/WaveTableOscillator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace wavetabletest;

namespace
{
// Little-endian byte strings; le16 keeps the low 16 bits of v, so le16 (0x1234) gives the bytes
// 0x34 then 0x12.
std::string le16 (uint32_t v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
std::string le32 (uint32_t v) { return le16 (v & 0xffff) + le16 (v >> 16); }
std::string le64 (uint64_t v) { return le32 ((uint32_t) v) + le32 ((uint32_t) (v >> 32)); }
// Big-endian versions for the AIFF containers.
std::string be16 (uint32_t v) { return { (char) ((v >> 8) & 0xff), (char) (v & 0xff) }; }
std::string be32 (uint32_t v) { return be16 (v >> 16) + be16 (v & 0xffff); }
std::string zeros (size_t n) { return std::string (n, '\0'); }

// Sentinel default for the size arguments: when declared equals it, the real length is written, so
// a test cannot declare exactly this value itself.
constexpr uint32_t actualSize = 0xffffffffu - 1; // placeholder: use the real size

// A chunk with an even-padded body; `declared` overrides the size field.
std::string chunk (const char* id, const std::string& body, uint32_t declared = actualSize, bool bigEndian = false)
{
    // Overriding declared lets a chunk lie about its length while its bytes stay the same.
    const auto size = declared == actualSize ? (uint32_t) body.size() : declared;
    // The pad byte follows an odd body whatever size is declared; for example, a 5-byte body takes
    // 4 + 4 + 5 + 1 = 14 bytes.
    return std::string (id, 4) + (bigEndian ? be32 (size) : le32 (size)) + body + ((body.size() & 1) ? zeros (1) : "");
}

std::string riff (const std::string& chunks, uint32_t declared = actualSize)
{
    // The RIFF size counts the WAVE id plus the chunks; declared lets tests make it zero, short or
    // huge.
    return "RIFF" + le32 (declared == actualSize ? (uint32_t) (4 + chunks.size()) : declared) + "WAVE" + chunks;
}

std::string form (const char* type, const std::string& chunks)
{
    // FORM sizes are big-endian and also count the 4-byte form type, AIFF or AIFC.
    return "FORM" + be32 ((uint32_t) (4 + chunks.size())) + std::string (type, 4) + chunks;
}

// AIFF chunks differ only in their big-endian size field; the padding rule is the same.
std::string aiffChunk (const char* id, const std::string& body) { return chunk (id, body, actualSize, true); }

// Sample i of channel c of a 16-bit test signal.
int16_t sampleValue (int i, int c) { return (int16_t) ((i * 29 - 29000) * (c == 0 ? 1 : -1)); }

// frames × 2,048 sample frames with the channels interleaved, two bytes each; one mono frame gives
// 4,096 bytes.
std::string pcm16Le (int frames, int channels)
{
    std::string s;
    for (int i = 0; i < frames * 2048; ++i)
        for (int c = 0; c < channels; ++c)
            s += le16 ((uint16_t) sampleValue (i, c));
    return s;
}

// The same samples in big-endian order, for SSND bodies.
std::string pcm16Be (int frames, int channels)
{
    std::string s;
    for (int i = 0; i < frames * 2048; ++i)
        for (int c = 0; c < channels; ++c)
            s += be16 ((uint16_t) sampleValue (i, c));
    return s;
}

std::string fmtBody (uint32_t tag, int channels, int bits)
{
    // Block align; for example, 2 channels of 16 bits give 4 bytes, and integer division turns a
    // 12-bit mono block into 1 byte.
    const auto frameBytes = (uint32_t) (channels * bits / 8);
    // The 16-byte PCM fmt body: tag, channels, rate 44,100, byte rate, block align and bits per
    // sample.
    return le16 (tag) + le16 ((uint32_t) channels) + le32 (44100) + le32 (44100 * frameBytes) + le16 (frameBytes) + le16 ((uint32_t) bits);
}

std::string fmt16 (int channels = 1) { return chunk ("fmt ", fmtBody (1, channels, 16)); }
// With the defaults these give one mono 16-bit frame of 2,048 samples.
std::string data16 (int frames = 1, int channels = 1) { return chunk ("data", pcm16Le (frames, channels)); }

// WAVE_FORMAT_EXTENSIBLE with the given channel mask and sub-format GUID.
std::string extensibleFmt (int channels, uint32_t mask, const std::string& guid)
{
    // The extension adds cbSize 22, 16 valid bits, the channel mask and the 16-byte GUID, making a
    // 40-byte fmt body.
    return chunk ("fmt ", fmtBody (0xfffe, channels, 16) + le16 (22) + le16 (16) + le32 (mask) + guid);
}

// The sub-format given to extensible files that must load as plain PCM; the unknown-subformat case
// uses sixteen 0x07 bytes instead.
const std::string pcmGuid ("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);

// 44,100 Hz as an 80-bit extended float.
const std::string rate44100 ("\x40\x0e\xac\x44\x00\x00\x00\x00\x00\x00", 10);

std::string comm (int channels, int frames, int bits = 16, const std::string& compression = {})
{
    // COMM holds channels, sample frames (frames × 2,048), bits and rate; compression is appended
    // only for AIFC.
    return aiffChunk ("COMM", be16 ((uint32_t) channels) + be32 ((uint32_t) (frames * 2048)) + be16 ((uint32_t) bits) + rate44100 + compression);
}

std::string ssnd (const std::string& samples, uint32_t offset = 0)
{
    // SSND holds the offset, a block size of 0 and then offset zero bytes, so a nonzero offset
    // moves where the samples start.
    return aiffChunk ("SSND", be32 (offset) + be32 (0) + zeros (offset) + samples);
}

std::string rf64 (const std::string& fmtChunk, const std::string& samples)
{
    // 4 for WAVE, 36 for the whole ds64 chunk (8 header bytes plus a 28-byte body), the fmt chunk,
    // then the data header and the samples.
    const auto riffSize = (uint64_t) (4 + 36 + fmtChunk.size() + 8 + samples.size());
    // The 32-bit RIFF and data sizes are 0xffffffff, so the real sizes live only in ds64: RIFF
    // size, data size, sample count (bytes / 2 for 16-bit mono) and an empty table count.
    return "RF64" + le32 (0xffffffff) + "WAVE" + "ds64" + le32 (28) + le64 (riffSize) + le64 (samples.size()) + le64 (samples.size() / 2)
           + le32 (0) + fmtChunk + "data" + le32 (0xffffffff) + samples;
}

// The first channel as the framework reads a file that holds nothing but format and samples.
std::vector<float> frameworkRead (const std::string& bytes)
{
    // Only the framework's own readers are used here, so the expected samples reflect its own
    // float conversion.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), false)));
    // An unreadable file gives an empty vector, which the callers' 2,048-sample assertions then
    // reject.
    if (reader == nullptr)
        return {};
    std::vector<float> samples ((size_t) reader->lengthInSamples);
    float* channels[] = { samples.data() };
    // Only one destination channel is passed, so only the first channel is read.
    reader->read (channels, 1, 0, (int) samples.size());
    return samples;
}

wavetablefile::Frames load (const std::string& bytes, bool& loaded)
{
    wavetablefile::Frames frames;
    bool interpolation = true;
    // The caller learns success through loaded, and the frames are returned either way.
    loaded = wavetablefile::readWaveTableData (bytes.data(), bytes.size(), frames, interpolation);
    return frames;
}

// The chunk ids of the file the framework's reader gets; empty when the file is refused.
std::vector<std::string> chunksHandedOn (const std::string& bytes)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    // The rebuilt minimal file is what the framework's reader is given; its chunk list is walked
    // below.
    const auto minimal = audiofilesanitiser::rebuildMinimalFile (in, { 32, 256 * 2048 });
    const auto* p = static_cast<const unsigned char*> (minimal.bytes.getData());
    const bool bigEndian = minimal.container == audiofilesanitiser::Container::aiff;
    std::vector<std::string> ids;
    // The walk starts after the 12-byte container header (id, size, form type); each step skips
    // the 8-byte header, the body and a pad byte for an odd size, so size 5 advances 14 bytes. A
    // refused file has no bytes and yields no ids.
    for (size_t at = 12; at + 8 <= minimal.bytes.getSize();)
    {
        ids.emplace_back ((const char*) p + at, 4);
        // AIFF containers store their chunk sizes big-endian.
        const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (p + at + 4) : juce::ByteOrder::littleEndianInt (p + at + 4);
        at += 8 + size + (size & 1);
    }
    return ids;
}

struct FileCase
{
    const char* name;  // also the file name of its regression input
    std::string bytes;
    // An empty clean string marks a file that must be refused.
    std::string clean; // what it must read as: the same samples with only format and data; "" for refused
};

// gtest prints each case by its name.
void PrintTo (const FileCase& c, std::ostream* os) { *os << c.name; }

// Writes the hostile files as regression inputs when asked (MORVEL_WAVEFILE_REGRESSION_DIR).
void keepAsRegressionInput (const FileCase& c)
{
    // Nothing is written unless the environment variable names a folder.
    if (const char* folder = std::getenv ("MORVEL_WAVEFILE_REGRESSION_DIR"))
        juce::File (folder).getChildFile (c.name).replaceWithData (c.bytes.data(), c.bytes.size());
}

std::vector<FileCase> hostileFiles()
{
    const auto fmt = fmt16();
    const auto data = data16();
    const auto cleanWav = riff (fmt + data);
    const auto cleanAiff = form ("AIFF", comm (1, 1) + ssnd (pcm16Be (1, 1)));
    // Far more than any of these files holds, so any chunk declaring it runs past the end.
    const auto huge = 0xfffffff0u;
    // Each case gives its name, its bytes and either the clean file it must read as or "" for
    // refusal.
    return {
        // An iXML text cut inside a UTF-8 sequence, alone (24 bytes) and before real audio.
        { "ixml-cut-utf8.wav", riff (chunk ("iXML", "<a>\xe2")), "" },
        { "ixml-cut-utf8-with-audio.wav", riff (fmt + chunk ("iXML", "<BWFXML>\xe2\x82") + data), cleanWav },
        // Metadata chunks that declare about 4 GB in a file of about 110 bytes.
        { "bext-4gb.wav", riff (fmt + chunk ("bext", std::string (60, 'b'), huge)), "" },
        { "smpl-4gb.wav", riff (fmt + chunk ("smpl", std::string (60, 's'), huge)), "" },
        { "cue-4gb.wav", riff (fmt + chunk ("cue ", std::string (60, 'c'), huge)), "" },
        { "list-past-end-after-data.wav", riff (fmt + data + chunk ("LIST", "INFO", 4000)), "" },
        { "data-past-end.wav", riff (fmt + chunk ("data", pcm16Le (1, 1).substr (0, 3000), 4096)), "" },
        // 65,535 comments in a 22-byte AIFF, alone and beside real audio.
        { "comt-65535.aiff", form ("AIFF", aiffChunk ("COMT", "\xff\xff")), "" },
        { "comt-65535-with-audio.aiff", form ("AIFF", comm (1, 1) + aiffChunk ("COMT", "\xff\xff") + ssnd (pcm16Be (1, 1))), cleanAiff },
        { "mark-65535-with-audio.aiff", form ("AIFF", comm (1, 1) + aiffChunk ("MARK", "\xff\xff") + ssnd (pcm16Be (1, 1))), cleanAiff },
        // A channel mask whose top bit is set, and one naming more channels than there are.
        { "extensible-bad-mask.wav", riff (extensibleFmt (2, 0x80000000u, pcmGuid) + data16 (1, 2)), riff (fmt16 (2) + data16 (1, 2)) },
        { "extensible-mask-too-wide.wav", riff (extensibleFmt (2, 0xffffffffu, pcmGuid) + data16 (1, 2)), riff (fmt16 (2) + data16 (1, 2)) },
        { "extensible-unknown-subformat.wav", riff (extensibleFmt (1, 4, std::string (16, '\x07')) + data), "" },
        { "extensible-short.wav", riff (chunk ("fmt ", fmtBody (0xfffe, 1, 16) + le16 (0)) + data), "" },
        { "fmt-short.wav", riff (chunk ("fmt ", fmtBody (1, 1, 16).substr (0, 14)) + data), "" },
        { "fmt-bits-over-64.wav", riff (chunk ("fmt ", le16 (1) + le16 (1) + le32 (0xffffffff) + le32 (0x80000000) + le16 (2) + le16 (65)) + data), "" },
        { "fmt-12-bit.wav", riff (chunk ("fmt ", fmtBody (1, 1, 12)) + data), "" },
        { "fmt-4000-channels.wav", riff (fmt16 (4000) + data), "" },
        { "fmt-0-channels.wav", riff (fmt16 (0) + data), "" },
        { "no-data.wav", riff (fmt), "" },
        { "no-fmt.wav", riff (data), "" },
        { "rf64-without-ds64.wav", "RF64" + le32 (0xffffffff) + "WAVE" + fmt + data, "" },
        { "rf64-data-past-end.wav", rf64 (fmt, pcm16Le (1, 1)).substr (0, 3000), "" },
        { "riff-not-wave.wav", "RIFF" + le32 (4) + "AVI ", "" },
        { "riff-cut-header.wav", "RIFF" + le32 (4), "" },
        { "aiff-ssnd-offset-past-chunk.aiff", form ("AIFF", comm (1, 1) + aiffChunk ("SSND", be32 (0x7fffffff) + be32 (0) + pcm16Be (1, 1))), "" },
        { "aiff-comm-more-frames.aiff", form ("AIFF", comm (1, 2) + ssnd (pcm16Be (1, 1))), "" },
        { "aifc-unknown-compression.aiff", form ("AIFC", comm (1, 1, 16, "ima4" + zeros (2)) + ssnd (pcm16Be (1, 1))), "" },
        { "aifc-cut-compression.aiff", form ("AIFC", comm (1, 1, 16, "NO") + ssnd (pcm16Be (1, 1))), "" },
        { "aiff-past-end.aiff", form ("AIFF", comm (1, 1) + aiffChunk ("ANNO", "x") + "SSND" + be32 (0x10000) + zeros (8)), "" },
    };
}

// Irregular files that are common in the wild and must keep loading.
std::vector<FileCase> filesFromTheWild()
{
    // Each file must read as its clean form, with the same samples but only the format and data
    // chunks.
    const auto fmt = fmt16();
    const auto data = data16();
    const auto cleanWav = riff (fmt + data);
    const auto body = fmt + data;
    const auto cleanAiff = form ("AIFF", comm (1, 1) + ssnd (pcm16Be (1, 1)));
    // sowt carries little-endian samples inside AIFC; these are the same values as pcm16Be, so the
    // file must read as cleanAiff.
    const auto sowt = [] {
        std::string s;
        for (int i = 0; i < 2048; ++i)
            s += le16 ((uint16_t) sampleValue (i, 0));
        return s;
    }();
    // The cases cover trailing junk, wrong RIFF sizes, odd-sized chunks with and without pads,
    // metadata chunks, extensible PCM, RF64 and the AIFC variants.
    return {
        { "trailing-bytes", cleanWav + "junk!!!", cleanWav },
        { "trailing-chunk-header-past-end", cleanWav + "LIST" + le32 (0xffff0000u) + "INFOxxxx", cleanWav },
        { "riff-size-zero", riff (body, 0), cleanWav },
        { "riff-size-short", riff (body, (uint32_t) body.size() - 100), cleanWav },
        { "riff-size-huge", riff (body, 0xffffffffu), cleanWav },
        { "riff-size-huge-trailing-fragment", riff (body, 0xffffffffu) + "abc", cleanWav },
        { "odd-chunk-padded", riff (fmt + chunk ("LIST", "INFOx") + data), cleanWav },
        { "odd-last-chunk-without-pad", riff (fmt + data + "note" + le32 (3) + "abc"), cleanWav },
        { "metadata-chunks", riff (fmt + chunk ("bext", std::string (602, 'b')) + chunk ("smpl", zeros (60)) + data + chunk ("cue ", le32 (0))), cleanWav },
        { "fmt-with-cb-size", riff (chunk ("fmt ", fmtBody (1, 1, 16) + le16 (0)) + data), cleanWav },
        { "extensible-pcm", riff (extensibleFmt (1, 4, pcmGuid) + data), cleanWav },
        { "rf64", rf64 (fmt, pcm16Le (1, 1)), cleanWav },
        { "aiff-odd-chunk-first", form ("AIFF", aiffChunk ("NAME", "odd") + comm (1, 1) + ssnd (pcm16Be (1, 1))), cleanAiff },
        { "aiff-ssnd-offset", form ("AIFF", comm (1, 1) + ssnd (pcm16Be (1, 1), 6)), cleanAiff },
        { "aifc-none", form ("AIFC", aiffChunk ("FVER", be32 (0xa2805140)) + comm (1, 1, 16, "NONE" + std::string ("\x0enot compressed\0", 16)) + ssnd (pcm16Be (1, 1))), cleanAiff },
        { "aifc-sowt", form ("AIFC", comm (1, 1, 16, "sowt" + zeros (2)) + ssnd (sowt)), cleanAiff },
    };
}

class HostileWaveFile : public testing::TestWithParam<FileCase>
{
};

TEST_P (HostileWaveFile, IsRefusedOrLoadedWithoutItsBadChunk)
{
    const auto& c = GetParam();
    // The regression input is written before anything is checked, so a failing case still leaves
    // its file.
    keepAsRegressionInput (c);
    bool loaded = false;
    const auto frames = load (c.bytes, loaded);
    const auto handedOn = chunksHandedOn (c.bytes);
    // A refused file must fail to load, and the sanitiser must hand nothing on.
    if (c.clean.empty())
    {
        EXPECT_FALSE (loaded);
        EXPECT_TRUE (handedOn.empty());
        return;
    }
    ASSERT_TRUE (loaded);
    // Only the two essential chunks reach the framework, in order, for either container.
    EXPECT_TRUE ((handedOn == std::vector<std::string> { "fmt ", "data" }) || (handedOn == std::vector<std::string> { "COMM", "SSND" }));
    // The expected samples come from the framework reading the clean file, so equality means only
    // the bad chunks were dropped.
    const auto expected = frameworkRead (c.clean);
    ASSERT_EQ (expected.size(), 2048u);
    EXPECT_EQ (frames.frames, 1);
    // Floats are compared exactly, not within a tolerance.
    EXPECT_EQ (frames.samples, expected);
}

// Cases are named case0, case1 and so on, by index, because the file names hold '-' and '.', which
// gtest parameter names do not allow.
INSTANTIATE_TEST_SUITE_P (Files, HostileWaveFile, testing::ValuesIn (hostileFiles()),
                          [] (const auto& param) { return "case" + std::to_string (param.index); });

class WaveFileFromTheWild : public testing::TestWithParam<FileCase>
{
};

TEST_P (WaveFileFromTheWild, LoadsAsItsCleanForm)
{
    const auto& c = GetParam();
    bool loaded = false;
    const auto frames = load (c.bytes, loaded);
    ASSERT_TRUE (loaded);
    // The same comparison as for hostile files with clean forms, without the check on which chunks
    // were handed on.
    const auto expected = frameworkRead (c.clean);
    ASSERT_EQ (expected.size(), 2048u);
    EXPECT_EQ (frames.frames, 1);
    EXPECT_EQ (frames.samples, expected);
}

INSTANTIATE_TEST_SUITE_P (Files, WaveFileFromTheWild, testing::ValuesIn (filesFromTheWild()),
                          [] (const auto& param) { return "case" + std::to_string (param.index); });
} // namespace

TEST (WaveFileChunks, AFileOfCountlessChunksIsRefused)
{
    // An empty JUNK chunk is its 8-byte header alone.
    const auto emptyChunks = [] (int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += chunk ("JUNK", "");
        return s;
    };
    bool loaded = false;
    // 300 empty chunks before the audio still load.
    load (riff (emptyChunks (300) + fmt16() + data16()), loaded);
    EXPECT_TRUE (loaded);
    // 65,536 empty chunks (512 KiB of headers) are refused, so the chunk-count limit lies between
    // these two counts.
    load (riff (emptyChunks (1 << 16) + fmt16() + data16()), loaded);
    EXPECT_FALSE (loaded);
}

// Files the framework's writers make load sample for sample as its readers read them directly.
TEST (WaveFileChunks, WrittenFilesLoadBitIdentically)
{
    TempFolder folder;
    const auto samples = ramp (2 * 2048, 0.9f);
    struct Written
    {
        const char* name;
        std::unique_ptr<juce::AudioFormat> format;
        int bits;
    };
    // WAV at 16, 24 and 32 bits and AIFF at 16 and 24 bits, each written in stereo at 44,100 Hz.
    Written written[] = { { "t16.wav", std::make_unique<juce::WavAudioFormat>(), 16 },
                          { "t24.wav", std::make_unique<juce::WavAudioFormat>(), 24 },
                          { "t32.wav", std::make_unique<juce::WavAudioFormat>(), 32 },
                          { "t16.aiff", std::make_unique<juce::AiffAudioFormat>(), 16 },
                          { "t24.aiff", std::make_unique<juce::AiffAudioFormat>(), 24 } };
    for (const auto& w : written)
    {
        const auto file = folder.file (w.name);
        {
            std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (file));
            // On success the writer takes ownership of the stream, so the stream is released only
            // once the writer exists; if creation fails, the unique_ptr still deletes it when the
            // assertion returns.
            std::unique_ptr<juce::AudioFormatWriter> writer (w.format->createWriterFor (stream.get(), 44100.0, 2, w.bits, {}, 0));
            ASSERT_NE (writer, nullptr) << w.name;
            stream.release();
            juce::AudioBuffer<float> buffer (2, (int) samples.size());
            std::copy (samples.begin(), samples.end(), buffer.getWritePointer (0));
            // Channel 1 is silent; frameworkRead compares only channel 0.
            buffer.clear (1, 0, buffer.getNumSamples());
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        // The writer's scope has closed, so the file is complete before it is loaded.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto expected = frameworkRead (std::string ((const char*) bytes.getData(), bytes.getSize()));

        wavetablefile::Frames frames;
        bool interpolation = true;
        // This time the loader reads from the path instead of from memory.
        ASSERT_TRUE (wavetablefile::readWaveTableFile (file.getFullPathName(), frames, interpolation)) << w.name;
        // Two frames, since 2 × 2,048 samples were written.
        EXPECT_EQ (frames.frames, 2) << w.name;
        ASSERT_EQ (expected.size(), frames.samples.size()) << w.name;
        // memcmp demands bit-identical floats, including their sign bits.
        EXPECT_EQ (std::memcmp (frames.samples.data(), expected.data(), expected.size() * sizeof (float)), 0) << w.name;
    }
}

// Refused files reach the player as the usual status message and leave its table as it was.
TEST (WaveFileChunks, RefusedFilesGiveTheStatusMessage)
{
    Environment env;
    env.addDefaultStandIn();
    WaveTableOscillator oscillator (nullptr, &env.handler, 110, 0, nullptr, &env.store);
    const auto before = oscillator.getCurrentTable();
    for (const auto& c : hostileFiles())
    {
        // Only the cases that must be refused are played.
        if (! c.clean.empty())
            continue;
        const auto file = env.folder.file (c.name);
        file.replaceWithData (c.bytes.data(), c.bytes.size());
        // The recorder is cleared so each file's messages are checked on their own.
        env.recorder.clear();
        oscillator.setWaveTable (file.getFullPathName().toStdString());
        // A refused file leaves the oscillator's current table in place.
        EXPECT_EQ (oscillator.getCurrentTable(), before) << c.name;
        // Exactly one status message per refused file, naming oscillator 1.
        EXPECT_EQ (env.recorder.getMessages(), std::vector<std::string> { "failed to load wavetable for osc 1" }) << c.name;
    }
    // After all the refused files the store holds a single table, so no failed load added one.
    EXPECT_EQ (env.store.size(), 1u);
}
