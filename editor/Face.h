#pragma once

#include "editor/FaceLayout.h"
#include "editor/ModeState.h"
#include "editor/widgets/Chip.h"
#include "editor/widgets/DepthDial.h"
#include "editor/widgets/Dip.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Led.h"
#include "editor/widgets/ModeGrid.h"
#include "editor/widgets/PadButton.h"
#include "editor/widgets/Pill.h"
#include "editor/widgets/Toggle3.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QuorvaneProcessor;

namespace qv
{
class SoundEngine;
}

namespace qv::ui
{

struct VaneDisplay;
struct LoopScreen;
struct LooperStatus;
struct InfoPanel;
struct InsidePanel;

// The front panel: every control, display and panel of the editor, laid out
// once in the 1200 x 860 face space and scaled by the editor.
class Face : public juce::Component,
             public juce::Timer,
             public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr const auto& listenedParameterIds = layout::listenedParameterIds;

    explicit Face (QuorvaneProcessor& processorToUse);
    ~Face() override;

    void paint (juce::Graphics& g) override;
    void paintFaceImage (juce::Graphics& g);
    void paintOverChildren (juce::Graphics&) override {}
    void timerCallback() override;
    // May run on any thread, the audio thread included: only raises a flag.
    void parameterChanged (const juce::String& parameterId, float newValue) override;

    ModeState getModeState() const;
    // The value shown beside the title of the hovered control; empty for keys that name no parameter.
    juce::String formatReadout (const juce::String& key) const;

    // The factory presets by category, the user's preset files (listed into files) and the two commands.
    juce::PopupMenu buildPresetMenu (juce::Array<juce::File>& files) const;
    void showPresetMenu();
    void onPresetMenuResult (int id, const juce::Array<juce::File>& userPresets);
    void showSavePresetDialog();
    void onSavePresetDialogResult (int result);

    // The help key of the control under a face position, as the hover rule finds it.
    juce::String findHelpKeyAt (juce::Point<int> facePosition);
    // Where the mouse is for the hover help, in face coordinates; nothing while it is elsewhere.
    std::optional<juce::Point<int>> hoverPosition();
    // Stands in for the mouse when set (a pointer that no window system moves, as in a test).
    std::function<std::optional<juce::Point<int>>()> mousePositionForHelp;
    // Rests that stand-in pointer at a face position and shows its help at
    // once, for a still render of the face.
    void restPointerForHelpAt (juce::Point<int> facePosition);

    QuorvaneProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    qv::SoundEngine& engine;

    juce::Image faceImage;
    juce::Image scaledFaceImage; // faceImage at the last paint's device resolution
    std::array<std::unique_ptr<Knob>, layout::knobs.size()> knobs;
    juce::OwnedArray<DepthDial> depthDials;
    std::vector<Knob*> modulatedKnobs;
    std::unique_ptr<Toggle3> loopModeSwitch;
    std::unique_ptr<Toggle3> routingSwitch;
    std::array<std::unique_ptr<PadButton>, layout::pads.size()> pads;
    juce::OwnedArray<Led> leds;
    juce::OwnedArray<Pill> pills;
    std::vector<Pill*> variationPills;
    juce::OwnedArray<Dip> dips;
    std::unique_ptr<ModeGrid> modeGrid;
    std::unique_ptr<VaneDisplay> display;
    std::unique_ptr<LoopScreen> loopScreen;
    std::unique_ptr<LooperStatus> looperStatus;
    std::unique_ptr<InfoPanel> infoPanel;
    std::unique_ptr<InsidePanel> insidePanel;
    Chip presetPrevChip, presetChip, presetNextChip, presetSaveChip, insideChip, randomizeChip, backChip;
    std::atomic<bool> needsRefresh { false };
    std::unique_ptr<juce::AlertWindow> saveDialog;
    int badgeRouting = -1;        // the routing the timer last repainted the badges for
    juce::String shownPresetName; // the name the preset chip last painted

private:
    void makeKnob (size_t index);
    void makePadButton (size_t index);
    void makeLed (const layout::LampSpec& lamp);
    void makePill (const layout::PillSpec& pill);
    void makeDip (const layout::DipSpec& dip, layout::Box bounds);
    void wirePresetChips();
    void wireRandomiserChips();
    void enterSaveDialogModalState();
    void updateVariationDimming();
    Knob* findKnob (const char* parameterId) const;
    bool isUnderInsidePanel (const juce::Component& component) const;
    float rawValue (const char* parameterId) const;

    std::function<float()> makeLampValue (layout::LampSource source);
    std::function<float()> makeMotionValue (int motionIndex);

    void paintSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                             const juce::String& subtitle, juce::Colour dotColour);
    void paintControlLabel (juce::Graphics& g, juce::Rectangle<int> control, const juce::String& name,
                            const juce::String& caption, juce::Colour captionColour, int gap);
    void paintSwitchLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           juce::Justification justification, bool lit);
    void paintBadge (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, bool lit, float height);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Face)
};

// Gives a modulation target's knob its LFO depth dial, on top of the knob's
// ring inside parent; does nothing for a knob that is not a target.
void attachDepthDial (Face& face, Knob& knob, const juce::String& parameterId, juce::Rectangle<int> knobCore,
                      juce::Component& parent);

// The pad icons, drawn into the area the pad gives.
void paintPowerIcon (juce::Graphics& g, juce::Rectangle<float> area);
void paintRecordPlayIcon (juce::Graphics& g, juce::Rectangle<float> area);
void paintStopIcon (juce::Graphics& g, juce::Rectangle<float> area);
void paintUndoIcon (juce::Graphics& g, juce::Rectangle<float> area);
void paintClearIcon (juce::Graphics& g, juce::Rectangle<float> area);
void paintDieIcon (juce::Graphics& g, juce::Rectangle<float> box, bool lit);

// The knob's LFO sweep for target k: false while the depth is too small to show.
bool computeLfoRange (float depth, float normalisedValue, bool envelopeMode, float modulated, float& from,
                      float& to, float& now);

} // namespace qv::ui
