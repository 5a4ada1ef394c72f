// Offline tool: writes the band-limited step tables "minBlep_32_256_4" and
// "minBlep_32_256_2" into a folder (normally resources/data, where the build embeds them).
// Usage: morvel_generate_minblep <output folder>
#include "resources/minblep/MinBlepGenerator.h"

#include "engine/oscillators/MinBlep.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int threads = (int) std::clamp (std::thread::hardware_concurrency(), 1u, 4u);

    constexpr int zeroCrossings = MinBlepTables::zeroCrossings, baseOversampling = MinBlepTables::baseOversampling;
    for (const int rateFactor : { 4, 2 })
    {
        // The step spans 256 internal samples at factor 4 and 128 at factor 2; the stored
        // table always has the same length, zero-filled behind a shorter step.
        const int oversampling = baseOversampling * rateFactor;
        const int points = 2 * zeroCrossings * oversampling + 1;
        std::vector<float> stored ((size_t) MinBlepTables::stepPoints, 0.0f);
        minblep::generateMinBlep (zeroCrossings, oversampling, true, stored.data(), threads);

        const auto name = minBlepTableName (zeroCrossings, baseOversampling, rateFactor, true);
        const auto bytes = minblep::encodeTable (stored.data(), MinBlepTables::stepPoints);
        const std::string path = folder + "/" + name;
        std::ofstream file (path, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
        file.close();
        if (! file)
        {
            std::fprintf (stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        std::printf ("%s: %d points, first %.9g, last %.9g, %zu bytes\n", path.c_str(), points,
                     (double) stored[0], (double) stored[(size_t) points - 1], bytes.size());
    }
    return 0;
}
