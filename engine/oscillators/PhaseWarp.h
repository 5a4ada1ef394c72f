// The eight phase warps of the wave-table oscillator: they bend where in the frame each
// sample reads, not the running phase. Pure functions on the caller's buffers; the audio
// thread (oscillators) and the editor's previews call them.
#pragma once

namespace phasewarp
{
enum Mode
{
    off = 0,
    triangleFold = 1,
    sineFold = 2,
    asymmetricMinus = 3,
    asymmetricPlus = 4,
    asymmetricBipolar = 5,
    pulseWidth = 6,
    bendPlus = 7,
    bendMinus = 8
};

// Warps one phase (0 <= p < 1) with amount a (0..1).
float warp (float p, float a, int mode);
} // namespace phasewarp

// Warps phases[0..n) in place with amount, or with amounts[i] per sample when amounts is
// given (then every result below 0 or not a number becomes 0). Modes outside 1-8 change nothing.
void applyPhaseWarp (float* phases, int n, float amount, int mode, const float* amounts);
