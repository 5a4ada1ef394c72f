/*
 * Builds the four procedural textures from deterministic noise, so every run yields the same
 * pixels. hashNoise scrambles a lattice point and a seed into a fraction, and valueNoise blends
 * the four lattice hashes around a point into smooth noise. Each texture passes a per-pixel shade
 * lambda to makeGrey, which fills a new image row by row with that grey, lightly tinted.
 */
#include "resources/strips/StripPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace strips
{
float hashNoise (int x, int y, int seed)
{
    auto h = (std::uint32_t) x * 0x8da6b343u ^ (std::uint32_t) y * 0xd8163841u ^ (std::uint32_t) seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // The top 24 bits of the mixed hash over 2^24, so the result lies in [0, 1) and is exact in a
    // float.
    return (float) (h >> 8) / (float) (1u << 24);
}

float valueNoise (float x, float y, int seed)
{
    // Flooring before the cast keeps negative inputs on the lower lattice point: x = -0.25 gives
    // ix = -1 and a fraction of 0.75.
    const float fx = std::floor (x), fy = std::floor (y);
    const int ix = (int) fx, iy = (int) fy;
    // Smoothstep has zero slope at 0 and 1, so neighbouring lattice cells meet without a visible
    // crease.
    const auto smooth = [] (float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = smooth (x - fx), ty = smooth (y - fy);
    const float top = juce::jmap (tx, hashNoise (ix, iy, seed), hashNoise (ix + 1, iy, seed));
    const float bottom = juce::jmap (tx, hashNoise (ix, iy + 1, seed), hashNoise (ix + 1, iy + 1, seed));
    return juce::jmap (ty, top, bottom);
}

namespace
{
juce::uint8 toByte (float v)
{
    // Rounds, then clamps to a byte, so the tint offsets of plus or minus 2 cannot wrap at black
    // or white.
    return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v));
}

// 0 in the middle of a w x h picture, 1 in its corners.
float distanceFromCentre (int x, int y, int w, int h)
{
    const float dx = ((float) x + 0.5f) / (float) w * 2.0f - 1.0f;
    const float dy = ((float) y + 0.5f) / (float) h * 2.0f - 1.0f;
    // Halving the sum scales the result to 1 in the corners; the middle of an edge gives about
    // 0.71.
    return std::sqrt (0.5f * (dx * dx + dy * dy));
}

template <typename Shade>
juce::Image makeGrey (juce::Image::PixelFormat format, int w, int h, Shade shade)
{
    juce::Image image (format, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto v = shade (x, y);
            // A faint warm tint: the same offset on every pixel keeps the PNG filters effective.
            pixels.setPixelColour (x, y, juce::Colour (toByte (v + 2.0f), toByte (v), toByte (v - 2.0f)));
        }
    return image;
}
} // namespace

juce::Image makeLeatherTexture()
{
    // Pebble grain: cells around jittered points, darker creases where two cells meet.
    constexpr float cell = 14.0f;
    return makeGrey (juce::Image::RGB, 1280, 800, [] (int x, int y)
    {
        const float px = (float) x + 0.5f, py = (float) y + 0.5f;
        const int gx = (int) std::floor (px / cell), gy = (int) std::floor (py / cell);
        float f1 = 1.0e9f, f2 = 1.0e9f, cellShade = 0.0f;
        // Feature points sit between 0.15 and 0.85 of their cell, so the nearest ones are searched
        // in the 3 x 3 cells around the pixel's own.
        for (int j = gy - 1; j <= gy + 1; ++j)
            for (int i = gx - 1; i <= gx + 1; ++i)
            {
                const float fx = ((float) i + 0.15f + 0.7f * hashNoise (i, j, 11)) * cell;
                const float fy = ((float) j + 0.15f + 0.7f * hashNoise (i, j, 12)) * cell;
                const float d = std::hypot (px - fx, py - fy);
                // f1 and f2 hold the nearest and second-nearest distances; the nearest cell's hash
                // gives its own shade.
                if (d < f1) { f2 = f1; f1 = d; cellShade = hashNoise (i, j, 14); }
                else if (d < f2) f2 = d;
            }
        // Full crease where two cells are equally near, fading out once the gap between the
        // distances reaches 3 pixels.
        const float crease = 1.0f - juce::jlimit (0.0f, 1.0f, (f2 - f1) / 3.0f);
        const float edge = 1.0f + 0.3f * juce::jlimit (0.0f, 1.0f, distanceFromCentre (x, y, 1280, 800));
        const float mottle = valueNoise (px / 90.0f, py / 90.0f, 13);
        const float base = 44.0f * (0.9f + 0.2f * mottle) * (0.92f + 0.08f * cellShade) * (1.0f - 0.4f * crease);
        return std::round (base * edge);
    });
}

juce::Image makeBrushedMetalTexture()
{
    // Streaks that run down the whole picture: each column keeps its shade over long stretches.
    return makeGrey (juce::Image::ARGB, 900, 900, [] (int x, int y)
    {
        const float fx = (float) x, fy = (float) y;
        // Seeded with y = 0, so the streak value is the same down a whole column.
        const float streak = hashNoise (x, 0, 21) - 0.5f;
        const float drift = valueNoise (fx * 0.5f, fy / 120.0f, 22) - 0.5f;
        const float sheen = valueNoise (fx / 150.0f, fy / 300.0f, 23) - 0.5f;
        return std::round (128.0f + 16.0f * streak + 10.0f * drift + 24.0f * sheen);
    });
}

juce::Image makePerforatedMetalTexture()
{
    // Round holes on a staggered grid in a dark plate that is lit towards its centre.
    constexpr float pitch = 10.0f, holeRadius = 2.8f;
    return makeGrey (juce::Image::RGB, 1280, 800, [] (int x, int y)
    {
        const float px = (float) x + 0.5f, py = (float) y + 0.5f;
        const int row = (int) std::floor (py / pitch);
        // Odd rows shift by half a pitch to stagger the holes.
        const float shift = (row % 2 != 0) ? pitch * 0.5f : 0.0f;
        const float cx = (std::floor ((px - shift) / pitch) + 0.5f) * pitch + shift;
        const float cy = ((float) row + 0.5f) * pitch;
        const float dx = px - cx, dy = py - cy;
        // An antialiased edge: 1 within radius minus 0.5, falling over one pixel, so a distance of
        // 3.0 gives 0.3.
        const float hole = juce::jlimit (0.0f, 1.0f, holeRadius + 0.5f - std::hypot (dx, dy));
        // Light from the top left catches the lower right wall of each hole.
        const float wall = hole * juce::jlimit (0.0f, 1.0f, (dx + dy) / (2.0f * holeRadius));
        // The plate is 1.6 times brighter in the middle than in the corners.
        const float light = 1.0f + 0.6f * (1.0f - juce::jlimit (0.0f, 1.0f, distanceFromCentre (x, y, 1280, 800)));
        const float plate = 50.0f * light;
        return std::round (plate * (1.0f - hole) + (12.0f + 40.0f * wall) * hole);
    });
}

juce::Image makeTileTexture()
{
    // Four 12-pixel tiles with a bevel, alternately a shade lighter, in dark grout.
    return makeGrey (juce::Image::ARGB, 24, 24, [] (int x, int y)
    {
        // The picture holds 2 x 2 tiles of 12 pixels: column or row 11 is grout, 0 the lit bevel,
        // 10 the shaded one.
        const int tx = x % 12, ty = y % 12;
        if (tx == 11 || ty == 11)
            return 18.0f;
        // Diagonal tiles share a base, giving a checkerboard of 40 and 48.
        const float base = ((x / 12 + y / 12) % 2 == 0) ? 40.0f : 48.0f;
        if (tx == 0 || ty == 0)
            return base + 14.0f;
        if (tx == 10 || ty == 10)
            return base - 12.0f;
        return base;
    });
}
} // namespace strips
