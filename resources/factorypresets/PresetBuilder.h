// Builds a preset on a new processor instance the way a user would: parameter values set by
// name, choices, shapes, tables and routings through the processor's own services, so the
// processor's state writer produces the file. Used only by the offline factory-preset
// generator, on its main thread.
#pragma once

#include "plugin/MorvelAudioProcessor.h"
#include "resources/defaultstate/DefaultStateRecipe.h"

#include <string>
#include <vector>

namespace recipe
{
enum Shape { sine = 0, triangle = 1, saw = 2, square = 3 };
enum Filter { off = 0, transistorLadder, k2Pole, diodeLadder, svfLowPass, svfHighPass, svfBandPass, basicLowPass };
enum Warp { noWarp = 0, triangleFold, sineFold, asymmetricMinus, asymmetricPlus, asymmetricBipolar, pulseWidthWarp, bendPlus, bendMinus };
enum Saturation { dist1 = 0, dist2, tube, crush, quadTube };
enum CycleMode { hostSynced = 0, noteLoop, oneShot, freeRunning };
enum PlayMode { polyphonic = 0, retrigger, monophonic };

// Modulation sources by name.
inline constexpr int lfo (int n) { return n - 1; }      // lfo (1) .. lfo (5)
inline constexpr int envelope (int n) { return 4 + n; } // envelope (2) .. envelope (5); 1 is the amp
inline constexpr int oscillator (int n) { return 9 + n; }

// Knob values from musical units.
double semitones (double s);          // oscillator tune
double cents (double c);              // oscillator fine tune
double cutoffHz (double hz);          // filter cutoff (square law over 22,050 Hz)
double seconds (double s);            // envelope stage length (8 x^3 seconds)
double beats (double cycleBeats);     // LFO rate picking the tempo division of that length
double bendRange (int semitones);
double echoBeats (double b);          // echo time (2 x value beats)

// Frequently used LFO and oscillator shapes.
StateFormat::SplineTableValues builtIn (const std::string& name);
StateFormat::SplineTableValues rampDown();    // +1 to -1 over the cycle
StateFormat::SplineTableValues rampUp();      // -1 to +1
// Steps of equal length, each a value from -1 to 1 (at most eight).
StateFormat::SplineTableValues steps (const std::vector<double>& values);
// Pitch steps in semitones for a route of amount pitchStepAmount into an oscillator's tune.
StateFormat::SplineTableValues pitchSteps (const std::vector<int>& semitoneSteps);
inline constexpr float pitchStepAmount = 1.0f / 3.0f; // +-1 of the LFO is +-12 semitones

class PresetBuilder
{
public:
    explicit PresetBuilder (MorvelAudioProcessor& processor);

    void set (int parameter, double value);
    void comment (const std::string& text);

    // Oscillators (1-3); every oscillator starts silent, so a recipe names what it plays.
    void classic (int osc, Shape shape, double volume, double tuneSemitones = 0.0, double fineCents = 0.0);
    void waveTable (int osc, const std::string& formula, double volume, double position,
                    double tuneSemitones = 0.0, double fineCents = 0.0);
    void spline (int osc, const StateFormat::SplineTableValues& shape, double volume,
                 double tuneSemitones = 0.0, double fineCents = 0.0);
    void warp (int osc, Warp mode, double amount);
    void pulseWidth (int osc, double width);
    void selfSync (int osc, double amount);
    void syncTo (int osc, int masterOsc);

    void filter (Filter type, double hz, double resonance, double drive = 0.0, double keyTrack = 0.0);
    // Envelope 1 is the amp; times in seconds, sustain and curve 0-1.
    void envelope (int n, double attack, double decay, double sustain, double release, double curve = 0.4, double hold = 0.0);
    // LFO 1-5: shape, cycle length in beats (tempo synced), cycle mode.
    void lfo (int n, const StateFormat::SplineTableValues& shape, double cycleBeats, CycleMode mode = noteLoop);

    // A route of every voice's modulation list; parameter is a parameter index.
    void route (int source, int parameter, float amount);
    // The mod wheel scales an existing or new route by amount (the route's own amount adds).
    void wheelScales (int source, int parameter, float amount, float routeAmount = 0.0f);
    // Aux controller 1-4 at value, moving parameter by amount.
    void aux (int n, double value);
    void auxRoute (int n, int parameter, float amount);
    // The mod wheel moving parameter by amount.
    void wheelRoute (int parameter, float amount);

    void playMode (PlayMode mode);
    void glide (double value);
    void unison (int voices, double spread);
    void bend (int semitones);

    void saturation (Saturation type, double amount);
    void chorus (double mix, double depth);
    void echo (double beats, double feedback, double mix, double stereo = 0.3, double colour = 0.5,
               double flutter = 0.0, double saturationAmount = 0.0);
    void reverb (double size, double mix, double colour = 0.45, double gate = 0.0, double ducking = 0.0);
    void compressor (double threshold, double amount, double attack = 0.3, double release = 0.5, double hold = 0.2);

    // Scales the three oscillators' volumes (a level trim); values stay within 0..1.
    void scaleVolumes (double factor);

private:
    void forEveryVoice (const std::function<void (MorvelVoice&)>& action);

    MorvelAudioProcessor& processor;
};
} // namespace recipe
