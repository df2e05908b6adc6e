#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace qv::ui
{
// Keeps a widget's copy of one parameter's plain value current on the message
// thread and sends the widget's clicks to the host as complete gestures.
struct ParameterValueAttachment
{
    ParameterValueAttachment (juce::RangedAudioParameter& parameterToUse, std::function<void (float)> onChangeToUse);
    ~ParameterValueAttachment();

    // Begin gesture, set notifying the host, end gesture; nothing when already at that value.
    void setValueAsCompleteGesture (float plainValue);

    juce::RangedAudioParameter& parameter;
    float value = 0.0f;
    std::function<void (float)> onChange;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (ParameterValueAttachment)
};
} // namespace qv::ui
