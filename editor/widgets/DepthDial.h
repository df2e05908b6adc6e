#pragma once

#include "editor/widgets/FineDragSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// The small dial on top of a knob that sets the LFO depth ("d_" + target, -1..1).
class DepthDial : public FineDragSlider
{
public:
    explicit DepthDial (juce::RangedAudioParameter& depthParameter);
    ~DepthDial() override;

    void paint (juce::Graphics& g) override;

    juce::Image dialImage;
    juce::Image glossImage;
    juce::SliderParameterAttachment attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DepthDial)
};
} // namespace qv::ui
