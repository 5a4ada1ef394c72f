// Computes the band-limited step tables that ship inside the plug-in: a windowed sinc made
// minimum phase through its real cepstrum, integrated and normalised. Runs offline in the
// generator tool (and in tests on small sizes); the plug-in itself only reads stored tables.
#pragma once

#include <vector>

namespace minblep
{
// Writes 2 * zeroCrossings * oversampling + 1 values to out; the last one is exactly 1.
// The transforms run on up to `threads` threads.
void generateMinBlep (int zeroCrossings, int oversampling, bool minimumPhase, float* out, int threads = 1);

// The stored form: the point count as a big-endian 32-bit integer, then that many
// big-endian single-precision values.
std::vector<unsigned char> encodeTable (const float* values, int count);
} // namespace minblep
