// Reusable bounds test for DSP blocks: drives a block with extreme and random control values
// and random input, block after block, and checks that every output sample stays finite and,
// where asked, bounded; then feeds blocks holding one NaN or infinite sample and checks that
// every block after such a block is finite again. Test threads only.
//
//   boundstest::Options options;
//   options.numChannels = 1;
//   EXPECT_TRUE (boundstest::run (
//       [&] (boundstest::Controls& c) { effect.setDrive (c.next()); },
//       [&] (float* const* ch, int n) { effect.process (ch[0], n, 0.0f); },
//       options));
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace boundstest
{
// Hands out the control values of one round: in the extreme rounds every control gets the
// same extreme value; in the random rounds each control draws on its own from the extremes,
// the normalised range 0..1 and the wide range ±1e5.
class Controls
{
public:
    Controls (std::mt19937& randomEngine, bool isRandom, double extremeValue)
        : rng (randomEngine), random (isRandom), extreme (extremeValue) {}

    double next()
    {
        double v = extreme;
        if (random)
        {
            const int kind = std::uniform_int_distribution<int> (0, 3) (rng);
            if (kind == 0)
                v = extremes()[(size_t) std::uniform_int_distribution<int> (0, (int) extremes().size() - 1) (rng)];
            else if (kind == 3)
                v = std::uniform_real_distribution<double> (-1.0e5, 1.0e5) (rng);
            else
                v = std::uniform_real_distribution<double> (0.0, 1.0) (rng);
        }
        given.push_back (v);
        return v;
    }

    float nextFloat() { return (float) next(); }
    // An integer choice in lo..hi (type menus and the like): extremes pick the ends.
    int nextChoice (int lo, int hi)
    {
        const double v = next();
        if (v <= 0.0)
            return lo;
        if (v >= 1.0)
            return hi;
        return lo + (int) std::lround (v * (hi - lo));
    }

    std::string describe() const
    {
        std::ostringstream s;
        s << (random ? "random" : "extreme") << " controls {";
        for (size_t i = 0; i < given.size(); ++i)
            s << (i > 0 ? ", " : "") << given[i];
        s << "}";
        return s.str();
    }

    static const std::vector<double>& extremes()
    {
        static const std::vector<double> values { 0.0, 1.0, -1.0, 1.0e5, -1.0e5 };
        return values;
    }

private:
    std::mt19937& rng;
    bool random;
    double extreme;
    std::vector<double> given;
};

struct Options
{
    int numChannels = 2;
    // Blocks are this long, or of random length 1..blockSize when randomBlockSizes is set.
    int blockSize = 256;
    bool randomBlockSizes = true;
    int blocksPerRound = 40;
    int randomRounds = 20;
    // The run goes through these peak levels of white-noise input in order, every round at
    // each level; keep them ascending so that bounds follow the loudest input so far.
    std::vector<float> inputLevels { 0.0f, 1.0f, 1.0e5f };
    // When above 0: every |output| stays within outputBound × max(1, loudest input so far).
    double outputBound = 0.0;
    // Rounds of random controls per non-finite value (NaN, +inf, -inf), each one poisoned
    // block followed by blocksAfterPoison blocks of noise that must all come out finite.
    int poisonRounds = 4;
    int blocksAfterPoison = 6;
    unsigned seed = 1;
};

using SetControls = std::function<void (Controls&)>;
using ProcessBlock = std::function<void (float* const* channels, int numSamples)>;

inline testing::AssertionResult run (const SetControls& setControls, const ProcessBlock& process, const Options& options = {})
{
    std::mt19937 rng (options.seed);
    std::vector<std::vector<float>> buffers ((size_t) options.numChannels, std::vector<float> ((size_t) options.blockSize));
    std::vector<float*> channels;
    for (auto& b : buffers)
        channels.push_back (b.data());

    const int extremeRounds = (int) Controls::extremes().size();
    float loudest = 0.0f;
    for (const float level : options.inputLevels)
    {
        loudest = std::max (loudest, level);
        const double bound = options.outputBound * std::max (1.0, (double) loudest);
        std::uniform_real_distribution<float> noise (-level, level);

        for (int round = 0; round < extremeRounds + options.randomRounds; ++round)
        {
            const bool random = round >= extremeRounds;
            Controls controls (rng, random, random ? 0.0 : Controls::extremes()[(size_t) round]);
            setControls (controls);

            for (int block = 0; block < options.blocksPerRound; ++block)
            {
                const int n = options.randomBlockSizes
                                  ? std::uniform_int_distribution<int> (1, options.blockSize) (rng)
                                  : options.blockSize;
                for (auto& b : buffers)
                    for (int i = 0; i < n; ++i)
                        b[(size_t) i] = level > 0.0f ? noise (rng) : 0.0f;

                process (channels.data(), n);

                for (int c = 0; c < options.numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const float y = buffers[(size_t) c][(size_t) i];
                        if (! std::isfinite (y) || (options.outputBound > 0.0 && std::abs (y) > bound))
                            return testing::AssertionFailure()
                                   << "output " << y << (std::isfinite (y) ? " beyond " + std::to_string (bound) : std::string())
                                   << " at input level " << level << ", " << controls.describe()
                                   << ", block " << block << " of " << n << " samples, channel " << c << ", sample " << i;
                    }
            }
        }
    }

    // The poisoned block itself may come out non-finite; the state it leaves may not.
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
    {
        for (int round = 0; round < options.poisonRounds; ++round)
        {
            Controls controls (rng, true, 0.0);
            setControls (controls);
            for (int block = 0; block <= options.blocksAfterPoison; ++block)
            {
                const int n = options.randomBlockSizes
                                  ? std::uniform_int_distribution<int> (1, options.blockSize) (rng)
                                  : options.blockSize;
                for (auto& b : buffers)
                {
                    for (int i = 0; i < n; ++i)
                        b[(size_t) i] = noise (rng);
                    if (block == 0)
                        b[(size_t) std::uniform_int_distribution<int> (0, n - 1) (rng)] = poison;
                }

                process (channels.data(), n);

                for (int c = 0; block > 0 && c < options.numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                        if (! std::isfinite (buffers[(size_t) c][(size_t) i]))
                            return testing::AssertionFailure()
                                   << "output " << buffers[(size_t) c][(size_t) i] << " " << block
                                   << " blocks after an input sample " << poison << ", " << controls.describe()
                                   << ", block of " << n << " samples, channel " << c << ", sample " << i;
            }
        }
    }
    return testing::AssertionSuccess();
}
} // namespace boundstest
