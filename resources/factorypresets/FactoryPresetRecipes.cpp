/*
 * Lists the factory and expansion preset recipes. Each entry gives a group path, a name, a
 * description, and a capture-free lambda that sets up a PresetBuilder through its oscillator,
 * filter, envelope, LFO, routing and effect calls. The helpers at the top turn one-based
 * oscillator numbers and filter fields into the flat parameter indices that the route calls
 * target. makeRecipes builds the whole list as one value, and none of the lambdas run here.
 * factoryPresetRecipes keeps that list in a function-local static, so it is built on the first
 * call and every later call returns the same vector.
 */
#include "resources/factorypresets/FactoryPresetRecipes.h"

#include "services/ParameterLayout.h"

namespace
{
using namespace recipe;

// This string is the first field of every recipe. The expansion path is the factory path plus one
// more level after a slash.
const std::string factory = "factory";
const std::string expansion = "factory/expansion";

// Parameters by name.
constexpr int cutoff = params::filter::base + params::filter::cutoff;
// Filter targets are the filter block's base index plus a field offset, formed the same way as
// cutoff above.
constexpr int resonance = params::filter::base + params::filter::resonance;
// Recipes number oscillators from 1, while params::oscillator::index takes a zero-based
// oscillator, so each helper subtracts one. For example, tune (1) gives index (0, tune) and tune
// (3) gives index (2, tune); passing 0 would hand index -1.
constexpr int tune (int osc) { return params::oscillator::index (osc - 1, params::oscillator::tune); }
constexpr int fine (int osc) { return params::oscillator::index (osc - 1, params::oscillator::fineTune); }
// The pulse-width field is what the PWM recipe routes LFOs onto, on top of the static width set by
// pulseWidth.
constexpr int width (int osc) { return params::oscillator::index (osc - 1, params::oscillator::pulseWidth); }
// The volume field is the target for the gating, pumping and fading routes from LFOs and
// envelopes.
constexpr int volume (int osc) { return params::oscillator::index (osc - 1, params::oscillator::volume); }
// The sync field is what the sync recipes sweep with envelope routes, next to a selfSync call on
// the same oscillator.
constexpr int sync (int osc) { return params::oscillator::index (osc - 1, params::oscillator::sync); }
// This helper reads the oscillator's mod field; the recipes that call warp route an LFO onto it.
constexpr int warpAmount (int osc) { return params::oscillator::index (osc - 1, params::oscillator::mod); }
// The wave-table position field is targeted by LFOs, envelopes, the mod wheel and aux 1 in the
// table-scanning recipes.
constexpr int position (int osc) { return params::oscillator::index (osc - 1, params::oscillator::tablePosition); }

// Formulas of the wave-table menu's factory tables.
const std::string initTable = "tfold(window3*(tri(w*(1.5+z*4))+0.2*saw(w*(3+(1-z)*8)))+0.2*square(w*(1+z)*4))";
// These formula strings are passed as they stand to waveTable, and most of them are shared by two
// or more presets; jagged, for instance, appears in three.
const std::string almostResonance1 = "sin(w*pi)^1*sin(pi*w+(w*3)^(z*5))";
const std::string almostResonance2 = "sin(pi*w)^0.5*sin(2*pi*w*(0.2+(z^(w*5)))*16)";
const std::string jagged = "(((z+0.5)*x*10.5)%3.3)/4";
const std::string roary = "tfold(5*sin(w*pi)*(w+((x/512)*((z*10.1)+0.5)*1024)%4)*0.5)";
const std::string vocaly = "sqrt(sin(w*pi))*tfold(x*(1+z*7))*sin(w*pi*(1+z)*13)";
const std::string vocaly2 = "cos(x*pi/2)*(0.5*sin(((z*7)+1)*3*x)+.20*sin(((z*4)+1)*2*x)+.08*sin((((1-z)*2)+1)*10*x))";
const std::string vocaly3 = "1.2*cos(x*pi/2)*(0.5*tfold(((z*5.5)+1)*1.3*x)+.20*tfold(((z*1.2*4)+1)*2*x)+.12*tfold(1.2*(((1-z)*2)+1)*10*x))";
const std::string tfoldSqueal = "tfold((w+2)*sin(w*pi)^1*tri(w+(w*2)^(z*3)))";
const std::string sawSqueal = "((saw(w)*50)%((((1-z)*0.8)+0.2)*50))/(50-z*40.)";

// Partials of a struck bar or bell, as semitones above the fundamental.
constexpr double bellPartial2 = 17.58; // ratio 2.76
// Worked: 12 * log2 (2.76) is about 17.58 and 12 * log2 (5.4) is about 29.2, so each ratio becomes
// the semitone offset that classic takes after the level.
constexpr double bellPartial3 = 29.2;  // ratio 5.4

// Vibrato the mod wheel brings in: LFO 1 at a third of a beat on the oscillators' fine tune.
void wheelVibrato (PresetBuilder& b, std::initializer_list<int> oscillators, float depth)
{
    // This sets LFO 1 itself, and the recipes that call it use LFO 1 for nothing else.
    b.lfo (1, builtIn ("sine"), 1.0 / 3.0, noteLoop);
    // Each listed oscillator gets one wheel-scaled route with the same depth; an empty list would
    // set up the LFO with no routes.
    for (int osc : oscillators)
        b.wheelScales (lfo (1), fine (osc), depth);
}

// Returns the recipes by value in this order: factory basses, leads, pads, keys, plucks, bells,
// effects and sequences, then the same groups for the expansion. Every name starts with the
// two-letter prefix of its section.
std::vector<FactoryPresetRecipe> makeRecipes()
{
    return {
        //==== factory: basses
        { factory, "BA Deep Sub", "Sine an octave down with a soft triangle on top. Mono with a short glide; the tube stage adds warmth on small speakers.",
          [] (PresetBuilder& b) {
              // The -12 puts oscillator 1 an octave down, as the description says, while
              // oscillator 2 keeps the played pitch.
              b.classic (1, sine, 0.9, -12);
              b.classic (2, triangle, 0.22);
              // filter takes three to five values across the recipes, and any values not passed
              // are left to the builder.
              b.filter (basicLowPass, 650, 0.1);
              b.envelope (1, 0.003, 0.4, 0.85, 0.12, 0.3);
              b.playMode (monophonic);
              b.glide (0.08);
              b.saturation (tube, 0.22);
          } },
        { factory, "BA Acid Line", "Diode ladder swept by a fast envelope. Play legato to slide between notes; raise resonance for more squelch.",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.85);
              // The low 280 is the cutoff that the positive envelope 2 route below moves away
              // from.
              b.filter (diodeLadder, 280, 0.82, 0.35, 0.25);
              // Envelope 2 feeds only the cutoff route. Envelope 1 is never the source of a route
              // in any recipe here; only envelopes 2 and 3 are.
              b.envelope (2, 0.001, 0.22, 0.0, 0.15, 0.6);
              b.route (envelope (2), cutoff, 0.42f);
              b.envelope (1, 0.001, 0.3, 0.7, 0.06);
              b.playMode (monophonic);
              b.glide (0.18);
              b.saturation (dist2, 0.2);
              b.echo (0.75, 0.3, 0.15, 0.4, 0.6);
          } },
        { factory, "BA Reese Unison", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.6);
              // Only oscillator 2 gets a fifth value, 14, so the two saws differ in that value
              // alone.
              b.classic (2, saw, 0.6, 0, 14);
              b.classic (3, sine, 0.5, -12);
              b.unison (2, 0.35);
              b.filter (transistorLadder, 900, 0.25, 0.3, 0.2);
              // An 8-beat host-synced sine moves the cutoff by a small 0.07.
              b.lfo (1, builtIn ("sine"), 8, hostSynced);
              b.route (lfo (1), cutoff, 0.07f);
              b.envelope (1, 0.005, 0.5, 0.9, 0.15);
              b.playMode (monophonic);
              b.saturation (dist1, 0.25);
          } },
        { factory, "BA Warp Growl", "LFO 1 moves the phase warp and the table position in eighth notes, locked to the host's tempo.",
          [] (PresetBuilder& b) {
              // The -12 in fifth place is the semitone offset of waveTable, matching the sine an
              // octave down on oscillator 2.
              b.waveTable (1, roary, 0.8, 0.35, -12);
              b.warp (1, bendPlus, 0.35);
              // Half a beat is the eighth note of the description. One LFO feeds both the warp
              // field (0.35) and the table position (0.2) of oscillator 1.
              b.lfo (1, builtIn ("triangle"), 0.5, hostSynced);
              b.route (lfo (1), warpAmount (1), 0.35f);
              b.route (lfo (1), position (1), 0.2f);
              b.classic (2, sine, 0.5, -12);
              b.filter (transistorLadder, 1400, 0.35, 0.4, 0.2);
              b.envelope (1, 0.003, 0.4, 0.9, 0.1);
              b.playMode (monophonic);
          } },
        { factory, "BA Punch Square", "",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.7);
              // The pulse width is set right after the square is chosen, since pulseWidth
              // addresses the same oscillator number.
              b.pulseWidth (1, 0.32);
              b.classic (2, sine, 0.6, -12);
              b.filter (k2Pole, 500, 0.35, 0.3, 0.3);
              // This envelope's third value is 0.0, and its only job is the 0.3 cutoff route.
              b.envelope (2, 0.001, 0.15, 0.0, 0.1, 0.6);
              b.route (envelope (2), cutoff, 0.3f);
              b.envelope (1, 0.001, 0.35, 0.6, 0.08, 0.5);
              b.compressor (0.4, 0.6, 0.2, 0.4, 0.1);
          } },

        //==== factory: leads
        { factory, "LD Sync Scream", "An envelope sweeps the saw's sync. Mod wheel: vibrato.",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.75);
              // selfSync gives oscillator 1 a sync of 0.35, and envelope 2 then sweeps the same
              // sync field by 0.45; together they make the sync sweep of the description.
              b.selfSync (1, 0.35);
              b.envelope (2, 0.001, 0.7, 0.2, 0.3, 0.5);
              b.route (envelope (2), sync (1), 0.45f);
              b.classic (2, saw, 0.4, 0, 9);
              b.filter (transistorLadder, 5000, 0.2, 0.3, 0.3);
              b.playMode (monophonic);
              b.glide (0.15);
              // This gives vibrato on both saws at depth 0.35.
              wheelVibrato (b, { 1, 2 }, 0.35f);
              b.echo (0.5, 0.35, 0.2, 0.5, 0.55);
              b.reverb (0.5, 0.15);
          } },
        { factory, "LD Wheel Vibrato Square", "The mod wheel brings in vibrato on both oscillators.",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.6);
              b.pulseWidth (1, 0.5);
              // Oscillator 2 sits an octave up (12) with a narrower 0.25 pulse, against the 0.5
              // pulse of oscillator 1.
              b.classic (2, square, 0.35, 12, 4);
              b.pulseWidth (2, 0.25);
              b.filter (svfLowPass, 3500, 0.15, 0.0, 0.4);
              // Depth 0.5 is the deepest of the four wheelVibrato calls in the list.
              wheelVibrato (b, { 1, 2 }, 0.5f);
              b.envelope (1, 0.01, 0.3, 0.85, 0.25);
              b.echo (0.75, 0.3, 0.18);
              b.reverb (0.4, 0.18);
          } },
        { factory, "LD Supersaw", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.55);
              // Oscillator 2 is an octave up, and 5 is the largest first value given to unison
              // anywhere in the list.
              b.classic (2, saw, 0.3, 12, -6);
              b.unison (5, 0.5);
              b.filter (svfLowPass, 7000, 0.1);
              b.envelope (1, 0.01, 0.5, 0.85, 0.35);
              b.chorus (0.3, 0.45);
              b.reverb (0.55, 0.22);
          } },
        { factory, "LD Vocal Formant", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, vocaly2, 0.7, 0.2);
              // A 2-beat host-synced triangle moves the vocaly2 table position of oscillator 1 by
              // 0.3.
              b.lfo (1, builtIn ("triangle"), 2, hostSynced);
              b.route (lfo (1), position (1), 0.3f);
              b.classic (2, saw, 0.2, -12);
              b.filter (k2Pole, 3200, 0.35);
              b.envelope (1, 0.02, 0.4, 0.85, 0.3);
              b.echo (0.75, 0.4, 0.2, 0.6);
          } },
        { factory, "LD Mono Glide Saw", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.7);
              b.classic (2, square, 0.45, -12);
              b.filter (transistorLadder, 2200, 0.45, 0.4, 0.35);
              b.envelope (2, 0.002, 0.35, 0.3, 0.2);
              b.route (envelope (2), cutoff, 0.2f);
              b.envelope (1, 0.005, 0.3, 0.9, 0.15);
              b.playMode (monophonic);
              // 0.35 is the longest glide in the list.
              b.glide (0.35);
              // This is the only bend call in the list.
              b.bend (7);
          } },

        //==== factory: pads
        { factory, "PD Warm Strings", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.45);
              b.classic (2, saw, 0.45, 0, 7);
              // The third saw is an octave down, with -5 as its fifth value against the +7 of
              // oscillator 2.
              b.classic (3, saw, 0.35, -12, -5);
              b.unison (3, 0.3);
              b.filter (transistorLadder, 3000, 0.12, 0.0, 0.3);
              // An 8-beat note-loop sine moves the cutoff by a slight 0.05.
              b.lfo (1, builtIn ("sine"), 8, noteLoop);
              b.route (lfo (1), cutoff, 0.05f);
              b.envelope (1, 0.7, 1.5, 0.85, 1.4, 0.3);
              b.chorus (0.55, 0.5);
              b.reverb (0.7, 0.35);
          } },
        { factory, "PD Glass Choir", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, vocaly3, 0.6, 0.3);
              // Oscillator 2 takes a second formula an octave up, with the same value order as
              // classic after the position.
              b.waveTable (2, vocaly, 0.35, 0.5, 12, 6);
              // Each table gets its own LFO on its own position: LFO 1 is an 8-beat sine and LFO 2
              // is a 4-beat triangle, both looping per note.
              b.lfo (1, builtIn ("sine"), 8, noteLoop);
              b.route (lfo (1), position (1), 0.25f);
              b.lfo (2, builtIn ("triangle"), 4, noteLoop);
              b.route (lfo (2), position (2), 0.2f);
              b.filter (svfLowPass, 6000, 0.1);
              b.envelope (1, 0.9, 2.0, 0.8, 2.0);
              b.chorus (0.4, 0.6);
              b.reverb (0.8, 0.45, 0.6);
          } },
        { factory, "PD Evolving Spline", "Two drawn spline waves. LFO 1 opens the filter over four bars, LFO 2 fades the upper wave in and out.",
          [] (PresetBuilder& b) {
              // spline takes a built-in shape through the same builtIn helper that the LFO calls
              // use, where classic takes a wave kind.
              b.spline (1, builtIn ("whackyshape"), 0.55);
              b.spline (2, builtIn ("saturated_sine"), 0.45, 12, 5);
              b.filter (basicLowPass, 2500, 0.35, 0.0, 0.2);
              // 16 beats are the four bars of the description, and the 8-beat triangle on the
              // volume of oscillator 2 gives the fading in and out.
              b.lfo (1, builtIn ("sine"), 16, hostSynced);
              b.route (lfo (1), cutoff, 0.15f);
              b.lfo (2, builtIn ("triangle"), 8, noteLoop);
              b.route (lfo (2), volume (2), 0.3f);
              b.envelope (1, 1.2, 2.0, 0.9, 2.2);
              b.echo (1.5, 0.4, 0.15, 0.7);
              b.reverb (0.75, 0.4);
          } },
        { factory, "PD Dark Drone", "",
          [] (PresetBuilder& b) {
              // Oscillators 1 and 2 are an octave down, and oscillator 3 is two octaves down at
              // -24.
              b.classic (1, saw, 0.55, -12);
              b.classic (2, saw, 0.5, -12, 8);
              b.classic (3, square, 0.3, -24);
              b.filter (diodeLadder, 260, 0.6, 0.3, 0.3);
              // 32 beats is the longest LFO length in the list; a separate 12-beat triangle moves
              // the resonance.
              b.lfo (1, builtIn ("sine"), 32, hostSynced);
              b.route (lfo (1), cutoff, 0.12f);
              b.lfo (2, builtIn ("triangle"), 12, noteLoop);
              b.route (lfo (2), resonance, 0.2f);
              b.envelope (1, 1.5, 2.0, 1.0, 3.0);
              b.saturation (quadTube, 0.35);
              b.reverb (0.9, 0.5, 0.3);
          } },
        { factory, "PD Airy Shimmer", "",
          [] (PresetBuilder& b) {
              // Oscillator 1 is an octave up and runs through the high-pass filter type.
              b.waveTable (1, almostResonance2, 0.6, 0.5, 12);
              b.classic (2, triangle, 0.4);
              b.filter (svfHighPass, 500, 0.3);
              b.lfo (1, builtIn ("sine"), 4, noteLoop);
              b.route (lfo (1), position (1), 0.3f);
              b.envelope (1, 0.8, 1.0, 0.8, 2.5);
              // This echo passes six of the up to seven values echo takes here.
              b.echo (0.75, 0.55, 0.3, 0.8, 0.7, 0.3);
              b.reverb (0.85, 0.5, 0.7);
          } },

        //==== factory: keys
        { factory, "KY Electric Piano", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.8);
              b.classic (2, sine, 0.3, 12);
              // 28 semitones is two octaves and a major third. The 0.02 level partial is the
              // target of the 0.4 volume route from envelope 2 below.
              b.classic (3, sine, 0.02, 28);
              b.envelope (2, 0.001, 0.25, 0.0, 0.2, 0.7);
              b.route (envelope (2), volume (3), 0.4f);
              b.filter (basicLowPass, 5000, 0.0, 0.0, 0.5);
              b.envelope (1, 0.001, 2.0, 0.25, 0.4, 0.7);
              b.chorus (0.35, 0.4);
              b.reverb (0.5, 0.18);
          } },
        { factory, "KY Drawbar Organ", "Sixteen, eight and two-and-two-thirds foot sines through the chorus and a light tube drive.",
          [] (PresetBuilder& b) {
              // The three offsets are -12, 0 and 19. 19 semitones is an octave and a fifth, a
              // ratio of 2^(19/12), about 3, which matches 8 / 2.667 for the two-and-two-thirds
              // foot stop against eight foot.
              b.classic (1, sine, 0.5, -12);
              b.classic (2, sine, 0.5);
              b.classic (3, sine, 0.35, 19);
              b.filter (off, 22050, 0.0);
              b.envelope (1, 0.003, 0.1, 1.0, 0.04, 0.0);
              b.chorus (0.6, 0.85);
              b.saturation (tube, 0.3);
              b.reverb (0.45, 0.15);
          } },
        { factory, "KY Funk Clav", "",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.7);
              // A 0.15 pulse is narrow, and it goes through the band-pass type.
              b.pulseWidth (1, 0.15);
              b.classic (2, saw, 0.3, 12);
              // The band-pass cutoff is what the 0.25 route from envelope 2 below moves.
              b.filter (svfBandPass, 1400, 0.55, 0.0, 0.5);
              b.envelope (2, 0.001, 0.18, 0.15, 0.1, 0.6);
              b.route (envelope (2), cutoff, 0.25f);
              b.envelope (1, 0.001, 0.45, 0.25, 0.08, 0.6);
              b.saturation (dist2, 0.25);
          } },
        { factory, "KY Soft Keys", "",
          [] (PresetBuilder& b) {
              b.classic (1, triangle, 0.7);
              b.waveTable (2, initTable, 0.25, 0.15);
              b.filter (basicLowPass, 2400, 0.2, 0.0, 0.4);
              b.envelope (1, 0.004, 1.6, 0.3, 0.5, 0.6);
              b.chorus (0.25, 0.3);
              b.reverb (0.55, 0.25);
          } },

        //==== factory: plucks
        { factory, "PL Nylon Pluck", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.7);
              // Oscillator 2 is a triangle an octave up, under the saw.
              b.classic (2, triangle, 0.4, 12);
              b.filter (k2Pole, 900, 0.2, 0.0, 0.5);
              b.envelope (2, 0.001, 0.3, 0.0, 0.3, 0.7);
              // Envelope 2 opens the cutoff by 0.35, and its third value is 0.0 like the amplitude
              // envelope set after it.
              b.route (envelope (2), cutoff, 0.35f);
              b.envelope (1, 0.001, 0.9, 0.0, 0.35, 0.7);
              b.reverb (0.45, 0.2);
          } },
        { factory, "PL Marimba", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.8);
              // 24 semitones is two octaves up. The tiny 0.02 level partial is the target of the
              // volume route from envelope 2.
              b.classic (2, sine, 0.02, 24);
              b.envelope (2, 0.001, 0.08, 0.0, 0.05, 0.6);
              b.route (envelope (2), volume (2), 0.5f);
              b.envelope (3, 0.001, 0.03, 0.0, 0.03, 0.6);
              // Envelope 3 adds a small 0.01 movement to the coarse tune of oscillator 1.
              b.route (envelope (3), tune (1), 0.01f);
              b.filter (basicLowPass, 8000, 0.0);
              b.envelope (1, 0.001, 0.55, 0.0, 0.4, 0.75);
              b.reverb (0.4, 0.18);
          } },
        { factory, "PL Dotted Echo Pluck", "The echo repeats on dotted eighths of the host's tempo.",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.5);
              b.pulseWidth (1, 0.4);
              b.classic (2, saw, 0.4, 0, -7);
              b.filter (transistorLadder, 1200, 0.35, 0.2, 0.4);
              b.envelope (2, 0.001, 0.25, 0.0, 0.2);
              b.route (envelope (2), cutoff, 0.3f);
              b.envelope (1, 0.001, 0.35, 0.0, 0.25, 0.6);
              // The first echo value is the delay in beats. 0.75 is the dotted eighth of the
              // description: an eighth (0.5) plus half again (0.25).
              b.echo (0.75, 0.5, 0.38, 0.7, 0.6, 0.15);
              b.reverb (0.5, 0.15);
          } },
        { factory, "PL Harp Glint", "",
          [] (PresetBuilder& b) {
              // pointy_triangle is drawn as the spline of oscillator 1, and a sine an octave up
              // sits beside it.
              b.spline (1, builtIn ("pointy_triangle"), 0.6);
              b.classic (2, sine, 0.3, 12);
              b.filter (svfLowPass, 5000, 0.1, 0.0, 0.3);
              b.envelope (2, 0.001, 0.2, 0.0, 0.2);
              b.route (envelope (2), cutoff, 0.15f);
              b.envelope (1, 0.001, 1.8, 0.0, 1.2, 0.7);
              b.echo (1.0, 0.25, 0.12);
              b.reverb (0.65, 0.3);
          } },

        //==== factory: bells
        { factory, "BL Inharmonic Bell", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.6);
              // The partials use the ratio constants above instead of whole semitones, which keeps
              // them off the harmonic series.
              b.classic (2, sine, 0.4, bellPartial2);
              b.classic (3, sine, 0.05, bellPartial3);
              b.envelope (2, 0.001, 0.6, 0.0, 0.5, 0.6);
              // The third partial starts at 0.05, and envelope 2 adds 0.3 to its volume.
              b.route (envelope (2), volume (3), 0.3f);
              b.filter (svfLowPass, 9000, 0.0);
              b.envelope (1, 0.001, 3.5, 0.0, 2.5, 0.7);
              b.reverb (0.7, 0.3);
          } },
        { factory, "BL Crystal Glass", "",
          [] (PresetBuilder& b) {
              // The table sits an octave up through the high-pass type.
              b.waveTable (1, almostResonance1, 0.5, 0.75, 12);
              b.classic (2, sine, 0.5, 24);
              b.filter (svfHighPass, 350, 0.2);
              b.envelope (1, 0.001, 2.5, 0.1, 2.0, 0.7);
              b.echo (0.5, 0.45, 0.25, 0.8, 0.7);
              b.reverb (0.8, 0.4);
          } },
        { factory, "BL Hard Sync Chime", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.45);
              // 31 semitones is two octaves and a fifth.
              b.classic (2, square, 0.3, 31);
              // syncTo appears only here, with oscillator 2 following oscillator 1.
              b.syncTo (2, 1);
              b.envelope (2, 0.001, 1.5, 0.0, 1.0, 0.6);
              // The negative amount moves the tune of oscillator 2 the opposite way to the
              // positive tune routes elsewhere.
              b.route (envelope (2), tune (2), -0.04f);
              b.filter (svfLowPass, 4500, 0.3);
              b.envelope (1, 0.001, 3.0, 0.0, 2.5, 0.7);
              b.reverb (0.7, 0.3);
          } },

        //==== factory: effects
        { factory, "FX Laser Zap", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.6);
              // Oscillator 2 sits a fifth (7 semitones) up.
              b.classic (2, square, 0.4, 7);
              b.envelope (2, 0.001, 0.25, 0.0, 0.2, 0.8);
              // Both coarse tunes take the same 0.45 from envelope 2.
              b.route (envelope (2), tune (1), 0.45f);
              b.route (envelope (2), tune (2), 0.45f);
              b.filter (transistorLadder, 2500, 0.65, 0.4);
              b.envelope (1, 0.001, 0.35, 0.0, 0.2, 0.6);
              b.echo (0.5, 0.55, 0.35, 0.9, 0.6);
          } },
        { factory, "FX Rising Sweep", "Hold a note or a chord: over four bars a one-shot LFO opens the filter and moves the wave table once.",
          [] (PresetBuilder& b) {
              b.waveTable (1, sawSqueal, 0.6, 0.2);
              b.classic (2, saw, 0.3, -12);
              // rampUp() with oneShot over 16 beats runs once across the four bars of the
              // description. It feeds the cutoff by 0.32 and the table position by 0.4.
              b.lfo (1, rampUp(), 16, oneShot);
              b.route (lfo (1), cutoff, 0.32f);
              b.route (lfo (1), position (1), 0.4f);
              b.filter (transistorLadder, 4100, 0.55, 0.3);
              b.envelope (1, 0.5, 2.0, 1.0, 2.5);
              b.echo (0.5, 0.5, 0.25);
              b.reverb (0.85, 0.45);
          } },

        //==== factory: sequences
        { factory, "SQ Sixteenth Bass Steps", "Hold one note: LFO 1 steps the pitch and LFO 2 accents the filter in sixteenths, locked to the host's bar.",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.65);
              b.classic (2, square, 0.35, -12);
              // pitchSteps takes eight semitone values. Spread over a 2-beat LFO, each step lasts
              // a quarter of a beat, the sixteenths of the description.
              b.lfo (1, pitchSteps ({ 0, 0, 12, 0, 7, 0, 10, 12 }), 2, hostSynced);
              // Every route from a pitchSteps LFO in the list uses pitchStepAmount rather than a
              // literal amount.
              b.route (lfo (1), tune (1), pitchStepAmount);
              b.route (lfo (1), tune (2), pitchStepAmount);
              // Each steps list stays within -1 to 1, and here LFO 2 uses one to accent the cutoff
              // by 0.15.
              b.lfo (2, steps ({ 1, -0.3, 0.5, -0.5, 1, -0.2, 0.6, -0.6 }), 2, hostSynced);
              b.route (lfo (2), cutoff, 0.15f);
              b.filter (transistorLadder, 900, 0.55, 0.3, 0.3);
              b.envelope (1, 0.002, 0.3, 0.9, 0.1);
              b.playMode (monophonic);
          } },
        { factory, "SQ Pumping Chords", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.45);
              b.classic (2, saw, 0.45, 0, 8);
              b.classic (3, square, 0.3, 12);
              // sidechain_medium over one beat, host-synced, gives the pumping.
              b.lfo (1, builtIn ("sidechain_medium"), 1, hostSynced);
              // The loop gives all three oscillators the same 0.35 volume route.
              for (int osc = 1; osc <= 3; ++osc)
                  b.route (lfo (1), volume (osc), 0.35f);
              b.filter (transistorLadder, 4000, 0.15);
              b.envelope (1, 0.01, 0.5, 0.9, 0.3);
              b.chorus (0.3, 0.4);
              b.reverb (0.5, 0.2);
          } },

        //==== expansion: basses
        { expansion, "BA Rubber Pluck", "",
          [] (PresetBuilder& b) {
              b.classic (1, triangle, 0.8, -12);
              b.classic (2, square, 0.35);
              // The narrow 0.2 pulse is on oscillator 2, while oscillator 1 is a triangle an
              // octave down.
              b.pulseWidth (2, 0.2);
              b.filter (k2Pole, 350, 0.5, 0.5, 0.2);
              b.envelope (2, 0.001, 0.12, 0.0, 0.1, 0.6);
              b.route (envelope (2), cutoff, 0.35f);
              b.envelope (3, 0.001, 0.05, 0.0, 0.05, 0.6);
              // Envelope 3 adds a small 0.03 movement to the tune of oscillator 1.
              b.route (envelope (3), tune (1), 0.03f);
              b.envelope (1, 0.001, 0.5, 0.4, 0.1);
          } },
        { expansion, "BA Wheel Growl", "The mod wheel opens the filter and scans the wave table.",
          [] (PresetBuilder& b) {
              b.waveTable (1, tfoldSqueal, 0.7, 0.1, -12);
              b.classic (2, sine, 0.5, -12);
              b.filter (diodeLadder, 500, 0.5, 0.5, 0.2);
              // wheelRoute takes only a target and an amount, where wheelScales also names an LFO.
              // Here the wheel moves the table position (0.6) and the cutoff (0.3).
              b.wheelRoute (position (1), 0.6f);
              b.wheelRoute (cutoff, 0.3f);
              b.envelope (1, 0.003, 0.5, 0.9, 0.12);
              b.playMode (monophonic);
              b.glide (0.1);
          } },
        { expansion, "BA Wobble Eighths", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.6, -12);
              b.classic (2, square, 0.5, -12, 6);
              // Half a beat, host-synced, gives the eighth-note sine of the preset name.
              b.lfo (1, builtIn ("sine"), 0.5, hostSynced);
              b.route (lfo (1), cutoff, 0.22f);
              b.filter (transistorLadder, 700, 0.55, 0.5, 0.1);
              b.saturation (dist1, 0.35);
              b.envelope (1, 0.003, 0.4, 1.0, 0.1);
              b.playMode (monophonic);
          } },
        { expansion, "BA Spline Sub Tone", "",
          [] (PresetBuilder& b) {
              b.spline (1, builtIn ("analog_square"), 0.7, -12);
              b.classic (2, sine, 0.6, -12);
              b.filter (basicLowPass, 900, 0.3, 0.0, 0.3);
              b.envelope (1, 0.002, 0.6, 0.7, 0.12);
              // retrigger appears here and in LD Tube Drive Lead, and every other playMode call
              // chooses monophonic.
              b.playMode (retrigger);
              b.glide (0.05);
          } },
        { expansion, "BA Crushed Square", "",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.6, -12);
              b.pulseWidth (1, 0.45);
              b.classic (2, saw, 0.3, 0, -10);
              // crush is used on a square an octave down.
              b.saturation (crush, 0.55);
              b.filter (svfLowPass, 1800, 0.3);
              b.envelope (1, 0.001, 0.35, 0.6, 0.1);
              // This compressor passes two values, where the Punch Square passes five.
              b.compressor (0.35, 0.5);
          } },
        { expansion, "BA Detuned Octaves", "",
          [] (PresetBuilder& b) {
              // The three oscillators sit an octave down, at the played pitch and an octave up,
              // each with a different fifth value.
              b.classic (1, saw, 0.5, -12);
              b.classic (2, square, 0.45, 0, 5);
              b.classic (3, saw, 0.35, 12, -8);
              b.unison (2, 0.25);
              b.filter (transistorLadder, 1100, 0.3, 0.3, 0.3);
              b.envelope (2, 0.002, 0.4, 0.2, 0.2);
              b.route (envelope (2), cutoff, 0.2f);
              b.envelope (1, 0.002, 0.5, 0.85, 0.12);
          } },

        //==== expansion: leads
        { expansion, "LD Bright PWM", "",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.6);
              // Both pulse widths start at 0.5, and each has its own LFO on its width field.
              b.pulseWidth (1, 0.5);
              b.classic (2, square, 0.5, 0, 7);
              b.pulseWidth (2, 0.5);
              // 4-beat and 3-beat triangles looping per note return to their starting phases
              // together after 12 beats, the least common multiple.
              b.lfo (1, builtIn ("triangle"), 4, noteLoop);
              b.route (lfo (1), width (1), 0.35f);
              b.lfo (2, builtIn ("triangle"), 3, noteLoop);
              b.route (lfo (2), width (2), 0.3f);
              b.filter (svfLowPass, 5000, 0.15);
              b.envelope (1, 0.01, 0.4, 0.85, 0.25);
              b.chorus (0.3, 0.4);
              b.echo (0.5, 0.3, 0.15);
          } },
        { expansion, "LD Table Scanner", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, jagged, 0.55, 0.1);
              b.envelope (2, 0.05, 1.5, 0.2, 0.6);
              // 0.7 is the largest envelope route amount in the list, and it scans the jagged
              // table.
              b.route (envelope (2), position (1), 0.7f);
              b.classic (2, saw, 0.3, 0, 6);
              b.filter (transistorLadder, 3500, 0.3, 0.2);
              b.envelope (1, 0.005, 0.4, 0.8, 0.25);
              b.echo (0.75, 0.35, 0.2);
          } },
        { expansion, "LD Fifth Lead", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.55);
              // Oscillator 2 sits a fifth up (7 semitones) with a fifth value of 3.
              b.classic (2, saw, 0.45, 7, 3);
              b.filter (transistorLadder, 3000, 0.35, 0.3, 0.3);
              b.envelope (1, 0.005, 0.4, 0.85, 0.2);
              b.playMode (monophonic);
              b.glide (0.12);
              wheelVibrato (b, { 1, 2 }, 0.4f);
              b.reverb (0.5, 0.2);
          } },
        { expansion, "LD Squeal Warp", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, tfoldSqueal, 0.6, 0.4);
              // sineFold is used on the squeal table, with a 2-beat triangle on the warp field.
              b.warp (1, sineFold, 0.3);
              b.lfo (1, builtIn ("triangle"), 2, hostSynced);
              b.route (lfo (1), warpAmount (1), 0.3f);
              b.filter (k2Pole, 4500, 0.3);
              b.saturation (dist2, 0.3);
              b.envelope (1, 0.005, 0.4, 0.85, 0.2);
              b.playMode (monophonic);
              b.glide (0.1);
              b.echo (0.5, 0.35, 0.15);
          } },
        { expansion, "LD Sine Whistle", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.7, 12);
              b.classic (2, triangle, 0.2, 24);
              // This is the same LFO that wheelVibrato sets, but it is routed with route instead
              // of wheelScales.
              b.lfo (1, builtIn ("sine"), 1.0 / 3.0, noteLoop);
              b.route (lfo (1), fine (1), 0.18f);
              b.route (lfo (1), fine (2), 0.18f);
              b.filter (off, 22050, 0.0);
              b.envelope (1, 0.05, 0.5, 0.9, 0.4);
              b.echo (0.75, 0.45, 0.3, 0.8);
              b.reverb (0.7, 0.3);
          } },
        { expansion, "LD Tube Drive Lead", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.6);
              b.classic (2, square, 0.4, -12);
              b.saturation (tube, 0.35);
              b.filter (diodeLadder, 2500, 0.3, 0.4, 0.3);
              b.envelope (2, 0.002, 0.5, 0.3, 0.3);
              b.route (envelope (2), cutoff, 0.15f);
              b.envelope (1, 0.004, 0.4, 0.85, 0.2);
              // retrigger is set together with the wheel vibrato on both oscillators.
              b.playMode (retrigger);
              wheelVibrato (b, { 1, 2 }, 0.4f);
              b.compressor (0.4, 0.5);
          } },

        //==== expansion: pads
        { expansion, "PD Slow Pulse Pad", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.4);
              b.classic (2, square, 0.35, 0, 6);
              b.pulseWidth (2, 0.3);
              b.classic (3, saw, 0.3, 12, -7);
              b.unison (3, 0.35);
              // sidechain_long over two beats, host-synced, feeds the volume of each oscillator by
              // 0.3.
              b.lfo (1, builtIn ("sidechain_long"), 2, hostSynced);
              for (int osc = 1; osc <= 3; ++osc)
                  b.route (lfo (1), volume (osc), 0.3f);
              b.filter (transistorLadder, 2500, 0.2);
              b.envelope (1, 0.6, 1.0, 0.9, 1.5);
              b.chorus (0.4, 0.5);
              b.reverb (0.7, 0.35);
          } },
        { expansion, "PD Tfold Motion", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, initTable, 0.55, 0.5);
              // The triangleFold warp starts at 0.2 and is moved by the 8-beat sine on the warp
              // field.
              b.warp (1, triangleFold, 0.2);
              b.lfo (1, builtIn ("sine"), 8, noteLoop);
              b.route (lfo (1), warpAmount (1), 0.25f);
              // The longer 16-beat triangle moves the table position.
              b.lfo (2, builtIn ("triangle"), 16, noteLoop);
              b.route (lfo (2), position (1), 0.35f);
              b.classic (2, sine, 0.3, -12);
              b.filter (svfLowPass, 4000, 0.2);
              b.envelope (1, 0.8, 1.0, 0.85, 1.8);
              b.reverb (0.75, 0.4);
          } },
        { expansion, "PD Ice Choir", "",
          [] (PresetBuilder& b) {
              // Two tables are layered here: vocaly an octave up and vocaly2 at the played pitch.
              b.waveTable (1, vocaly, 0.55, 0.6, 12);
              b.waveTable (2, vocaly2, 0.4, 0.3);
              b.lfo (1, builtIn ("sine"), 6, noteLoop);
              b.route (lfo (1), position (1), 0.2f);
              b.filter (svfHighPass, 300, 0.2);
              b.envelope (1, 1.2, 1.0, 0.8, 2.5);
              b.chorus (0.5, 0.7);
              b.reverb (0.9, 0.5, 0.75);
          } },
        { expansion, "PD Tape Warble", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.45);
              b.classic (2, triangle, 0.45, 12);
              // whackyshape, the same built-in drawn into oscillators elsewhere, serves here as a
              // free-running 4-beat LFO on both fine tunes.
              b.lfo (1, builtIn ("whackyshape"), 4, freeRunning);
              b.route (lfo (1), fine (1), 0.12f);
              b.route (lfo (1), fine (2), 0.12f);
              b.filter (basicLowPass, 2000, 0.2);
              b.envelope (1, 0.5, 1.0, 0.9, 1.5);
              // This is one of two echo calls in the list that pass all seven values; the other is
              // SQ Dub Chord Stabs.
              b.echo (1.0, 0.45, 0.25, 0.5, 0.3, 0.8, 0.4);
              b.saturation (tube, 0.2);
          } },
        { expansion, "PD Aux Morph", "Turn aux 1 to morph: it sweeps the wave table and opens the filter together.",
          [] (PresetBuilder& b) {
              b.waveTable (1, vocaly3, 0.5, 0.0);
              b.spline (2, builtIn ("saturated_sine"), 0.4, 12);
              // Both auxRoute calls below use aux 1: the position at 1.0, the largest route amount
              // in the list, and the cutoff at 0.35. One control moves both, as the description
              // says.
              b.aux (1, 0.25);
              b.auxRoute (1, position (1), 1.0f);
              b.auxRoute (1, cutoff, 0.35f);
              b.filter (transistorLadder, 1200, 0.3);
              b.envelope (1, 0.7, 1.0, 0.85, 1.8);
              b.reverb (0.7, 0.35);
          } },

        //==== expansion: keys
        { expansion, "KY Bright EP", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.7);
              b.classic (2, triangle, 0.3, 12);
              // 31 semitones is two octaves and a fifth, on a faint 0.04 sine fed by the envelope
              // 2 volume route.
              b.classic (3, sine, 0.04, 31);
              b.envelope (2, 0.001, 0.2, 0.0, 0.15, 0.7);
              b.route (envelope (2), volume (3), 0.4f);
              b.filter (transistorLadder, 7000, 0.1, 0.0, 0.5);
              b.envelope (1, 0.001, 1.8, 0.3, 0.5, 0.7);
              b.saturation (dist1, 0.2);
              b.chorus (0.45, 0.35);
          } },
        { expansion, "KY Lofi Keys", "",
          [] (PresetBuilder& b) {
              b.classic (1, triangle, 0.6);
              b.classic (2, square, 0.25, 12);
              b.pulseWidth (2, 0.3);
              b.saturation (crush, 0.35);
              b.filter (basicLowPass, 1800, 0.3);
              // A free-running 2-beat sine adds a slight 0.08 to both fine tunes.
              b.lfo (1, builtIn ("sine"), 2, freeRunning);
              b.route (lfo (1), fine (1), 0.08f);
              b.route (lfo (1), fine (2), 0.08f);
              b.envelope (1, 0.003, 1.2, 0.35, 0.45);
              b.chorus (0.5, 0.5);
              b.reverb (0.5, 0.25);
          } },
        { expansion, "KY Percussive Organ", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.5);
              b.classic (2, sine, 0.4, 12);
              // 19 semitones is an octave and a fifth, as in KY Drawbar Organ. This partial's
              // volume is moved by envelope 2.
              b.classic (3, sine, 0.02, 19);
              b.envelope (2, 0.001, 0.35, 0.0, 0.2);
              b.route (envelope (2), volume (3), 0.5f);
              b.filter (off, 22050, 0.0);
              b.envelope (1, 0.002, 0.1, 1.0, 0.05, 0.0);
              b.chorus (0.6, 0.8);
              b.saturation (quadTube, 0.3);
          } },
        { expansion, "KY Harpsichord", "",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.5);
              // The 0.12 pulse width is the narrowest in the list, and it runs through a high-pass
              // type.
              b.pulseWidth (1, 0.12);
              b.classic (2, saw, 0.4, 12);
              b.filter (svfHighPass, 250, 0.1);
              b.envelope (1, 0.001, 1.3, 0.0, 0.3, 0.75);
              b.reverb (0.45, 0.2);
          } },

        //==== expansion: plucks
        { expansion, "PL Koto", "",
          [] (PresetBuilder& b) {
              b.classic (1, triangle, 0.6);
              b.classic (2, square, 0.3, 12);
              b.pulseWidth (2, 0.2);
              b.envelope (3, 0.001, 0.05, 0.0, 0.05, 0.6);
              // The 0.012 tune route from envelope 3 is one of the smallest amounts in the list.
              b.route (envelope (3), tune (1), 0.012f);
              b.filter (k2Pole, 2000, 0.4, 0.0, 0.5);
              b.envelope (2, 0.001, 0.3, 0.0, 0.3);
              b.route (envelope (2), cutoff, 0.3f);
              b.envelope (1, 0.001, 1.0, 0.0, 0.5, 0.75);
              b.reverb (0.55, 0.25);
          } },
        { expansion, "PL Bouncing Echo", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.6, 12);
              b.classic (2, triangle, 0.3, 24);
              b.filter (svfLowPass, 8000, 0.0);
              b.envelope (1, 0.001, 0.18, 0.0, 0.15, 0.7);
              // The echo repeats on half beats, with six values set.
              b.echo (0.5, 0.62, 0.45, 0.9, 0.6, 0.2);
              b.reverb (0.5, 0.15);
          } },
        { expansion, "PL Spline Pizz", "",
          [] (PresetBuilder& b) {
              // Two built-in spline shapes, pulse and saturated_sine, make up the oscillators, the
              // second an octave up.
              b.spline (1, builtIn ("pulse"), 0.6);
              b.spline (2, builtIn ("saturated_sine"), 0.4, 12);
              b.filter (transistorLadder, 1000, 0.25, 0.2, 0.6);
              b.envelope (2, 0.001, 0.2, 0.0, 0.2);
              b.route (envelope (2), cutoff, 0.35f);
              b.envelope (1, 0.001, 0.25, 0.0, 0.2, 0.7);
              b.reverb (0.6, 0.25);
          } },
        { expansion, "PL Steel Drum", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.6);
              // The offsets 19 and 24 put partials an octave and a fifth, and two octaves, above
              // the sine.
              b.classic (2, sine, 0.35, 19);
              b.classic (3, triangle, 0.2, 24);
              b.envelope (3, 0.001, 0.04, 0.0, 0.05, 0.6);
              // The loop gives every coarse tune the same 0.02 from envelope 3.
              for (int osc = 1; osc <= 3; ++osc)
                  b.route (envelope (3), tune (osc), 0.02f);
              b.filter (basicLowPass, 5000, 0.2);
              b.envelope (1, 0.001, 0.7, 0.0, 0.5, 0.7);
              b.reverb (0.5, 0.2);
          } },
        { expansion, "PL Glass Mallet", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, almostResonance1, 0.6, 0.4);
              b.classic (2, sine, 0.4, 24);
              b.envelope (2, 0.001, 0.4, 0.0, 0.3);
              // Envelope 2 moves the table position of oscillator 1 by 0.3.
              b.route (envelope (2), position (1), 0.3f);
              b.filter (svfLowPass, 7000, 0.2);
              b.envelope (1, 0.001, 0.6, 0.0, 0.4, 0.7);
              b.echo (0.25, 0.3, 0.15);
              b.reverb (0.6, 0.3);
          } },

        //==== expansion: bells
        { expansion, "BL Music Box", "",
          [] (PresetBuilder& b) {
              // The offsets 24 and 36 put the oscillators two and three octaves up.
              b.classic (1, sine, 0.5, 24);
              b.classic (2, triangle, 0.2, 36);
              b.filter (svfLowPass, 10000, 0.0);
              b.envelope (1, 0.001, 1.5, 0.0, 1.2, 0.75);
              b.echo (0.5, 0.2, 0.1);
              b.reverb (0.6, 0.35);
          } },
        { expansion, "BL Cathedral", "A long bell in a large room; leave space between the notes.",
          [] (PresetBuilder& b) {
              b.waveTable (1, almostResonance2, 0.45, 0.85);
              b.classic (2, sine, 0.45, -12);
              // 19.02 semitones is 0.02 of a semitone above an octave and a fifth.
              b.classic (3, sine, 0.25, 19.02);
              b.filter (svfLowPass, 8000, 0.1);
              // 5.0 and 4.0 are the largest second and fourth envelope values in the list.
              b.envelope (1, 0.002, 5.0, 0.0, 4.0, 0.8);
              b.reverb (0.95, 0.55, 0.3);
          } },
        { expansion, "BL Metal Sync Bell", "",
          [] (PresetBuilder& b) {
              b.classic (1, triangle, 0.5);
              // The selfSync value of 0.55 is swept down by the negative -0.3 route from envelope
              // 2.
              b.selfSync (1, 0.55);
              b.classic (2, sine, 0.3, 12);
              b.envelope (2, 0.001, 1.0, 0.0, 1.0);
              b.route (envelope (2), sync (1), -0.3f);
              b.filter (svfLowPass, 6000, 0.2);
              b.envelope (1, 0.001, 3.0, 0.0, 2.5, 0.7);
              b.reverb (0.7, 0.35);
          } },
        { expansion, "BL Bell Pad", "",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.45);
              // Oscillators 2 and 3 take 0.0 as their third value, and their volume fields are the
              // targets of the routes from envelopes 2 and 3.
              b.classic (2, sine, 0.0, bellPartial2);
              b.classic (3, saw, 0.0, 0, 6);
              b.envelope (2, 0.001, 1.2, 0.0, 0.5);
              b.route (envelope (2), volume (2), 0.35f);
              b.envelope (3, 1.5, 1.0, 0.8, 2.0);
              b.route (envelope (3), volume (3), 0.35f);
              b.filter (transistorLadder, 2200, 0.2);
              b.envelope (1, 0.002, 2.0, 0.85, 2.5);
              b.chorus (0.4, 0.5);
              b.reverb (0.75, 0.4);
          } },

        //==== expansion: effects
        { expansion, "FX Alarm Siren", "",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.5);
              b.classic (2, saw, 0.3, 0, 10);
              // A 2-beat note-loop triangle moves both coarse tunes by 0.12.
              b.lfo (1, builtIn ("triangle"), 2, noteLoop);
              b.route (lfo (1), tune (1), 0.12f);
              b.route (lfo (1), tune (2), 0.12f);
              b.filter (svfBandPass, 2000, 0.3);
              b.envelope (1, 0.01, 0.5, 1.0, 0.3);
              b.echo (0.5, 0.4, 0.2);
              b.reverb (0.6, 0.3);
          } },
        { expansion, "FX Bit Storm", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, jagged, 0.5, 0.5);
              // 0.25 beats is the shortest LFO length in the list.
              b.lfo (1, builtIn ("whackyshape"), 0.25, freeRunning);
              b.route (lfo (1), position (1), 0.5f);
              // A 1-beat steps LFO looping per note moves the tune of oscillator 1 by 0.2.
              b.lfo (2, steps ({ 0.3, -0.5, 0.8, -0.1, 0.5, -0.8, 0.1, -0.3 }), 1, noteLoop);
              b.route (lfo (2), tune (1), 0.2f);
              b.saturation (crush, 0.8);
              b.filter (svfBandPass, 3000, 0.5);
              b.envelope (1, 0.01, 1.0, 0.8, 0.5);
              // 0.375 beats is a dotted sixteenth: a sixteenth (0.25) plus half again (0.125).
              b.echo (0.375, 0.55, 0.3, 0.9);
          } },
        { expansion, "FX Falling Bomb", "Hold a key: the pitch falls once over two bars.",
          [] (PresetBuilder& b) {
              b.classic (1, sine, 0.6, 24);
              b.classic (2, triangle, 0.3, 36);
              // rampDown() with oneShot over 8 beats is the single fall across the two bars of the
              // description.
              b.lfo (1, rampDown(), 8, oneShot);
              b.route (lfo (1), tune (1), 0.3f);
              b.route (lfo (1), tune (2), 0.3f);
              b.filter (svfLowPass, 9000, 0.0);
              b.envelope (1, 0.01, 3.0, 1.0, 1.5);
              b.echo (1.0, 0.5, 0.3);
              b.reverb (0.8, 0.4);
          } },
        { expansion, "FX Wind Whistle", "",
          [] (PresetBuilder& b) {
              b.waveTable (1, jagged, 0.6, 0.9);
              b.classic (2, saw, 0.3, 0, 30);
              // 0.85 is the highest third filter value in the list, on the band-pass type.
              b.filter (svfBandPass, 1800, 0.85);
              b.lfo (1, builtIn ("whackyshape"), 16, freeRunning);
              b.route (lfo (1), cutoff, 0.2f);
              b.lfo (2, builtIn ("sine"), 12, freeRunning);
              b.route (lfo (2), resonance, 0.1f);
              b.envelope (1, 1.5, 1.0, 1.0, 2.5);
              b.reverb (0.9, 0.5);
          } },

        //==== expansion: sequences
        { expansion, "SQ Trance Gate Pad", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.45);
              b.classic (2, saw, 0.45, 0, 9);
              b.classic (3, saw, 0.35, 12, -6);
              b.unison (3, 0.35);
              // Steps of 1 and -1 over 2 beats make eight sixteenth slots, and each one gates all
              // three volumes through the 0.4 routes.
              b.lfo (1, steps ({ 1, -1, 1, 1, -1, 1, -1, 1 }), 2, hostSynced);
              for (int osc = 1; osc <= 3; ++osc)
                  b.route (lfo (1), volume (osc), 0.4f);
              b.filter (transistorLadder, 4500, 0.2);
              b.envelope (1, 0.05, 1.0, 0.9, 0.5);
              b.echo (0.75, 0.35, 0.2);
              b.reverb (0.6, 0.3);
          } },
        { expansion, "SQ Filter Sixteenths", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.5);
              b.classic (2, square, 0.4, -12);
              // Eight signed steps over two beats accent the diode cutoff by 0.25 each sixteenth.
              b.lfo (1, steps ({ 1, -0.6, 0.4, -0.8, 0.8, -0.4, 0.2, -1 }), 2, hostSynced);
              b.route (lfo (1), cutoff, 0.25f);
              b.filter (diodeLadder, 900, 0.65, 0.3, 0.3);
              b.envelope (1, 0.003, 0.4, 0.9, 0.15);
              b.echo (0.75, 0.4, 0.2);
          } },
        { expansion, "SQ Minor Seven Arp", "Hold one note: LFO 1 plays a minor-seventh arpeggio in sixteenths.",
          [] (PresetBuilder& b) {
              b.classic (1, square, 0.5);
              b.pulseWidth (1, 0.3);
              b.classic (2, saw, 0.35, 0, 7);
              // 0, 3, 7, 10 and 12 are the root, minor third, fifth, minor seventh and octave, and
              // the sequence then steps back down through 10, 7 and 3.
              b.lfo (1, pitchSteps ({ 0, 3, 7, 10, 12, 10, 7, 3 }), 2, hostSynced);
              b.route (lfo (1), tune (1), pitchStepAmount);
              b.route (lfo (1), tune (2), pitchStepAmount);
              b.filter (svfLowPass, 3500, 0.2);
              b.envelope (1, 0.003, 0.5, 0.8, 0.2);
              b.echo (0.75, 0.4, 0.25, 0.8);
              b.reverb (0.5, 0.2);
          } },
        { expansion, "SQ Octave Pump Bass", "",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.6, -12);
              b.classic (2, sine, 0.5, -12);
              // Alternating 0 and 12 steps the pitch between the note and its octave on each
              // sixteenth.
              b.lfo (1, pitchSteps ({ 0, 12, 0, 12, 0, 12, 0, 12 }), 2, hostSynced);
              b.route (lfo (1), tune (1), pitchStepAmount);
              b.route (lfo (1), tune (2), pitchStepAmount);
              // LFO 2 is a 1-beat sidechain_short on the cutoff.
              b.lfo (2, builtIn ("sidechain_short"), 1, hostSynced);
              b.route (lfo (2), cutoff, 0.2f);
              b.filter (transistorLadder, 800, 0.4, 0.4, 0.3);
              b.envelope (1, 0.002, 0.4, 1.0, 0.1);
              b.playMode (monophonic);
          } },
        { expansion, "SQ Scattered Blips", "",
          [] (PresetBuilder& b) {
              b.spline (1, builtIn ("pulse"), 0.5, 12);
              b.classic (2, sine, 0.35, 24);
              // Both LFOs here span one beat with eight steps, half the two beats of the other
              // step sequences.
              b.lfo (1, pitchSteps ({ 0, 7, -5, 12, 3, -12, 10, 5 }), 1, hostSynced);
              b.route (lfo (1), tune (1), pitchStepAmount);
              b.route (lfo (1), tune (2), pitchStepAmount);
              b.lfo (2, steps ({ 1, -1, 0.2, -1, 0.6, -1, 0.4, -0.6 }), 1, hostSynced);
              b.route (lfo (2), cutoff, 0.2f);
              b.filter (k2Pole, 2500, 0.5);
              b.envelope (1, 0.002, 0.3, 0.7, 0.2);
              b.echo (0.375, 0.5, 0.3, 1.0);
          } },
        { expansion, "SQ Dub Chord Stabs", "Hold a chord: LFO 1 gates it on the off-beats and the echo carries it.",
          [] (PresetBuilder& b) {
              b.classic (1, saw, 0.45);
              b.classic (2, square, 0.4, 0, -8);
              b.classic (3, saw, 0.3, 12);
              // Alternating -1 and 1 over 4 beats gives eight eighth-note slots, with the high
              // value on each off-beat.
              b.lfo (1, steps ({ -1, 1, -1, 1, -1, 1, -1, 1 }), 4, hostSynced);
              for (int osc = 1; osc <= 3; ++osc)
                  b.route (lfo (1), volume (osc), 0.4f);
              b.filter (svfBandPass, 1200, 0.4);
              b.envelope (1, 0.005, 0.5, 0.9, 0.3);
              // This is the other echo call that passes all seven values.
              b.echo (0.75, 0.6, 0.4, 0.8, 0.6, 0.2, 0.3);
              b.reverb (0.7, 0.3);
          } },
    };
}
} // namespace

// The list is built on the first call and kept for the life of the program; a function-local
// static is initialized only once, even when first calls race on several threads.
const std::vector<FactoryPresetRecipe>& factoryPresetRecipes()
{
    static const std::vector<FactoryPresetRecipe> recipes = makeRecipes();
    return recipes;
}
