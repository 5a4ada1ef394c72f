// A sounding voice stays within +12 dBFS whatever is changed while it plays: a restore under
// the held note, then the filter and oscillator controls moved to their loudest corner as a
// host's automation or the editor's knobs move them, block by block.
#include "StateTestSupport.h"

#include "engine/voice/MorvelVoice.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using morvel::test::restore;

int soundingVoices (MorvelAudioProcessor& processor)
{
    int n = 0;
    for (const auto* voice : processor.getMasterVoices())
        n += voice->isVoiceActive() ? 1 : 0;
    return n;
}

// +12 dBFS for each voice sounding.
constexpr float boundPerVoice = 4.0f;

struct LoudCorner
{
    const char* filter;
    int filterType;
};
} // namespace

class LiveEditLoudness : public ::testing::TestWithParam<LoudCorner>
{
};

TEST_P (LiveEditLoudness, OneVoiceStaysWithinTwelveDecibelsAboveFullScale)
{
    const auto corner = GetParam();
    MorvelAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    // Every gain the editor offers at its top: the output knob and full velocity.
    processor.getOutputStage().setOutputGain (1.0f);
    processor.setVelocitySensitivity (1.0f);
    auto& handler = processor.getParameterHandler();
    namespace osc = params::oscillator;

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
    float loudest = 0.0f;
    for (int block = 0; block < 240; ++block)
    {
        if (block == 10)
            // Saws in every slot and the filter type, restored under the held note.
            restore (processor, "<Morvel filter_type=\"" + std::to_string (corner.filterType)
                                    + "\" classic_oscillator_shape_0=\"2\" classic_oscillator_shape_1=\"2\""
                                      " classic_oscillator_shape_2=\"2\"/>");
        if (block >= 20 && block < 60)
        {
            // Knob moves, a step a block, as ramps.
            const float t = (float) (block - 19) / 40.0f;
            for (int o = 0; o < 3; ++o)
                handler.setParameter (osc::index (o, osc::volume), 0.5 + 0.5 * t);
            handler.setParameter (params::filter::base + params::filter::resonance, t);
            handler.setParameter (params::filter::base + params::filter::overdrive, t);
            handler.setParameter (params::voice::volume, 1.0);
        }
        if (block >= 60)
            // The cutoff swept through the resonant range, in jumps.
            handler.setParameter (params::filter::base + params::filter::cutoff, (float) ((block * 7) % 40) / 40.0f);

        const int before = soundingVoices (processor);
        processor.processBlock (buffer, midi);
        midi.clear();
        const int voices = std::max ({ 1, before, soundingVoices (processor) });
        const float peak = buffer.getMagnitude (0, buffer.getNumSamples());
        ASSERT_LE (peak, boundPerVoice * (float) voices) << "block " << block << ", " << voices << " voices sounding";
        loudest = std::max (loudest, peak);
    }
    // The corner is loud: a voice near its ceiling, not a silenced one.
    EXPECT_GT (loudest, 2.0f);
}

INSTANTIATE_TEST_SUITE_P (FilterCorners, LiveEditLoudness,
                          ::testing::Values (LoudCorner { "transistorLadder", 1 }, LoudCorner { "diodeLadder", 3 },
                                             LoudCorner { "basicTwoPole", 7 }, LoudCorner { "svfLowPass", 4 }),
                          [] (const ::testing::TestParamInfo<LoudCorner>& info) { return std::string (info.param.filter); });
