#pragma once

#include "editor/widgets/ParameterValueAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::ui
{
// The circular footswitch. Style 0 latches on a short tap and turns momentary
// when held (or always, with latching off); style 1 flips on every press.
class PadButton : public juce::Component,
                  public juce::Timer
{
public:
    static constexpr int longPressMs = 400;

    PadButton (juce::RangedAudioParameter& parameter, int style, int size, std::function<bool()> latch);
    ~PadButton() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // The square the icon is drawn in (moves down a pixel while pressed).
    juce::Rectangle<float> getIconArea() const;

    std::function<void (juce::Graphics&, juce::Rectangle<float>)> paintIcon;
    ParameterValueAttachment binding;
    int style;
    juce::Image upImage;
    juce::Image downImage;
    // Whether style-0 presses latch; an empty hook counts as latching.
    std::function<bool()> latch;
    bool pressed = false;
    bool longPress = false;
    bool wasOnAtPress = false;

private:
    bool latches() const { return ! latch || latch(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadButton)
};
} // namespace qv::ui
