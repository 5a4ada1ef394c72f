/*
 * Finds a wave-table file by name and decodes the first channel of an audio file or memory image
 * into 2,048-sample frames. readWaveTableFile opens only regular files through
 * RegularFileInputStream, and readWaveTableData wraps memory in a stream; both feed
 * readWaveTableStream. That function first scans the stream's head for the interpolation marker,
 * then picks a reader: a rebuilt minimal WAV or AIFF image, or else one of the other basic
 * formats. It then checks the length and channel count, clamps the samples and settles the
 * interpolation flag, which reaches the caller only on success. locateWaveTableFile ranks
 * same-named files by how much of the requested path they share from the end.
 */
#include "engine/wavetables/WaveTableFile.h"

#include "engine/wavetables/AudioFileSanitiser.h"
#include "engine/wavetables/WaveTable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavetablefile
{
namespace
{
// The '<', '!', '>' sequence must lie within this many leading bytes; a file of this length or
// shorter is not scanned at all.
constexpr int markerScanBytes = 160;
// Upper bound on the marker text kept: the head's remainder plus the extra read never exceed it.
constexpr int markerTextLimit = 512;
// Passed to the sanitiser as its channel limit and checked again on the reader.
constexpr int maxChannels = 32;
// Float files may hold any value; beyond this no table makes sense, and it keeps every later
// sum finite.
constexpr float sampleLimit = 1000.0f;

// Lets commonSuffixLength treat '/' and '\\' alike, so names stored with either separator still
// match.
bool isSeparator (juce::juce_wchar c) { return c == '/' || c == '\\'; }

// A stream over a file that was a regular file when it was opened: a FIFO, a device or a
// folder in its place never blocks or feeds endless data into the loader.
class RegularFileInputStream : public juce::InputStream
{
public:
    static std::unique_ptr<RegularFileInputStream> open (const juce::String& path)
    {
        // stat rejects a non-regular path before open is tried; O_NONBLOCK keeps an open of a FIFO
        // from blocking, and the fstat afterwards checks the object actually opened, in case the
        // path changed in between.
        struct stat info {};
        if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return {};
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return {};
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            return {};
        }
        return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (fd, (juce::int64) info.st_size));
    }

    ~RegularFileInputStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Any position outside 0..size is clamped into it, and true is returned even then.
        position = std::clamp (newPosition, (juce::int64) 0, size);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        int total = 0;
        auto* out = static_cast<char*> (destination);
        while (total < maxBytes)
        {
            // pread with an explicit offset leaves the descriptor's own offset unused; EINTR is
            // retried, while end of file (0) or any other error ends the loop with the bytes read
            // so far.
            const auto got = ::pread (fd, out + total, (size_t) (maxBytes - total), (off_t) position);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += (int) got;
            position += got;
        }
        return total;
    }

private:
    RegularFileInputStream (int descriptor, juce::int64 length) : fd (descriptor), size (length) {}

    int fd;
    juce::int64 size;
    juce::int64 position = 0;
};
} // namespace

int commonSuffixLength (const juce::String& a, const juce::String& b)
{
    // Compares from the last characters backwards: "/a/b/x.wav" against "C:\\b\\x.wav" agrees on
    // "\\b\\x.wav" and stops at 'a' against ':', giving 8.
    int i = a.length() - 1, j = b.length() - 1, count = 0;
    for (; i >= 0 && j >= 0; --i, --j, ++count)
    {
        const auto ca = a[i], cb = b[j];
        if (ca != cb && ! (isSeparator (ca) && isSeparator (cb)))
            break;
    }
    return count;
}

juce::String fileNameOf (const juce::String& path)
{
    // lastIndexOfChar gives -1 when there is no separator, so the +1 keeps the whole string.
    return path.substring (std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
}

juce::String locateWaveTableFile (const juce::String& name, const std::vector<std::string>& folders)
{
    if (name.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (name) && juce::File (name).exists())
        return name;

    const auto fileName = fileNameOf (name);
    // A name ending in a separator has no file name to search for.
    if (fileName.isEmpty())
        return {};

    juce::String best;
    int bestScore = -1;
    for (const auto& folderPath : folders)
    {
        const juce::String folderText (folderPath);
        // Relative folder entries are skipped; only absolute ones are searched.
        if (! juce::File::isAbsolutePath (folderText))
            continue;
        const juce::File folder (folderText);
        if (! folder.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            const auto file = entry.getFile();
            if (file.getFileName() != fileName)
                continue;
            const auto path = file.getFullPathName();
            const int score = commonSuffixLength (path, name);
            // Strictly greater keeps the earlier file on a tie. For the name
            // "Tables/Basic/Saw.wav", ".../Pads/Saw.wav" scores 8 ("/Saw.wav") and
            // ".../Basic/Saw.wav" scores 14, so the latter wins.
            if (score > bestScore)
            {
                bestScore = score;
                best = path;
            }
        }
    }
    return best;
}

void applyFrameInterpolationMarker (juce::InputStream& input, bool& frameInterpolation)
{
    if (input.getTotalLength() <= markerScanBytes || ! input.setPosition (0))
        return;
    char head[markerScanBytes];
    if (input.read (head, markerScanBytes) != markerScanBytes)
        return;

    // The three characters need only appear in that order: other bytes between them are passed
    // over without resetting the state.
    int state = 0, textStart = -1;
    for (int i = 0; i < markerScanBytes && textStart < 0; ++i)
    {
        const char c = head[i];
        if (state == 0 && c == '<')
            state = 1;
        else if (state == 1 && c == '!')
            state = 2;
        else if (state == 2 && c == '>')
            textStart = i + 1;
    }
    if (textStart < 0)
        return;

    // The text runs to the next zero byte; only its length up to 23 and its first two
    // fields matter, so a bounded piece of it is read, and never past the end of the file.
    std::string text (head + textStart, head + markerScanBytes);
    // A zero byte inside the head ends the text there; otherwise it continues past the head.
    const auto zero = text.find ('\0');
    if (zero != std::string::npos)
        text.resize (zero);
    else
    {
        char more[markerTextLimit];
        // Reads on from where the head ended, at most enough to bring the text to markerTextLimit.
        const int got = input.read (more, markerTextLimit - (int) text.size());
        const auto end = std::find (more, more + std::max (got, 0), '\0');
        text.append (more, end);
    }
    // A shorter text leaves the flag exactly as it came in.
    if (text.size() < 23)
        return;

    frameInterpolation = true;
    const auto firstSpace = text.find (' ');
    if (firstSpace == std::string::npos)
        return;
    const auto secondSpace = text.find (' ', firstSpace + 1);
    // For the text "x 3ABCDEFG y...", the field is "3ABCDEFG": 8 characters with a leading '3', so
    // interpolation stays on.
    const auto field = text.substr (firstSpace + 1, secondSpace == std::string::npos ? std::string::npos : secondSpace - firstSpace - 1);
    if (field.size() == 8)
        frameInterpolation = field[0] >= '1' && field[0] <= '4';
}

namespace
{
// Every WAV and AIFF file reaches the framework's readers rebuilt with only its format and
// sample chunks; other files go to the compressed-format readers as they are.
std::unique_ptr<juce::AudioFormatReader> createReader (std::unique_ptr<juce::InputStream>& stream, juce::MemoryBlock& minimalFile)
{
    // The sanitiser is given the channel limit and the largest sample count a table can hold.
    auto minimal = audiofilesanitiser::rebuildMinimalFile (*stream, { maxChannels, (juce::int64) WaveTable::maxFrames * WaveTable::frameLength });
    if (minimal.container != audiofilesanitiser::Container::other)
    {
        // A WAV or AIFF file that could not be rebuilt is rejected outright, never handed to the
        // other readers.
        if (minimal.bytes.isEmpty())
            return {};
        minimalFile = std::move (minimal.bytes);
        auto memory = std::make_unique<juce::MemoryInputStream> (minimalFile, false);
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (minimal.container == audiofilesanitiser::Container::wav)
            reader.reset (juce::WavAudioFormat().createReaderFor (memory.get(), false));
        else
            reader.reset (juce::AiffAudioFormat().createReaderFor (memory.get(), false));
        // With deleteStreamIfOpeningFails false, a failed reader leaves the stream to the
        // unique_ptr, which frees it.
        if (reader != nullptr)
            memory.release(); // the reader owns it now
        return reader;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        // WAV and AIFF are skipped here because such files were already sent down the rebuilt
        // path.
        if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
            continue;
        // Rewinds before every probe, since an earlier failed probe may have moved the position.
        stream->setPosition (0);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));
        if (reader != nullptr)
        {
            stream.release(); // the reader owns it now
            return reader;
        }
    }
    return {};
}

bool readWaveTableStream (std::unique_ptr<juce::InputStream> stream, Frames& result, bool& frameInterpolation)
{
    bool interpolation = frameInterpolation;
    applyFrameInterpolationMarker (*stream, interpolation);

    juce::MemoryBlock minimalFile; // outlives the reader that reads it
    const auto reader = createReader (stream, minimalFile);
    if (reader == nullptr)
        return false;

    const auto length = reader->lengthInSamples;
    // A 6,144-sample file gives 3 frames; 6,000 samples, or more than 256 frames' worth, is
    // refused.
    if (length <= 0 || length % WaveTable::frameLength != 0 || length > (juce::int64) WaveTable::maxFrames * WaveTable::frameLength)
        return false;
    if (reader->numChannels < 1 || reader->numChannels > maxChannels || reader->bitsPerSample <= 0)
        return false;

    const int frames = (int) (length / WaveTable::frameLength);
    std::vector<float> samples ((size_t) length);
    float* channels[] = { samples.data() };
    // Only one destination channel is given, so just the first channel is read.
    if (! reader->read (channels, 1, 0, (int) length))
        return false;
    for (auto& s : samples)
        s = std::isfinite (s) ? std::clamp (s, -sampleLimit, sampleLimit) : (std::isnan (s) ? 0.0f : std::copysign (sampleLimit, s));

    // 32 or more frames force interpolation on and a single frame forces it off, overriding the
    // marker.
    if (frames >= 32 && ! interpolation)
        interpolation = true;
    if (frames == 1)
        interpolation = false;

    result.samples = std::move (samples);
    result.frames = frames;
    // The caller's flag changes only here, after every check has passed.
    frameInterpolation = interpolation;
    return true;
}
} // namespace

bool readWaveTableFile (const juce::String& path, Frames& result, bool& frameInterpolation)
{
    auto stream = RegularFileInputStream::open (path);
    // A path that cannot be opened as a regular file returns false without touching the flag.
    return stream != nullptr && readWaveTableStream (std::move (stream), result, frameInterpolation);
}

bool readWaveTableData (const void* data, size_t size, Frames& result, bool& frameInterpolation)
{
    // The memory stream refers to the caller's bytes without copying them, so they must stay valid
    // for the whole call.
    return readWaveTableStream (std::make_unique<juce::MemoryInputStream> (data, size, false), result, frameInterpolation);
}
} // namespace wavetablefile
