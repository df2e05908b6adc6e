#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace qv::ui
{

class Face;

// Play-mode names, by the "loopMode" choice.
extern const std::array<const char*, 3> loopModeLabels;

// The micro-looper's small screen: state, play mode, length, and a progress
// bar or a blinking listen dot. Repainted by the face's timer.
struct LoopScreen : public juce::Component
{
    explicit LoopScreen (Face& owner)
        : face (&owner)
    {}
    ~LoopScreen() override = default;

    void paint (juce::Graphics& g) override;

    Face* face;
};

} // namespace qv::ui
