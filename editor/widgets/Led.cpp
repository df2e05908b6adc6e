/*
 * Draws a lamp by laying its on image over its off image at an opacity taken from a polled hook.
 * refresh decides whether the value moved enough to repaint, and paint draws only the value
 * refresh last stored.
 */
#include "editor/widgets/Led.h"

#include "editor/EmbeddedImages.h"

namespace qv::ui
{
Led::Led (const juce::String& colourWord, std::function<float()> valueHook)
    : onImage (getEmbeddedImage ("led_" + colourWord + "_on"))
    , offImage (getEmbeddedImage ("led_" + colourWord + "_off"))
    , value (std::move (valueHook))
{
    setInterceptsMouseClicks (false, false);
}

Led::~Led() = default;

bool Led::refresh()
{
    // With no hook the lamp reads 0, so the first tick paints it dark and it stays that way.
    const auto x = value ? value() : 0.0f;
    if (std::abs (x - lastValue) <= 0.02f)
        return false;
    lastValue = x;
    repaint();
    return true;
}

void Led::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImage (offImage, bounds, juce::RectanglePlacement::stretchToFit);

    // Zero or negative values skip the on image entirely, and values above 1 draw it at full
    // opacity.
    if (lastValue > 0.0f)
    {
        g.setOpacity (juce::jlimit (0.0f, 1.0f, lastValue));
        g.drawImage (onImage, bounds, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }
}
} // namespace qv::ui
