#pragma once

#include "editor/HelpTexts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{

class Face;

// The help panel at the top right: what the hovered control is and its value.
// The face's timer sets the key and readout; the panel takes no clicks.
struct InfoPanel : public juce::Component
{
    explicit InfoPanel (Face& owner)
        : face (&owner)
    {}
    ~InfoPanel() override = default;

    void paint (juce::Graphics& g) override;

    // The entry the panel shows: the hovered key's help, or the product's own when there is none.
    HelpEntry shownEntry() const;
    // The dot's colour, and the readout's brightened from it.
    static juce::Colour accentColour (int category);

    Face* face;
    juce::String hoverKey;
    juce::String readout;
};

} // namespace qv::ui
