#pragma once

#include "editor/widgets/ParameterValueAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// A DIP switch with its label beneath, for one bool parameter.
class Dip : public juce::Component
{
public:
    Dip (juce::RangedAudioParameter& parameter, const juce::String& label);
    ~Dip() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    ParameterValueAttachment binding;
    juce::String label;
    juce::Image upImage;
    juce::Image downImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dip)
};
} // namespace qv::ui
