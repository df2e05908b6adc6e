#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{

class Face;

// The central screen: the current mode, the clock and tempo, the input-level
// history with the sounding grains, and the status tags. Repainted by the
// face's timer; every paint reads the engine afresh.
struct VaneDisplay : public juce::Component
{
    explicit VaneDisplay (Face& owner);
    ~VaneDisplay() override = default;

    void paint (juce::Graphics& g) override;

    Face* face;
    float flash = 0.0f;
    int lastOnsetCount = 0;
    double createdMs;

private:
    void drawTag (juce::Graphics& g, juce::Rectangle<float>& row, const juce::String& text, juce::Colour colour);
};

} // namespace qv::ui
