/*
 * Declares the wet-mode grid and its per-mode Chip buttons. Each Chip holds a raw pointer back to
 * the grid that owns it. The grid owns the chips, the parameter binding and the five lamp images.
 */
#pragma once

#include "editor/widgets/ParameterValueAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace qv::ui
{
// Lamp colour words of the five mode categories.
extern const std::array<const char*, 5> modeGridLedColours;

// The wet-mode selector: five category columns of mode buttons, bound to "wetMode".
class ModeGrid : public juce::Component
{
public:
    static constexpr int numModes = 14;

    // Modes 0 to 11 cycle through three rows (0, 1, 2, 0, and so on), and modes 12 and 13 take
    // rows 0 and 1; for example, mode 7 and mode 13 both land on row 1.
    static int rowOfMode (int modeIndex) { return modeIndex < 12 ? modeIndex % 3 : modeIndex - 12; }

    struct Chip : public juce::Component
    {
        Chip (ModeGrid& ownerToUse, int modeIndexToUse);
        ~Chip() override;

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        bool isSelected() const;

        ModeGrid* owner;
        int modeIndex;
    };

    explicit ModeGrid (juce::RangedAudioParameter& wetModeParameter);
    ~ModeGrid() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::OwnedArray<Chip> chips;
    ParameterValueAttachment binding;
    std::array<juce::Image, 5> lights;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeGrid)
};
} // namespace qv::ui
