/*
 * Runs the footswitch. mouseDown sets or flips the bound parameter and, for style 0, starts a
 * timer whose firing marks the press as long. mouseUp then uses the state at press and the press
 * length to decide whether to switch off. paint picks the up or down image from pressed and passes
 * the optional icon hook a square that drops a pixel while pressed.
 */
#include "editor/widgets/PadButton.h"

#include "editor/EmbeddedImages.h"
#include "editor/HelpKey.h"

namespace qv::ui
{
PadButton::PadButton (juce::RangedAudioParameter& parameter, int styleToUse, int size, std::function<bool()> latchToUse)
    : binding (parameter, [this] (float) { repaint(); })
    , style (styleToUse)
    , latch (std::move (latchToUse))
{
    const auto prefix = "button_" + juce::String (size);
    upImage = getEmbeddedImage (prefix + "_up");
    downImage = getEmbeddedImage (prefix + "_down");
    setHelpKey (*this, parameter.getParameterID());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PadButton::~PadButton()
{
    // The timer calls back into this object, so it is stopped before the members are destroyed.
    stopTimer();
}

void PadButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    longPress = false;
    const bool isOn = binding.value > 0.5f;

    if (style == 1)
    {
        binding.setValueAsCompleteGesture (isOn ? 0.0f : 1.0f);
    }
    else
    {
        wasOnAtPress = isOn;
        // A latching pad that is already on stays on at press, so a short tap can turn it off on
        // release; in every other case the press turns it on at once.
        if (! latches() || ! wasOnAtPress)
            binding.setValueAsCompleteGesture (1.0f);
        startTimer (longPressMs);
    }

    repaint();
}

void PadButton::timerCallback()
{
    stopTimer();
    longPress = true;
}

void PadButton::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    stopTimer();

    if (style == 0)
    {
        // Short taps toggle; holding an off pad makes the press momentary.
        if (! latches())
            binding.setValueAsCompleteGesture (0.0f);
        else if ((wasOnAtPress && ! longPress) || (! wasOnAtPress && longPress))
            binding.setValueAsCompleteGesture (0.0f);
    }

    repaint();
}

juce::Rectangle<float> PadButton::getIconArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    const auto w = bounds.getWidth();
    // For example, with a 50 px wide button, 10 px come off each side and then 6 more, leaving 18
    // px across.
    auto area = bounds.reduced (0.2f * w).reduced (0.12f * w);
    return pressed ? area.translated (0.0f, 1.0f) : area;
}

void PadButton::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (pressed ? downImage : upImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    if (paintIcon)
        paintIcon (g, getIconArea());
}
} // namespace qv::ui
