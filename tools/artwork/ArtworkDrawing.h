#pragma once

#include "editor/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Small drawing helpers shared by every piece of artwork.
namespace qv::artwork
{
namespace palette = qv::ui::palette;

// A cleared, transparent ARGB canvas.
juce::Image makeCanvas (int width, int height);

// A blurred copy of the path's silhouette, drawn under whatever follows.
void drawSoftShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int blurRadius, juce::Point<int> offset);

juce::Path makeCircle (juce::Point<float> centre, float radius);
juce::Path makeRing (juce::Point<float> centre, float innerRadius, float outerRadius);

// Light falls from the upper left; 1 where a surface faces it, 0 facing away.
float lightFacing (float angleFromTwelve);

// Parallel diagonal strokes filling the area, for printed hatching.
void hatch (juce::Graphics& g, juce::Rectangle<float> area, float spacing, float thickness, juce::Colour colour);

// Deterministic noise, so that every build renders identical images.
class SeededNoise
{
public:
    explicit SeededNoise (uint32_t seed)
        : state (seed != 0 ? seed : 0x9e3779b9u)
    {}

    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    float nextFloat() { return (float) (next() >> 8) / 16777216.0f; }

private:
    uint32_t state;
};

} // namespace qv::artwork
