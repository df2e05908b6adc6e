#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::ui
{
// A lamp whose on image fades in over the off image by the polled value.
class Led : public juce::Component
{
public:
    Led (const juce::String& colourWord, std::function<float()> valueHook);
    ~Led() override;

    void paint (juce::Graphics& g) override;

    // One face tick: takes the hook's value and repaints when it moved by more
    // than 0.02. True when it asked for a repaint.
    bool refresh();

    juce::Image onImage;
    juce::Image offImage;
    std::function<float()> value;
    // The brightness the last paint drew; -1 so the first tick always paints.
    float lastValue = -1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Led)
};
} // namespace qv::ui
