#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace qv::ui
{

class Face;

// Texts of the phrase looper's six states (UTF-8).
extern const std::array<const char*, 6> looperStateTexts;

// The phrase looper's one-line status strip. It overlaps the tops of the
// lpLevel and lpFade depth dials; where it does, the mouse reaches the dials.
struct LooperStatus : public juce::Component
{
    explicit LooperStatus (Face& owner)
        : face (&owner)
    {}
    ~LooperStatus() override = default;

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

    Face* face;
};

} // namespace qv::ui
