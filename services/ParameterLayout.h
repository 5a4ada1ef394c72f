// Where each of the 423 parameter values lives: the blocks, their bases, the offsets inside
// a block and the single parameters, plus the voices' chunk size that per-chunk buffers are
// sized by. Constants only, read by every layer on every thread. Indices are typed here and
// nowhere else.
#pragma once

#include <array>
#include <cstddef>

namespace params
{
inline constexpr int numParameters = 423;

// Stored values are normalised: 0..1, NaN read as 0.
constexpr double clampNormalised (double v)
{
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

// Voices, modulation blocks, ramps and effects work in chunks of at most this many samples.
inline constexpr int chunkSize = 256;

namespace filter
{
    inline constexpr int base = 0;
    inline constexpr int size = 10;
    inline constexpr int decimate = 0;
    inline constexpr int cutoff = 1;
    inline constexpr int resonance = 2;
    inline constexpr int overdrive = 3;
    inline constexpr int type = 5;
    inline constexpr int keyTrack = 6;
} // namespace filter

namespace envelope
{
    inline constexpr int base = 10;
    inline constexpr int size = 10;
    inline constexpr int count = 5;
    inline constexpr int attack = 0;
    inline constexpr int hold = 1;
    inline constexpr int decay = 2;
    inline constexpr int sustain = 3;
    inline constexpr int release = 4;
    inline constexpr int curve = 5;
    constexpr int index (int envelopeIndex, int offset) { return base + size * envelopeIndex + offset; }
} // namespace envelope

// Five blocks; the voices play the first three.
namespace oscillator
{
    inline constexpr int base = 60;
    inline constexpr int size = 50;
    inline constexpr int count = 5;
    inline constexpr int played = 3;
    inline constexpr int tune = 0;
    inline constexpr int fineTune = 2;
    inline constexpr int pulseWidth = 3;
    inline constexpr int volume = 4;
    inline constexpr int syncToFirst = 5; // 5-7: sync to oscillator 0, 1, 2
    inline constexpr int sync = 10;
    inline constexpr int type = 11;
    inline constexpr int mod = 12; // the wave-table oscillator's warp amount
    inline constexpr int tablePosition = 13;
    inline constexpr int warpMode = 14;
    constexpr int index (int oscillatorIndex, int offset) { return base + size * oscillatorIndex + offset; }
} // namespace oscillator

namespace lfo
{
    inline constexpr int base = 310;
    inline constexpr int size = 10;
    inline constexpr int count = 5;
    inline constexpr int rate = 0;
    constexpr int index (int lfoIndex, int offset) { return base + size * lfoIndex + offset; }
} // namespace lfo

// The four aux controllers and the mod wheel, which the parameter handler treats as aux 4.
namespace aux
{
    inline constexpr int base = 360;
    inline constexpr int count = 4;
    inline constexpr int modWheel = 364;
    inline constexpr int numSources = count + 1;
    constexpr int index (int auxIndex) { return base + auxIndex; }
} // namespace aux

namespace voice
{
    inline constexpr int base = 365;
    inline constexpr int size = 10;
    inline constexpr int volume = 365;
    inline constexpr int glide = 366;
    inline constexpr int bendRange = 367;
    inline constexpr int unison = 368;
    inline constexpr int spread = 369;
} // namespace voice

namespace reverb
{
    inline constexpr int base = 375;
    inline constexpr int size = 10;
    inline constexpr int roomSize = 375;
    inline constexpr int colour = 376;
    inline constexpr int gate = 377;
    inline constexpr int ducking = 378;
    inline constexpr int mix = 379;
} // namespace reverb

namespace echo
{
    inline constexpr int base = 385;
    inline constexpr int size = 10;
    inline constexpr int feedback = 385;
    inline constexpr int time = 386;
    inline constexpr int stereo = 387;
    inline constexpr int colour = 388;
    inline constexpr int mix = 389;
    inline constexpr int flutter = 390;
    inline constexpr int saturation = 391;
} // namespace echo

namespace saturation
{
    inline constexpr int base = 395;
    inline constexpr int amount = 395;
    inline constexpr int type = 396;
} // namespace saturation

namespace chorus
{
    inline constexpr int base = 397;
    inline constexpr int mix = 397;
    inline constexpr int depth = 398;
} // namespace chorus

namespace compressor
{
    inline constexpr int base = 399;
    inline constexpr int attack = 399;
    inline constexpr int release = 400;
    inline constexpr int hold = 401;
    inline constexpr int threshold = 402;
    inline constexpr int ratio = 403;
} // namespace compressor

// Host parameters kept spare so that hosts see a stable count; they drive nothing. Their host
// names ("bogus 0" to "bogus 19") count from the compressor's ratio, which hosts have always
// seen as "bogus 0", so the ratio keeps that name and the spare ones are "bogus 1" onwards.
namespace spare
{
    inline constexpr int first = compressor::ratio + 1;
    inline constexpr int last = numParameters - 1;
    inline constexpr int namesFrom = compressor::ratio;
} // namespace spare

static_assert (oscillator::base + oscillator::size * oscillator::count == lfo::base, "blocks are contiguous");
static_assert (envelope::base + envelope::size * envelope::count == oscillator::base, "blocks are contiguous");
static_assert (lfo::base + lfo::size * lfo::count == aux::base, "blocks are contiguous");
static_assert (aux::base + aux::count == aux::modWheel && aux::modWheel + 1 == voice::base, "aux block");
} // namespace params
