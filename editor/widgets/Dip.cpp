/*
 * A toggle bound to one parameter through a ParameterValueAttachment. Its callback repaints
 * whenever the value changes. A press flips the value between 0 and 1 as one complete gesture,
 * acting on mouse down rather than release. Paint chooses the up or down image by whether the
 * value is above 0.5.
 */
#include "editor/widgets/Dip.h"

#include "editor/EmbeddedImages.h"
#include "editor/Fonts.h"
#include "editor/HelpKey.h"
#include "editor/Palette.h"

namespace qv::ui
{
Dip::Dip (juce::RangedAudioParameter& parameter, const juce::String& labelToUse)
    : binding (parameter, [this] (float) { repaint(); })
    , label (labelToUse)
    , upImage (getEmbeddedImage ("dip_up"))
    , downImage (getEmbeddedImage ("dip_down"))
{
    setHelpKey (*this, parameter.getParameterID());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Dip::~Dip() = default;

void Dip::mouseDown (const juce::MouseEvent&)
{
    // Any value above 0.5 counts as on and is set to 0. Anything else is set to 1.
    binding.setValueAsCompleteGesture (binding.value > 0.5f ? 0.0f : 1.0f);
}

void Dip::paint (juce::Graphics& g)
{
    const bool on = binding.value > 0.5f;
    const auto width = (float) getWidth();

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    // The 14 by 30 switch image is centred horizontally at the top, and the label starts just
    // below it at y = 31.
    g.drawImage (on ? upImage : downImage, { width * 0.5f - 7.0f, 0.0f, 14.0f, 30.0f }, juce::RectanglePlacement::stretchToFit);

    g.setColour (on ? palette::ink : palette::ink.withAlpha ((juce::uint8) 153));
    g.setFont (getCondensedDemiBoldFont (9.5f));
    drawTrackedText (g, label, { 0.0f, 31.0f, width, (float) juce::jmax (getHeight() - 31, 0) },
                     juce::Justification::centredTop, 0.08f);
}
} // namespace qv::ui
