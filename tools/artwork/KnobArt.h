#pragma once

#include <juce_graphics/juce_graphics.h>

// Knob bodies, their gloss overlays and the small depth-dial body. Each image
// is a square about 1.6 times the knob's nominal diameter; the body keeps
// within 0.34 of the side so the scale printed around it stays visible.
namespace qv::artwork
{
juce::Image renderKnobBody (juce::Colour colour, int side, bool accentRing);
juce::Image renderKnobGloss (int side);
juce::Image renderDialBody (juce::Colour colour, int side);

} // namespace qv::artwork
