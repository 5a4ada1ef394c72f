// One row per parameter index: the name hosts see (or none), how its value reads as text and
// whether queued values are ramped. Built at compile time from the layout constants; the host
// names, the value texts and the parameter handler's smoothed list all read it. Any thread.
#pragma once

#include "services/ParameterLayout.h"

#include <array>
#include <cstddef>

namespace params
{
// The name group an index falls into, as the host-name builders split the indices.
enum class NameGroup : unsigned char
{
    none,
    filter,
    envelope,
    oscillator,
    lfo,
    aux,
    misc,
    reverb,
    echo,
    saturation,
    chorus,
    spare
};

enum class ValueText : unsigned char
{
    number, // "%.3f"
    cutoffHz // the filter knob's square law over half of 44.1 kHz, in whole Hz
};

struct ParameterInfo
{
    NameGroup group = NameGroup::none;
    // The host name is the prefix, the number (when not negative) and the word, joined by
    // spaces: "env 0 attack", "aux 5", "cutoff". Neither word nor number: no host name.
    const char* prefix = nullptr;
    int number = -1;
    const char* word = nullptr;
    ValueText text = ValueText::number;
    bool smoothed = false;

    constexpr bool hasHostName() const { return word != nullptr || number >= 0; }
};

constexpr std::array<ParameterInfo, numParameters> makeParameterTable()
{
    std::array<ParameterInfo, numParameters> table {};
    const auto group = [&table] (NameGroup g, int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            table[(std::size_t) i].group = g;
    };
    const auto name = [&table] (int index, const char* word, const char* prefix = nullptr, int number = -1)
    {
        auto& row = table[(std::size_t) index];
        row.word = word;
        row.prefix = prefix;
        row.number = number;
    };
    const auto smooth = [&table] (int index) { table[(std::size_t) index].smoothed = true; };

    group (NameGroup::filter, filter::base, filter::size);
    name (filter::base + filter::decimate, "decimate");
    name (filter::base + filter::cutoff, "cutoff");
    name (filter::base + filter::resonance, "resonance");
    name (filter::base + filter::overdrive, "overdrive");
    name (filter::base + filter::type, "type");
    name (filter::base + filter::keyTrack, "key track");
    table[(std::size_t) (filter::base + filter::cutoff)].text = ValueText::cutoffHz;
    for (int p : { filter::cutoff, filter::resonance, filter::overdrive })
        smooth (filter::base + p);

    group (NameGroup::envelope, envelope::base, envelope::size * envelope::count);
    for (int e = 0; e < envelope::count; ++e)
    {
        name (envelope::index (e, envelope::attack), "attack", "env", e);
        name (envelope::index (e, envelope::hold), "hold", "env", e);
        name (envelope::index (e, envelope::decay), "decay", "env", e);
        name (envelope::index (e, envelope::sustain), "sustain", "env", e);
        name (envelope::index (e, envelope::release), "release", "env", e);
        name (envelope::index (e, envelope::curve), "curvyness", "env", e);
        smooth (envelope::index (e, envelope::sustain));
    }

    group (NameGroup::oscillator, oscillator::base, oscillator::size * oscillator::count);
    const char* const syncTo[] = { "sync to 0", "sync to 1", "sync to 2" };
    for (int o = 0; o < oscillator::count; ++o)
    {
        name (oscillator::index (o, oscillator::tune), "tune", "osc", o);
        name (oscillator::index (o, oscillator::fineTune), "fine tune", "osc", o);
        name (oscillator::index (o, oscillator::pulseWidth), "pulse width", "osc", o);
        name (oscillator::index (o, oscillator::volume), "volume", "osc", o);
        for (int s = 0; s < oscillator::played; ++s)
            name (oscillator::index (o, oscillator::syncToFirst + s), syncTo[s], "osc", o);
        name (oscillator::index (o, oscillator::sync), "sync", "osc", o);
        name (oscillator::index (o, oscillator::tablePosition), "wt pos", "osc", o);
        if (o < oscillator::played)
            for (int p : { oscillator::fineTune, oscillator::pulseWidth, oscillator::volume, oscillator::sync,
                           oscillator::mod, oscillator::tablePosition })
                smooth (oscillator::index (o, p));
    }

    group (NameGroup::lfo, lfo::base, lfo::size * lfo::count);
    for (int l = 0; l < lfo::count; ++l)
        name (lfo::index (l, lfo::rate), "tempo", "lfo", l);

    // The mod wheel is named as a fifth aux controller. Aux values always take the aux path,
    // but are listed as smoothed.
    group (NameGroup::aux, aux::base, aux::numSources);
    for (int a = 0; a < aux::numSources; ++a)
        name (aux::base + a, nullptr, "aux", a + 1);
    for (int a = 0; a < aux::count; ++a)
        smooth (aux::index (a));

    group (NameGroup::misc, voice::base, voice::size);
    name (voice::volume, "volume");
    name (voice::glide, "glide");
    name (voice::bendRange, "pitch bend range");

    group (NameGroup::reverb, reverb::base, reverb::size);
    name (reverb::roomSize, "reverb size");
    name (reverb::colour, "reverb color");
    name (reverb::gate, "reverb gate");
    name (reverb::ducking, "reverb ducking");
    name (reverb::mix, "reverb mix");

    group (NameGroup::echo, echo::base, echo::size);
    name (echo::feedback, "echo feedback");
    name (echo::time, "echo time");
    name (echo::stereo, "echo stereo");
    name (echo::colour, "echo color");
    name (echo::mix, "echo mix");
    name (echo::flutter, "echo flutter");
    name (echo::saturation, "echo saturation");

    group (NameGroup::saturation, saturation::base, chorus::base - saturation::base);
    name (saturation::amount, "saturation amount");
    name (saturation::type, "saturation type");

    // The compressor's first values fall into the chorus group and stay unnamed; its
    // threshold and ratio fall into no group, and the ratio takes the first spare name.
    group (NameGroup::chorus, chorus::base, compressor::threshold - chorus::base);
    name (chorus::mix, "chorus mix");
    name (chorus::depth, "chorus flange depth");

    group (NameGroup::spare, spare::first, spare::last - spare::first + 1);
    for (int i = spare::namesFrom; i <= spare::last; ++i)
        name (i, nullptr, "bogus", i - spare::namesFrom);
    return table;
}

inline constexpr std::array<ParameterInfo, numParameters> parameterTable = makeParameterTable();

// Values queued for these are ramped over the next block instead of jumping.
constexpr int countSmoothedParameters()
{
    int n = 0;
    for (const auto& row : parameterTable)
        n += row.smoothed ? 1 : 0;
    return n;
}

inline constexpr int numSmoothedParameters = countSmoothedParameters();

constexpr std::array<int, numSmoothedParameters> makeSmoothedParameters()
{
    std::array<int, numSmoothedParameters> list {};
    std::size_t n = 0;
    for (int i = 0; i < numParameters; ++i)
        if (parameterTable[(std::size_t) i].smoothed)
            list[n++] = i;
    return list;
}

// In index order.
inline constexpr std::array<int, numSmoothedParameters> smoothedParameters = makeSmoothedParameters();
} // namespace params
