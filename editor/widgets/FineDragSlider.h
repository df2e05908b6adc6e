#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// A rotary slider that moves at a tenth of its speed while shift is held
// during a drag. Only the movement made with shift down is scaled, so a plain
// drag covers the full range over the set drag distance as before, and
// pressing or releasing shift mid-drag makes the value continue, not jump.
class FineDragSlider : public juce::Slider
{
public:
    FineDragSlider() = default;

    static constexpr float fineDragSpeed = 0.1f;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    juce::Point<float> lastDragPosition;
    juce::Point<float> fineDragOffset; // what the scaling has taken off the pointer's travel

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FineDragSlider)
};
} // namespace qv::ui
