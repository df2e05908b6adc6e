/*
 * Mirrors one parameter into value through a ParameterAttachment and forwards each change to the
 * optional onChange hook, which the widgets use to repaint.
 */
#include "editor/widgets/ParameterValueAttachment.h"

namespace qv::ui
{
ParameterValueAttachment::ParameterValueAttachment (juce::RangedAudioParameter& parameterToUse, std::function<void (float)> onChangeToUse)
    : parameter (parameterToUse)
    , onChange (std::move (onChangeToUse))
    , attachment (parameterToUse,
                  [this] (float newValue) {
    value = newValue;
    if (onChange)
        onChange (newValue);
    })
{
    // Fills value and fires onChange once at construction, so widgets show the current setting
    // before any change arrives.
    attachment.sendInitialUpdate();
}

ParameterValueAttachment::~ParameterValueAttachment() = default;

void ParameterValueAttachment::setValueAsCompleteGesture (float plainValue)
{
    attachment.setValueAsCompleteGesture (plainValue);
}
} // namespace qv::ui
