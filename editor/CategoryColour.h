#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv::ui
{

// The colour of a help or mode category: 0..4 the five mode categories, then
// micro-loop, clock, filter, space, phrase looper, motion and LFO; slate for
// anything else.
juce::Colour getCategoryColour (int category);

} // namespace qv::ui
