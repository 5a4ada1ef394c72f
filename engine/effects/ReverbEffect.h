// Stereo reverb of the effect chain: a lattice network with cross-fed, low-passed feedback,
// then a high-pass, a gate with hold, ducking by the dry input and peak limiters. It reads
// its own parameters (stored values) from the parameter handler. Audio thread only.
#pragma once

#include "services/ParameterLayout.h"
#include "services/ZeroedArray.h"

#include <array>
#include <vector>

class ParameterHandler;

// The reverb's delay network: eight lattice stages per side in one interleaved memory (left
// path in even slots, right path in odd slots), with fixed delays at the host rate.
class ReverbNetwork
{
public:
    static constexpr int memorySize = 65536; // slots: 32,768 time steps of two
    static constexpr int numTableEntries = 18;

    ReverbNetwork();

    void setSize (float newSize) { size = newSize; }
    void setColour (float newColour) { colour = newColour; }

    // One stereo sample.
    void process (double inLeft, double inRight, double& outLeft, double& outRight);

    // Whether what the last steps samples wrote, and the feedback filters, are finite: a
    // non-finite value only enters through those slots, and then stays in the memory.
    bool isRecentStateFinite (int steps) const;
    void clear();
    // Not the audio thread: the memory's pages stay resident (realtime::keepResident).
    void keepResident() const { memory.keepResident(); }

private:
    float size = 0.0f, colour = 0.0f;
    ZeroedArray<double> memory;
    unsigned timeIndex = 0;
    double lowPassLeft = 0.0, lowPassRight = 0.0;
};

// Catches single peaks above 1 at once, holds the reduction, then lets it go.
class PeakLimiter
{
public:
    void prepare (int holdSamples, float coefficient);
    void process (float* samples, int count);

private:
    float gain = 1.0f;
    float countdown = 0.0f;
    int hold = 50;
    float coefficient = 0.0f;
};

class ReverbEffect
{
public:
    // Parameter indices: size, colour, gate, ducking (read by updateParameters) and mix
    // (read by every process call).
    static constexpr int sizeParameter = params::reverb::roomSize;
    static constexpr int colourParameter = params::reverb::colour;
    static constexpr int gateParameter = params::reverb::gate;
    static constexpr int duckingParameter = params::reverb::ducking;
    static constexpr int mixParameter = params::reverb::mix;

    explicit ReverbEffect (const ParameterHandler* handler);

    void updateParameters();

    // Both channels in place. More than 256 samples: returns at once, buffers unchanged.
    void process (float* left, float* right, int count);

    // Below this mix the reverb is off: it computes nothing and leaves its network alone.
    static constexpr float minimumMix = 0.005f;

    // Not the audio thread: while the reverb is on, the network's pages stay resident
    // (realtime::keepResident); the pass after it is turned on reaches them.
    void keepResident() const;

private:
    struct Follower
    {
        float gateState = 1.0f;
        float gateEnvelope = 1.0f;
        int holdCount = 0;
        float duckGain = 1.0f;
        float gateCoefficient = 0.0f;
        float gateThreshold = 0.0f;
        float duckCeiling = 0.6f;
        float duckSensitivity = 0.0f;
    };

    struct HighPass
    {
        double coefficient = 0.0;
        double state = 0.0;
    };

    double parameter (int index) const;
    // Back to silence when a non-finite input has reached the network or the high-pass.
    void recoverIfNotFinite (int count);

    std::array<std::array<float, params::chunkSize>, 2> dry {};
    float mix = 0.1f;
    const ParameterHandler* handler;
    ReverbNetwork network;
    Follower follower;
    std::array<HighPass, 2> highPass {};
    PeakLimiter inputLimiter, outputLimiterLeft, outputLimiterRight;
};
