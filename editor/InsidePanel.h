#pragma once

#include "editor/widgets/Chip.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace qv::ui
{

class Face;

struct InsideKnob
{
    const char* parameterId;
    const char* label;
};

extern const std::array<InsideKnob, 8> insideKnobs;
extern const std::array<const char*, 3> channelSyncTexts; // UTF-8
extern const std::array<const char*, 3> spreadSoloLabels;

// The page of hidden options laid over the middle of the face. Its knobs'
// depth dials are owned by the face and attached on the first layout.
struct InsidePanel : public juce::Component
{
    explicit InsidePanel (Face& owner);
    ~InsidePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static juce::Rectangle<int> knobCore (int index);
    // Where knob i's current value is written, under its label.
    static juce::Rectangle<int> valueArea (int index);
    // Repaints the values that changed since they were painted (a host may automate the knobs).
    void refreshValues();

    Face* face;
    juce::OwnedArray<Knob> knobs;
    juce::StringArray labels;
    juce::StringArray ids;
    bool dialsAttached = false;
    juce::OwnedArray<Pill> pills;
    Chip doneChip;
    juce::StringArray shownValues; // the value texts last painted whole

private:
    juce::String valueText (int index) const;
};

} // namespace qv::ui
