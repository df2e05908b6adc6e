#pragma once

#include "editor/widgets/ParameterValueAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace qv::ui
{
// A three-position lever for a three-choice parameter; a click selects the third clicked.
class Toggle3 : public juce::Component
{
public:
    explicit Toggle3 (juce::RangedAudioParameter& parameter);
    ~Toggle3() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The position a click at x (component pixels) selects in a switch of the given width.
    static int positionForClick (int x, int width);

    ParameterValueAttachment binding;
    std::array<juce::Image, 3> images;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle3)
};
} // namespace qv::ui
