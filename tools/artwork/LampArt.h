#pragma once

#include <juce_graphics/juce_graphics.h>

// Glass lamps in a dark bezel. The lit picture is complete in itself (bezel,
// glowing glass and halo), since it is faded in over the unlit one.
namespace qv::artwork
{
juce::Image renderLamp (juce::Colour colour, int side, bool lit);

} // namespace qv::artwork
