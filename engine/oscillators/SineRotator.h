// A recursive sine oscillator: outputs its state sine, then turns the state by a fixed
// rotation. Owned by one DSP object and used only on that object's thread (the audio
// thread for the effects and oscillators).
#pragma once

#include <cmath>

class SineRotator
{
public:
    // f in cycles per sample; the state is kept, so the phase runs on smoothly.
    void setFrequency (double cyclesPerSample)
    {
        frequency = cyclesPerSample;
        setRotationFromTangent (std::tan (M_PI * cyclesPerSample));
    }

    // Rotation by 2·atan(b) radians. Built as (1 - b²)/(1 + b²) and 2b/(1 + b²), so it is an
    // exact rotation for any b, also when b only approximates tan(π·f).
    void setRotationFromTangent (double b)
    {
        const double c = 2.0 / (b * b + 1.0);
        rotationCosine = c - 1.0;
        rotationSine = c * b;
    }

    void setState (double cosine, double sine)
    {
        stateCosine = cosine;
        stateSine = sine;
    }

    double getFrequency() const { return frequency; }
    double getStateCosine() const { return stateCosine; }
    double getStateSine() const { return stateSine; }

    double next()
    {
        const double out = stateSine;
        const double s = rotationSine * stateCosine + rotationCosine * stateSine;
        stateCosine = rotationCosine * stateCosine - rotationSine * stateSine;
        stateSine = s;
        return out;
    }

    void fill (float* out, int count)
    {
        for (int i = 0; i < count; ++i)
            out[i] = (float) next();
    }

    void add (float* out, int count)
    {
        for (int i = 0; i < count; ++i)
            out[i] += (float) next();
    }

private:
    double rotationCosine = 1.0, rotationSine = 0.0;
    double stateCosine = 1.0, stateSine = 0.0;
    double frequency = 0.0;
};
