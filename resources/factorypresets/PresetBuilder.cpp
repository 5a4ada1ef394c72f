/*
 * Implements the preset builder's moves on one processor: most moves convert musical units into
 * normalised 0..1 knob values and store them through the parameter handler, while oscillator
 * types, shape tables, per-voice modulation routes, aux routes and the note mode are written to
 * the processor or its voices directly. Free functions turn semitones, cents, hertz, seconds and
 * beats into knob values, and build spline tables for oscillators and LFOs. Each move checks its
 * indexes and values and throws on bad input, so a wrong recipe stops generation. scaleVolumes
 * rescales the oscillator volumes, and the routes into them, during level trimming.
 */
#include "resources/factorypresets/PresetBuilder.h"

#include "engine/shapes/SplinePoint.h"
#include "engine/modulation/TempoDivisionTable.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace recipe
{
namespace
{
using namespace SplineSegmentKind;

// Recipes number oscillators 1 to 3, and the parameter layout takes a 0-based slot.
int oscParameter (int osc, int offset)
{
    if (osc < 1 || osc > 3)
        throw std::out_of_range ("oscillator " + std::to_string (osc));
    return params::oscillator::index (osc - 1, offset);
}

// Trimmed levels are kept to a knob's resolution, so that the last bits of a measurement
// never reach the files.
double knobStep (double value)
{
    // Example: 0.123456 becomes 123.456, rounds to 123 and gives 0.123.
    return std::round (value * 1000.0) / 1000.0;
}

// The y of a table point (0 at the top, the highest output) for a bipolar value.
double yOf (double value)
{
    // Example: 1 gives 0, 0 gives 0.5, and -1 or anything below it gives 1.
    return (1.0 - std::clamp (value, -1.0, 1.0)) / 2.0;
}
} // namespace

// The centre 0.5 is no transposition, and 72 semitones span the range: +12 gives 0.5 + 12/72 ≈
// 0.667, and ±36 or beyond reaches the ends.
double semitones (double s) { return std::clamp (0.5 + s / 72.0, 0.0, 1.0); }
// ±100 cents span the range: +50 cents gives 0.75.
double cents (double c) { return std::clamp (0.5 + c / 200.0, 0.0, 1.0); }
// A square-root scale: 5512.5 Hz is a quarter of 22050 and gives 0.5.
double cutoffHz (double hz) { return std::clamp (std::sqrt (hz / 22050.0), 0.0, 1.0); }
// A cube-root scale over 0..8 s: 1 s gives cbrt(0.125) = 0.5, and 8 s or longer gives 1.
double seconds (double s) { return std::clamp (std::cbrt (s / 8.0), 0.0, 1.0); }
// Each semitone is a step of 0.01 from 1 semitone at 0: a range of 2 gives 0.01 and 12 gives 0.11.
double bendRange (int s) { return std::clamp ((s - 1) / 100.0, 0.0, 1.0); }
// One beat gives 0.5, and 2 or more beats give 1.
double echoBeats (double b) { return std::clamp (b / 2.0, 0.0, 1.0); }

double beats (double cycleBeats)
{
    // The division's rate at 120 bpm, and the next slower one: a frequency between them picks
    // the division (rates round up to the next division).
    auto& table = TempoDivisionTable::getInstance();
    const auto& divisions = table.getDivisions();
    const auto match = std::find_if (divisions.begin(), divisions.end(),
                                     [cycleBeats] (const TempoDivision& d) { return std::abs (d.getCycleBeats() - cycleBeats) < 1e-9; });
    // Throws when no division has exactly this cycle length.
    if (match == divisions.end())
        throw std::invalid_argument ("no tempo division of " + std::to_string (cycleBeats) + " beats");
    const double rate = match->getRateHz();
    // Stays 0 when the division is the slowest, so hz becomes 0.75 of its rate.
    double slower = 0.0;
    for (const auto& d : divisions)
        if (d.getRateHz() < rate - 1e-9)
            slower = std::max (slower, d.getRateHz());
    // Example: a rate of 2 Hz with 1 Hz as the next slower gives 1.75 Hz.
    const double hz = slower + 0.75 * (rate - slower);
    // r inverts hz = 0.05 + 99.95·r³; hz below 0.05 gives 0. Reading the division back through
    // freeRateHz and findDivision proves the knob value lands on the requested division.
    const double r = std::cbrt (std::max (0.0, hz - 0.05) / 99.95);
    if (std::abs (table.findDivision (freeRateHz (r)).getCycleBeats() - cycleBeats) > 1e-9)
        throw std::logic_error ("rate does not pick its division");
    return r;
}

StateFormat::SplineTableValues builtIn (const std::string& name) { return builtInShapeTable (name); }
// y 0 is the top, so the output falls from its highest at x 0 to its lowest at x 1; rampUp is the
// reverse.
StateFormat::SplineTableValues rampDown() { return makeShapeTable ({ { 0, 0, start }, { 1, 1, linear } }); }
StateFormat::SplineTableValues rampUp() { return makeShapeTable ({ { 0, 1, start }, { 1, 0, linear } }); }

StateFormat::SplineTableValues steps (const std::vector<double>& values)
{
    // Throws on an empty list and on more than eight values.
    if (values.empty() || values.size() > 8)
        throw std::invalid_argument ("one to eight steps");
    const double width = 1.0 / (double) values.size();
    // The first step starts at x 0 and holds its level up to its right edge.
    std::vector<ShapePoint> points { { 0.0, yOf (values[0]), start }, { width, yOf (values[0]), linear } };
    for (size_t k = 1; k < values.size(); ++k)
    {
        // A jump point at each later step's left edge makes a vertical step. Example: three values
        // put points at 0, 1/3, a jump at 1/3, then 2/3, a jump at 2/3, then 1.
        points.push_back ({ width * (double) k, yOf (values[k]), jump });
        points.push_back ({ width * (double) (k + 1), yOf (values[k]), linear });
    }
    return makeShapeTable (points);
}

StateFormat::SplineTableValues pitchSteps (const std::vector<int>& semitoneSteps)
{
    std::vector<double> values;
    for (int s : semitoneSteps)
        values.push_back (s / 36.0 / (double) pitchStepAmount);
    return steps (values);
}

PresetBuilder::PresetBuilder (MorvelAudioProcessor& p) : processor (p)
{
    // Every oscillator starts silent, so only those a recipe sets will sound.
    for (int osc = 1; osc <= 3; ++osc)
        set (oscParameter (osc, params::oscillator::volume), 0.0);
}

void PresetBuilder::set (int parameter, double value)
{
    // The negated comparison also rejects NaN, which fails both tests.
    if (parameter < 0 || parameter >= params::numParameters || ! (value >= 0.0 && value <= 1.0))
        throw std::out_of_range ("parameter " + std::to_string (parameter) + " = " + std::to_string (value));
    processor.getParameterHandler().setParameter (parameter, value);
}

void PresetBuilder::comment (const std::string& text)
{
    processor.setComments (juce::String::fromUTF8 (text.c_str()));
}

void PresetBuilder::classic (int osc, Shape shape, double volume, double tuneSemitones, double fineCents)
{
    processor.getWaveTables().setOscillatorType (osc - 1, OscillatorSlot::classicType);
    // The classic shape lives on each voice's oscillator, not in a parameter, so it is written to
    // every voice.
    forEveryVoice ([osc, shape] (MorvelVoice& voice) { voice.getSlot (osc - 1).getClassicOscillator().shape = (int) shape; });
    set (oscParameter (osc, params::oscillator::volume), volume);
    set (oscParameter (osc, params::oscillator::tune), semitones (tuneSemitones));
    set (oscParameter (osc, params::oscillator::fineTune), cents (fineCents));
}

void PresetBuilder::waveTable (int osc, const std::string& formula, double volume, double position,
                               double tuneSemitones, double fineCents)
{
    processor.getWaveTables().setOscillatorType (osc - 1, OscillatorSlot::waveTableType);
    processor.getWaveTables().loadExpressionWaveTable (osc - 1, formula);
    // The first voice reports its loaded table; a name other than the prefix plus the formula
    // means the formula built no table.
    if (processor.getFirstVoice()->getOscillatorWaveTableName (osc - 1) != morvel::expressionPrefix + formula)
        throw std::runtime_error ("formula gives no table: " + formula);
    set (oscParameter (osc, params::oscillator::volume), volume);
    set (oscParameter (osc, params::oscillator::tablePosition), position);
    set (oscParameter (osc, params::oscillator::tune), semitones (tuneSemitones));
    set (oscParameter (osc, params::oscillator::fineTune), cents (fineCents));
}

void PresetBuilder::spline (int osc, const StateFormat::SplineTableValues& shape, double volume,
                            double tuneSemitones, double fineCents)
{
    processor.getWaveTables().setOscillatorType (osc - 1, OscillatorSlot::splineType);
    {
        // The table is copied under the slot's shape lock, and the points are unpacked from it
        // only afterwards.
        const SplineShapeLock::ScopedLockType lock (processor.getSplines().getOscillatorShapeLock (osc - 1));
        std::copy (shape.begin(), shape.end(), processor.getSplines().getOscillatorSplineTable (osc - 1));
    }
    processor.getSplines().unpackOscillatorSplinePoints (osc - 1);
    set (oscParameter (osc, params::oscillator::volume), volume);
    set (oscParameter (osc, params::oscillator::tune), semitones (tuneSemitones));
    set (oscParameter (osc, params::oscillator::fineTune), cents (fineCents));
}

void PresetBuilder::warp (int osc, Warp mode, double amount)
{
    // Choice parameters store choice n as n/100: the same encoding is used for filter and
    // saturation types.
    set (oscParameter (osc, params::oscillator::warpMode), (int) mode / 100.0);
    set (oscParameter (osc, params::oscillator::mod), amount);
}

void PresetBuilder::pulseWidth (int osc, double width) { set (oscParameter (osc, params::oscillator::pulseWidth), width); }
void PresetBuilder::selfSync (int osc, double amount) { set (oscParameter (osc, params::oscillator::sync), amount); }

void PresetBuilder::syncTo (int osc, int masterOsc)
{
    // The master must come earlier: oscillator 3 may sync to 1 or 2, and oscillator 1 to none.
    // Each master has its own parameter after syncToFirst.
    if (masterOsc < 1 || masterOsc >= osc)
        throw std::invalid_argument ("an oscillator syncs to an earlier one");
    set (oscParameter (osc, params::oscillator::syncToFirst + masterOsc - 1), 1.0);
}

void PresetBuilder::filter (Filter type, double hz, double resonance, double drive, double keyTrack)
{
    set (params::filter::base + params::filter::type, (int) type / 100.0);
    // The filter type goes both into its parameter and straight to the processor.
    processor.setFilterType ((int) type);
    set (params::filter::base + params::filter::cutoff, cutoffHz (hz));
    set (params::filter::base + params::filter::resonance, resonance);
    set (params::filter::base + params::filter::overdrive, drive);
    set (params::filter::base + params::filter::keyTrack, keyTrack);
}

void PresetBuilder::envelope (int n, double attack, double decay, double sustain, double release, double curve, double hold)
{
    using namespace params::envelope;
    // Envelopes are numbered from 1 up to the layout's count.
    if (n < 1 || n > count)
        throw std::out_of_range ("envelope " + std::to_string (n));
    set (index (n - 1, params::envelope::attack), seconds (attack));
    set (index (n - 1, params::envelope::hold), seconds (hold));
    set (index (n - 1, params::envelope::decay), seconds (decay));
    set (index (n - 1, params::envelope::sustain), sustain);
    set (index (n - 1, params::envelope::release), seconds (release));
    set (index (n - 1, params::envelope::curve), curve);
}

void PresetBuilder::lfo (int n, const StateFormat::SplineTableValues& shape, double cycleBeats, CycleMode mode)
{
    if (n < 1 || n > params::lfo::count)
        throw std::out_of_range ("lfo " + std::to_string (n));
    {
        const SplineShapeLock::ScopedLockType lock (processor.getSplines().getEnvelopeShapeLock (n - 1));
        std::copy (shape.begin(), shape.end(), processor.getSplines().getEnvelopeSplineTable (n - 1));
    }
    // Marked dirty after the copy, so the new table is taken up; the rate and cycle mode follow.
    processor.getSplines().markSplineEnvelopeDirty (n - 1);
    set (params::lfo::index (n - 1, params::lfo::rate), beats (cycleBeats));
    processor.getSplines().setSplineEnvelopeCycleMode (n - 1, (int) mode);
}

void PresetBuilder::route (int source, int parameter, float amount)
{
    const int target = parameterToModulationTarget (parameter);
    // Throws when the source is not a voice source or the parameter maps to no valid target.
    if (! modulation::isVoiceSource (source) || ! modulation::isValidTarget (target))
        throw std::invalid_argument ("no route from " + std::to_string (source) + " to parameter " + std::to_string (parameter));
    forEveryVoice ([=] (MorvelVoice& voice) { voice.getModulationList().addModulation (target, source, amount); });
    // The first voice serves as the witness that the lists took the route.
    if (! processor.getFirstVoice()->getModulationList().hasTarget (target))
        throw std::runtime_error ("route refused: parameter " + std::to_string (parameter));
    processor.getSplines().updateSplineEnvelopeWrappers();
}

void PresetBuilder::wheelScales (int source, int parameter, float amount, float routeAmount)
{
    // The route is made first, so that its slot exists for the wheel to scale by amount.
    route (source, parameter, routeAmount);
    const int target = parameterToModulationTarget (parameter);
    // The mod wheel is the last aux source.
    constexpr int wheel = params::aux::numSources - 1;
    auto& handler = processor.getParameterHandler();
    handler.addSlotAuxModulation (target, source, wheel);
    handler.setSlotAuxAmount ({ target, source }, wheel, amount);
}

void PresetBuilder::aux (int n, double value)
{
    if (n < 1 || n > params::aux::count)
        throw std::out_of_range ("aux " + std::to_string (n));
    set (params::aux::index (n - 1), value);
}

void PresetBuilder::auxRoute (int n, int parameter, float amount)
{
    if (n < 1 || n > params::aux::count)
        throw std::out_of_range ("aux " + std::to_string (n));
    auto& handler = processor.getParameterHandler();
    // Aux numbers are 1-based in recipes and 0-based in the handler.
    handler.addAuxParameterModulation (n - 1, parameter);
    handler.setAuxParameterModulationAmount (n - 1, parameter, amount);
}

void PresetBuilder::wheelRoute (int parameter, float amount)
{
    constexpr int wheel = params::aux::numSources - 1;
    auto& handler = processor.getParameterHandler();
    handler.addAuxParameterModulation (wheel, parameter);
    handler.setAuxParameterModulationAmount (wheel, parameter, amount);
}

void PresetBuilder::playMode (PlayMode mode)
{
    processor.getSynthesizer().requestedNoteMode = (int) mode;
    processor.getSynthesizer().noteMode = (int) mode;
}

void PresetBuilder::glide (double value) { set (params::voice::glide, value); }
void PresetBuilder::bend (int s) { set (params::voice::bendRange, bendRange (s)); }

void PresetBuilder::unison (int voices, double spread)
{
    if (voices < 1 || voices > 5)
        throw std::out_of_range ("unison " + std::to_string (voices));
    // One to five voices are stored as (voices − 1)/100: three voices give 0.02.
    set (params::voice::unison, (voices - 1) / 100.0);
    set (params::voice::spread, spread);
}

void PresetBuilder::saturation (Saturation type, double amount)
{
    set (params::saturation::type, (int) type / 100.0);
    set (params::saturation::amount, amount);
}

void PresetBuilder::chorus (double mix, double depth)
{
    set (params::chorus::mix, mix);
    set (params::chorus::depth, depth);
}

void PresetBuilder::echo (double b, double feedback, double mix, double stereo, double colour, double flutter, double saturationAmount)
{
    set (params::echo::time, echoBeats (b));
    set (params::echo::feedback, feedback);
    set (params::echo::mix, mix);
    set (params::echo::stereo, stereo);
    set (params::echo::colour, colour);
    set (params::echo::flutter, flutter);
    set (params::echo::saturation, saturationAmount);
}

void PresetBuilder::reverb (double size, double mix, double colour, double gate, double ducking)
{
    set (params::reverb::roomSize, size);
    set (params::reverb::mix, mix);
    set (params::reverb::colour, colour);
    set (params::reverb::gate, gate);
    set (params::reverb::ducking, ducking);
}

void PresetBuilder::compressor (double threshold, double amount, double attack, double release, double hold)
{
    set (params::compressor::threshold, threshold);
    set (params::compressor::ratio, amount);
    set (params::compressor::attack, attack);
    set (params::compressor::release, release);
    set (params::compressor::hold, hold);
}

void PresetBuilder::scaleVolumes (double factor)
{
    auto& handler = processor.getParameterHandler();
    // Copied by value before the loop, since route() below adds to the list being read.
    const auto routes = processor.getFirstVoice()->getModulationList().getRoutes();
    for (int osc = 1; osc <= 3; ++osc)
    {
        const int volume = oscParameter (osc, params::oscillator::volume);
        // Example: a stored volume of 0.8 with factor 0.5 gives 0.4; results stay within 0..1 and
        // are rounded to thousandths.
        set (volume, knobStep (std::clamp (handler.getStoredValue (volume) * factor, 0.0, 1.0)));
        // Routes into the volume add to it: they scale with it, so a gate keeps its shape.
        for (const auto& r : routes)
            if (r.target == parameterToModulationTarget (volume))
                route (r.source, volume, (float) knobStep (std::clamp (r.amount * factor, -1.0, 1.0)));
    }
}

void PresetBuilder::forEveryVoice (const std::function<void (MorvelVoice&)>& action)
{
    for (auto* voice : processor.getAllVoices())
    {
        // Each voice is changed only while its own lock is held.
        const RankedLock::ScopedLockType lock (voice->getLock());
        action (*voice);
    }
}
} // namespace recipe
