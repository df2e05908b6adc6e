/*
 * Drives a three-position lever image from a choice parameter. A click sets the position from
 * where it lands across the width, and paint shows the image for the rounded value, clamped to 0
 * to 2.
 */
#include "editor/widgets/Toggle3.h"

#include "editor/EmbeddedImages.h"
#include "editor/HelpKey.h"

#include <cmath>

namespace qv::ui
{
Toggle3::Toggle3 (juce::RangedAudioParameter& parameter)
    : binding (parameter, [this] (float) { repaint(); })
    , images { getEmbeddedImage ("toggle_0"), getEmbeddedImage ("toggle_1"), getEmbeddedImage ("toggle_2") }
{
    setHelpKey (*this, parameter.getParameterID());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Toggle3::~Toggle3() = default;

int Toggle3::positionForClick (int x, int width)
{
    // A zero-width switch falls back to the middle position.
    if (width <= 0)
        return 1;
    const auto f = (float) x / (float) width;
    // The left 36% selects 0, the right 36% selects 2 and the middle band selects 1; for example,
    // x = 40 of 100 gives 0.4 and position 1.
    return f < 0.36f ? 0 : (f > 0.64f ? 2 : 1);
}

void Toggle3::mouseDown (const juce::MouseEvent& e)
{
    binding.setValueAsCompleteGesture ((float) positionForClick (e.x, getWidth()));
}

void Toggle3::paint (juce::Graphics& g)
{
    const auto position = juce::jlimit (0, 2, (int) std::lround (binding.value));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (images[(size_t) position], getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
} // namespace qv::ui
