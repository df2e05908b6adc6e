#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::ui
{
// The editor's small text button; its owner supplies text, action, lit state,
// clickability and icon as hooks. Acts on release inside its bounds.
struct Chip : public juce::Component
{
    Chip() = default;
    ~Chip() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<juce::String()> getText;
    std::function<void()> onClick;
    // Empty means not lit.
    std::function<bool()> isActive;
    // Empty means clickable.
    std::function<bool()> isClickable;
    std::function<void (juce::Graphics&, juce::Rectangle<float>, bool)> paintIcon;
    bool bold = false;
};
} // namespace qv::ui
