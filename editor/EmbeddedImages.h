#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv::ui
{
// The embedded picture of a short name such as "knob_blue_78" (hyphens may
// stand for underscores), decoded once and shared through JUCE's image cache.
// An unknown name gives a null image, which draws nothing.
juce::Image getEmbeddedImage (const juce::String& name);

} // namespace qv::ui
