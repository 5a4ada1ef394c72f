/*
 * Rebuilds a WAV, RF64 or AIFF/AIFC file as a minimal file of the same container that holds only a
 * format chunk and the sample data, so that a reader sees nothing else of the input.
 * rebuildMinimalFile reads the 12-byte file header and hands a buffered stream to rebuildWav or
 * rebuildAiff. Each of these walks the chunks with walkChunks and records the first format and
 * sound chunk. It then checks the format against the Limits and the readable bit depths. assemble
 * copies the sample bytes behind a header that is written fresh with putLE/putBE. Every rejection
 * gives an empty MemoryBlock, while the container is still reported once the first four bytes name
 * one.
 */
#include "engine/wavetables/AudioFileSanitiser.h"

#include <cstring>
#include <limits>

namespace audiofilesanitiser
{
namespace
{
using juce::int64;
using juce::uint32;
using juce::uint64;

// The file header is a 4-byte id, a 4-byte size and a 4-byte form type, which is checked at head +
// 8. A chunk header is a 4-byte id and a 4-byte size.
constexpr int headerBytes = 12;
constexpr int chunkHeaderBytes = 8;
// An RF64 "data" chunk whose 32-bit size equals this takes its real size from the ds64 chunk
// instead, through rebuildWav's size lambda.
constexpr uint32 rf64Placeholder = 0xffffffff;
// Real files have a few dozen chunks; a file of millions of empty ones would only cost time.
constexpr int maxChunks = 1 << 16;

// The extensible sub-formats the framework reads: integer PCM (also for ambisonics) and float.
constexpr unsigned char pcmGuid[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
constexpr unsigned char floatGuid[16] = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
constexpr unsigned char ambisonicGuid[16] = { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };

// Chunk ids are four bytes with no terminator, so exactly four bytes are compared.
bool is (const void* id, const char* name) { return std::memcmp (id, name, 4) == 0; }

// A failed seek and a short read both count as failure, so callers never work with partially
// filled buffers.
bool readAt (juce::InputStream& in, int64 position, void* destination, int bytes)
{
    return in.setPosition (position) && in.read (destination, bytes) == bytes;
}

bool isReadableBitDepth (unsigned bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

struct ChunkRef
{
    int64 body = -1;
    uint64 size = 0;
    bool found() const { return body >= 0; }
};

// Visits the chunks after the file header in order. A chunk whose body runs past the end of the
// file is an error when it starts before the declared end; after it, such bytes are trailing
// junk and end the list. A missing pad byte after the last chunk is tolerated.
template <typename SizeOf, typename Visit>
bool walkChunks (juce::InputStream& in, int64 fileSize, int64 declaredEnd, bool bigEndian, SizeOf&& sizeOf, Visit&& visit)
{
    int64 position = headerBytes;
    // The walk stops once fewer than 8 bytes remain for a chunk header. For example, a 20-byte
    // file reads one header at 12 and then ends.
    for (int count = 0; fileSize - position >= chunkHeaderBytes; ++count)
    {
        if (count == maxChunks)
            return false;
        unsigned char header[chunkHeaderBytes];
        if (! readAt (in, position, header, chunkHeaderBytes))
            return false;
        const uint32 size32 = bigEndian ? juce::ByteOrder::bigEndianInt (header + 4) : juce::ByteOrder::littleEndianInt (header + 4);
        const uint64 size = sizeOf (header, size32);
        const int64 body = position + chunkHeaderBytes;
        // The comparison is unsigned, so a 64-bit size larger than any int64 still counts as an
        // overrun. For example, with fileSize 1000, body 500 and size 600, the result is true only
        // when position is at or past declaredEnd, where the chunk counts as trailing junk.
        if (size > (uint64) (fileSize - body))
            return position >= declaredEnd;
        visit (header, body, size);
        // Odd-sized bodies are followed by a pad byte: size 5 advances 14 bytes in all. A missing
        // final pad leaves fewer than 8 bytes, which ends the loop.
        position = body + (int64) size + (int64) (size & 1);
    }
    return true;
}

// Only the first chunk of an id is kept; any repeats are ignored.
void record (ChunkRef& ref, int64 body, uint64 size)
{
    if (! ref.found())
        ref = { body, size };
}

int64 declaredEndOf (uint64 containerSize)
{
    // The declared size counts the bytes after the id and size fields, so the end lies 8 bytes
    // further on. Sizes near the int64 limit clamp instead of overflowing.
    return containerSize > (uint64) std::numeric_limits<int64>::max() - 8 ? std::numeric_limits<int64>::max() : (int64) containerSize + 8;
}

void putLE16 (unsigned char*& p, uint32 v)
{
    *p++ = (unsigned char) v;
    *p++ = (unsigned char) (v >> 8);
}

void putLE32 (unsigned char*& p, uint32 v)
{
    putLE16 (p, v & 0xffff);
    putLE16 (p, v >> 16);
}

void putBE32 (unsigned char*& p, uint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        *p++ = (unsigned char) (v >> shift);
}

void putBytes (unsigned char*& p, const void* bytes, size_t n)
{
    std::memcpy (p, bytes, n);
    p += n;
}

// A block of header bytes followed by `dataBytes` copied from the file; empty when the copy fails.
juce::MemoryBlock assemble (juce::InputStream& in, int headerSize, int64 dataStart, int64 dataBytes, unsigned char*& header)
{
    // The caller writes exactly headerSize bytes through header, and the sample bytes follow them.
    juce::MemoryBlock block ((size_t) (headerSize + dataBytes));
    header = static_cast<unsigned char*> (block.getData());
    // The int cast relies on both callers bounding dataBytes below the int maximum minus 64.
    if (dataBytes > 0 && ! readAt (in, dataStart, header + headerSize, (int) dataBytes))
        return {};
    return block;
}

juce::MemoryBlock rebuildWav (juce::InputStream& in, int64 fileSize, const unsigned char* head, const Limits& limits)
{
    const bool rf64 = is (head, "RF64");
    int64 declaredEnd = declaredEndOf (juce::ByteOrder::littleEndianInt (head + 4));
    uint64 rf64DataSize = 0;
    if (rf64)
    {
        // The sizes live in a "ds64" chunk that must come first.
        unsigned char ds64[chunkHeaderBytes + 28];
        // The ds64 body must hold at least 28 bytes: the 64-bit container size at +8 and the
        // 64-bit data size at +16.
        if (! readAt (in, headerBytes, ds64, (int) sizeof (ds64)) || ! is (ds64, "ds64") || juce::ByteOrder::littleEndianInt (ds64 + 4) < 28)
            return {};
        declaredEnd = declaredEndOf (juce::ByteOrder::littleEndianInt64 (ds64 + 8));
        rf64DataSize = juce::ByteOrder::littleEndianInt64 (ds64 + 16);
    }

    ChunkRef format, data;
    const bool inside = walkChunks (
        in, fileSize, declaredEnd, false,
        [&] (const unsigned char* id, uint32 size) { return rf64 && is (id, "data") && size == rf64Placeholder ? rf64DataSize : (uint64) size; },
        [&] (const unsigned char* id, int64 body, uint64 size) {
            if (is (id, "fmt "))
                record (format, body, size);
            else if (is (id, "data"))
                record (data, body, size);
        });
    // A format chunk needs its 16 base bytes: tag, channels, rate, byte rate, block align and
    // bits.
    if (! inside || ! format.found() || ! data.found() || format.size < 16)
        return {};

    unsigned char fmt[40] {};
    // At most 40 bytes are read, which covers the extensible layout. A shorter chunk leaves the
    // rest of fmt at zero.
    if (! readAt (in, format.body, fmt, (int) std::min<uint64> (format.size, sizeof (fmt))))
        return {};
    unsigned tag = juce::ByteOrder::littleEndianShort (fmt);
    const unsigned channels = juce::ByteOrder::littleEndianShort (fmt + 2);
    const uint32 sampleRate = juce::ByteOrder::littleEndianInt (fmt + 4);
    const unsigned bits = juce::ByteOrder::littleEndianShort (fmt + 14);
    // For the extensible tag the sub-format sits at byte 24 and is mapped to the plain tag 1
    // (integer) or 3 (float), so the rebuilt chunk needs only the 16 base bytes.
    if (tag == 0xfffe)
    {
        // The channel mask is dropped with the rest of the extension: only the first channel is
        // ever read, and the framework's handling of odd masks is not to be trusted.
        if (format.size < 40)
            return {};
        if (std::memcmp (fmt + 24, pcmGuid, 16) == 0 || std::memcmp (fmt + 24, ambisonicGuid, 16) == 0)
            tag = 1;
        else if (std::memcmp (fmt + 24, floatGuid, 16) == 0)
            tag = 3;
        else
            return {};
    }
    // Float data is accepted only at 32 bits.
    if (! ((tag == 1 && isReadableBitDepth (bits)) || (tag == 3 && bits == 32)))
        return {};
    if (channels < 1 || (int) channels > limits.maxChannels)
        return {};

    // Two channels of 24 bits give 6 bytes per frame. The frame count truncates, so a trailing
    // partial frame is dropped from the copy.
    const int64 bytesPerFrame = channels * bits / 8;
    const int64 frames = (int64) (data.size / (uint64) bytesPerFrame);
    // The 64-byte margin keeps the header plus data within an int for assemble and within the
    // 32-bit size fields.
    if (frames > limits.maxFrames || frames * bytesPerFrame > std::numeric_limits<int>::max() - 64)
        return {};
    const int64 dataBytes = frames * bytesPerFrame;

    // The output header is 44 bytes: 12 + 8 + 16 + 8.
    constexpr int outHeader = headerBytes + chunkHeaderBytes + 16 + chunkHeaderBytes;
    unsigned char* p = nullptr;
    auto block = assemble (in, outHeader, data.body, dataBytes, p);
    if (block.isEmpty())
        return {};
    putBytes (p, "RIFF", 4);
    // The RIFF size excludes its own id and size fields.
    putLE32 (p, (uint32) (outHeader - 8 + dataBytes));
    putBytes (p, "WAVEfmt ", 8);
    putLE32 (p, 16);
    putLE16 (p, tag);
    putLE16 (p, channels);
    putLE32 (p, sampleRate);
    // The byte rate and block align are recomputed from the checked values rather than copied from
    // the input.
    putLE32 (p, (uint32) (sampleRate * (uint64) bytesPerFrame));
    putLE16 (p, (uint32) bytesPerFrame);
    putLE16 (p, bits);
    putBytes (p, "data", 4);
    putLE32 (p, (uint32) dataBytes);
    return block;
}

juce::MemoryBlock rebuildAiff (juce::InputStream& in, int64 fileSize, const unsigned char* head, const Limits& limits)
{
    ChunkRef common, sound;
    const bool inside = walkChunks (
        in, fileSize, declaredEndOf (juce::ByteOrder::bigEndianInt (head + 4)), true,
        [] (const unsigned char*, uint32 size) { return (uint64) size; },
        [&] (const unsigned char* id, int64 body, uint64 size) {
            if (is (id, "COMM"))
                record (common, body, size);
            else if (is (id, "SSND"))
                record (sound, body, size);
        });
    if (! inside || ! common.found() || ! sound.found() || common.size < 18 || sound.size < 8)
        return {};

    // Up to 18 bytes the framework takes big-endian integers; beyond, it reads a compression
    // type, which then must be whole.
    const int commBytes = common.size > 18 ? 22 : 18;
    if (common.size < (uint64) commBytes)
        return {};
    unsigned char comm[22];
    unsigned char offsetBytes[4];
    if (! readAt (in, common.body, comm, commBytes) || ! readAt (in, sound.body, offsetBytes, 4))
        return {};
    const unsigned channels = juce::ByteOrder::bigEndianShort (comm);
    // The frame count is read as an unsigned 32-bit value, so it is never negative as an int64.
    const int64 frames = juce::ByteOrder::bigEndianInt (comm + 2);
    const unsigned bits = juce::ByteOrder::bigEndianShort (comm + 6);
    if (commBytes == 22)
    {
        const auto* type = comm + 18;
        const bool isFloat = is (type, "fl32") || is (type, "FL32");
        if (! (is (type, "NONE") || is (type, "twos") || is (type, "sowt") || isFloat) || (isFloat && bits != 32))
            return {};
    }
    if (! isReadableBitDepth (bits) || channels < 1 || (int) channels > limits.maxChannels || frames > limits.maxFrames)
        return {};

    // The samples start `offset` bytes into the chunk's data and must lie inside the chunk.
    const int64 bytesPerFrame = channels * bits / 8;
    const int64 dataBytes = frames * bytesPerFrame;
    const uint64 offset = juce::ByteOrder::bigEndianInt (offsetBytes);
    // sound.size is at least 8 here, so the subtractions cannot wrap. For example, size 108 with
    // offset 4 leaves room for at most 96 sample bytes.
    if (offset > sound.size - 8 || (uint64) dataBytes > sound.size - 8 - offset || dataBytes > std::numeric_limits<int>::max() - 64)
        return {};

    // The output header is 54 bytes with an 18-byte COMM chunk, or 58 with a 22-byte one.
    const int outHeader = headerBytes + chunkHeaderBytes + commBytes + chunkHeaderBytes + 8;
    unsigned char* p = nullptr;
    auto block = assemble (in, outHeader, sound.body + 8 + (int64) offset, dataBytes, p);
    if (block.isEmpty())
        return {};
    putBytes (p, "FORM", 4);
    putBE32 (p, (uint32) (outHeader - 8 + dataBytes));
    // The form type is carried over, so an AIFC input stays AIFC and its compression type keeps
    // its meaning.
    putBytes (p, head + 8, 4);
    putBytes (p, "COMM", 4);
    putBE32 (p, (uint32) commBytes);
    putBytes (p, comm, (size_t) commBytes);
    putBytes (p, "SSND", 4);
    putBE32 (p, (uint32) (8 + dataBytes));
    // The offset and block size are both written as zero, so the samples follow directly after
    // them.
    putBE32 (p, 0);
    putBE32 (p, 0);
    return block;
}
} // namespace

MinimalFile rebuildMinimalFile (juce::InputStream& input, const Limits& limits)
{
    MinimalFile result;
    const int64 fileSize = input.getTotalLength();
    unsigned char head[headerBytes] {};
    // A file shorter than 12 bytes reads only what exists; the rest of head stays zero.
    if (fileSize < 4 || ! readAt (input, 0, head, (int) std::min<int64> (fileSize, headerBytes)))
        return result;

    if (is (head, "RIFF") || is (head, "RF64"))
        result.container = Container::wav;
    else if (is (head, "FORM"))
        result.container = Container::aiff;
    else
        return result;

    // A container id without room for a form type is still reported, but with empty bytes.
    if (fileSize < headerBytes)
        return result;
    // The walk reads many small headers; the buffer keeps that to a few large reads.
    juce::BufferedInputStream buffered (input, 1 << 16);
    // A mismatched form type, such as RIFF without WAVE, leaves the bytes empty.
    if (result.container == Container::wav && is (head + 8, "WAVE"))
        result.bytes = rebuildWav (buffered, fileSize, head, limits);
    else if (result.container == Container::aiff && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        result.bytes = rebuildAiff (buffered, fileSize, head, limits);
    return result;
}
} // namespace audiofilesanitiser
