// One channel of the saturation at the head of the effect chain: five waveshapers chosen by
// the type parameter, driven by the drive parameter. Audio thread only (one unit per channel);
// getTypeNames is for the editor on any thread.
#pragma once

#include <string>
#include <vector>

class SaturationEffect
{
public:
    SaturationEffect() = default;

    // Names of the types in index order, as the editor's type menu lists them.
    static const std::vector<std::string>& getTypeNames();
    // The type index a type parameter value selects (value × 100, 4 and above = "quad tube").
    static int typeIndex (float typeValue);

    void setDrive (double amount);
    // In place; typeValue is the type parameter, read by the caller for every chunk. Any count.
    void process (float* samples, int count, float typeValue);

private:
    // Two one-pole splits and tube stages sharing one sag state: used in series by "quad tube".
    struct QuadTubeChain
    {
        float sag = 0.0f;
        float c180 = 0.0f;
        float drive = 0.0f;
        float c250 = 0.0f;
        float previousInput = 0.0f;
        float firstStage = 0.0f;
        float secondStage = 0.0f;
        bool c180Set = false;

        void reset (float newDrive);
        float process (float x);
    };

    void reset();
    // A non-finite input sample leaves its mark in the sag and split states: start again.
    void recoverIfNotFinite();
    void updateShaperGains();

    float drive = 0.0f;
    float lastTypeValue = -1.0f;
    float sag = 0.0f;
    float sagCoefficient = 0.0f;
    float a1 = 0.5f, a2 = 0.5f;
    QuadTubeChain chainA, chainB;
};
