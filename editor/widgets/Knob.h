#pragma once

#include "editor/widgets/FineDragSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::ui
{
// The knob of one continuous parameter, with its printed scale and the live
// LFO and motion arcs that the face feeds through the hooks.
class Knob : public FineDragSlider
{
public:
    Knob (juce::RangedAudioParameter& parameter, const juce::String& imageName, int size, juce::Colour pointerColour);
    ~Knob() override;

    void paint (juce::Graphics& g) override;

    // Whether either overlay currently has something to draw.
    bool hasLiveOverlay() const;

    // Called on every face tick: repaints while an overlay is live, and once
    // more when it goes idle so the last arc does not linger. True when it asked for a repaint.
    bool refreshOverlay();

    // Normalised position moved by the motion section, or negative when it does not drive this knob.
    std::function<float()> motionValue;
    // False when there is no LFO sweep worth drawing; otherwise the swept range and the current position, normalised.
    std::function<bool (float& from, float& to, float& now)> lfoRange;
    bool hasDepthDial = false;
    int size;
    juce::Image knobImage;
    juce::Image glossImage;
    juce::Colour pointerColour;
    juce::SliderParameterAttachment attachment;

private:
    bool overlayWasLive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace qv::ui
