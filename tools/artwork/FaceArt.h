#pragma once

#include <juce_graphics/juce_graphics.h>

// The front panel behind every control: ground, strip, light box, sun and
// section panels, laid out in the 1200 × 860 face space and rendered at
// `scale` pixels per face unit.
namespace qv::artwork
{
juce::Image renderFace (int scale);

} // namespace qv::artwork
