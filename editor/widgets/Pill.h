#pragma once

#include "editor/widgets/ParameterValueAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// A rounded text button: an on/off switch (choice -1) or one radio button
// selecting index `choice` of a choice parameter.
class Pill : public juce::Component
{
public:
    Pill (juce::RangedAudioParameter& parameter, const juce::String& label, juce::Colour colour, int choice);
    ~Pill() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    bool isOn() const;

    juce::Colour colour;
    bool dimmed = false;
    bool showsLamp = false;
    ParameterValueAttachment binding;
    juce::String label;
    int choice;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pill)
};
} // namespace qv::ui
