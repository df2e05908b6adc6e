#pragma once

#include <juce_graphics/juce_graphics.h>

// Pads, the DIP switch and the three-way lever.
namespace qv::artwork
{
// A cream cap in a dark ring; pressed, the cap sits lower and in shadow.
juce::Image renderPad (int side, bool pressed);

// The red housing with its white slider at the top (on) or bottom (off).
juce::Image renderDip (int width, int height, bool on);

// The lever on its hexagonal nut: 0 points left, 1 at the viewer, 2 right.
juce::Image renderToggle (int side, int position);

} // namespace qv::artwork
