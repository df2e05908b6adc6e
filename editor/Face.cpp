/*
 * Builds the editor's front panel and keeps it in step with the processor. The constructor walks
 * the layout tables, creating each widget bound to its parameter in the processor's value tree and
 * placing it in face coordinates. It then wires the preset and randomiser chips, registers for
 * parameter changes and starts a 25 ms timer. Knobs and pads sit in fixed arrays indexed like
 * their layout tables, while lamps, pills, dips and depth dials go into owned arrays.
 * attachDepthDial gives each knob that is a modulation target its depth dial and an LFO sweep
 * callback. getModeState reads the raw parameter values and engine telemetry, clamping each to its
 * range.
 */
#include "editor/Face.h"

#include "editor/EmbeddedImages.h"
#include "editor/HelpKey.h"
#include "editor/InfoPanel.h"
#include "editor/InsidePanel.h"
#include "editor/LoopScreen.h"
#include "editor/LooperStatus.h"
#include "editor/Palette.h"
#include "editor/VaneDisplay.h"
#include "plugin/QuorvaneProcessor.h"

namespace qv::ui
{

namespace
{
// cream is both its own case and the fallback.
juce::Colour pointerColour (layout::Pointer pointer)
{
    switch (pointer)
    {
        case layout::Pointer::ink:
            return palette::ink;
        case layout::Pointer::sun:
            return palette::sun;
        case layout::Pointer::cream:
            break;
    }
    return palette::cream;
}

// An empty function for none, which the constructor tests before assigning, so a pad without an
// icon keeps its own paintIcon.
std::function<void (juce::Graphics&, juce::Rectangle<float>)> iconPainter (layout::PadIcon icon)
{
    switch (icon)
    {
        case layout::PadIcon::power:
            return paintPowerIcon;
        case layout::PadIcon::recordPlay:
            return paintRecordPlayIcon;
        case layout::PadIcon::stop:
            return paintStopIcon;
        case layout::PadIcon::undo:
            return paintUndoIcon;
        case layout::PadIcon::clear:
            return paintClearIcon;
        case layout::PadIcon::none:
            break;
    }
    return {};
}

// Returns a reference so each widget binds straight to its parameter.
juce::RangedAudioParameter& requireParameter (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* parameter = parameters.getParameter (id);
    jassert (parameter != nullptr); // the face is built only against the plug-in's own layout
    return *parameter;
}
} // namespace

Face::Face (QuorvaneProcessor& processorToUse)
    : processor (processorToUse)
    , parameters (processorToUse.parameters)
    , engine (processorToUse.engine)
{
    setSize (layout::faceWidth, layout::faceHeight);
    faceImage = getEmbeddedImage ("face");

    // Knobs come first because the depth-dial and motion passes below find them by parameter ID.
    for (size_t i = 0; i < layout::knobs.size(); ++i)
        makeKnob (i);

    // For each depth-dial ID, its knob and matching spec are found; attachDepthDial itself skips
    // IDs that are not modulation targets.
    for (auto* id : layout::depthDialKnobs)
        if (auto* knob = findKnob (id))
            for (auto& spec : layout::knobs)
                if (juce::String (spec.parameterId) == id)
                    attachDepthDial (*this, *knob, id, spec.core.toRectangle(), *this);

    // k indexes motionKnobs and is also the motion index the value function reads.
    for (size_t k = 0; k < layout::motionKnobs.size(); ++k)
        if (auto* knob = findKnob (layout::motionKnobs[k]))
            knob->motionValue = makeMotionValue ((int) k);

    loopModeSwitch = std::make_unique<Toggle3> (requireParameter (parameters, layout::toggles[0].parameterId));
    addAndMakeVisible (*loopModeSwitch);
    loopModeSwitch->setBounds (layout::toggles[0].bounds.toRectangle());
    routingSwitch = std::make_unique<Toggle3> (requireParameter (parameters, layout::toggles[1].parameterId));
    addAndMakeVisible (*routingSwitch);
    routingSwitch->setBounds (layout::toggles[1].bounds.toRectangle());

    for (size_t i = 0; i < layout::pads.size(); ++i)
        makePadButton (i);
    // A second pass, once every pad exists.
    for (size_t i = 0; i < layout::pads.size(); ++i)
        if (auto painter = iconPainter (layout::pads[i].icon))
            pads[i]->paintIcon = painter;

    for (auto& lamp : layout::lamps)
        makeLed (lamp);

    auto& variation = requireParameter (parameters, "variation");
    // Four pills labelled 'A' + i, e.g. i = 2 gives "C", each choosing variation i; also kept in
    // variationPills so dimming can reach them.
    for (int i = 0; i < 4; ++i)
    {
        auto* pill = pills.add (new Pill (variation, juce::String::charToString ((juce::juce_wchar) ('A' + i)), palette::blue, i));
        pill->showsLamp = false;
        addAndMakeVisible (*pill);
        pill->setBounds (layout::variationPillBounds (i).toRectangle());
        variationPills.push_back (pill);
    }
    for (auto& pill : layout::otherPills)
        makePill (pill);

    // Eight columns, each with a motion-destination dip and an option dip.
    for (int j = 0; j < 8; ++j)
    {
        makeDip (layout::motionDestinations[(size_t) j], layout::motionDipBounds (j));
        makeDip (layout::optionDips[(size_t) j], layout::optionDipBounds (j));
    }

    modeGrid = std::make_unique<ModeGrid> (requireParameter (parameters, "wetMode"));
    addAndMakeVisible (*modeGrid);
    modeGrid->setBounds (layout::modeGridPanel.bounds.toRectangle());

    display = std::make_unique<VaneDisplay> (*this);
    setHelpKey (*display, layout::displayPanel.helpKey);
    addAndMakeVisible (*display);
    display->setBounds (layout::displayPanel.bounds.toRectangle());

    loopScreen = std::make_unique<LoopScreen> (*this);
    setHelpKey (*loopScreen, layout::loopScreenPanel.helpKey);
    addAndMakeVisible (*loopScreen);
    loopScreen->setBounds (layout::loopScreenPanel.bounds.toRectangle());

    looperStatus = std::make_unique<LooperStatus> (*this);
    setHelpKey (*looperStatus, layout::looperStatusPanel.helpKey);
    addAndMakeVisible (*looperStatus);
    looperStatus->setBounds (layout::looperStatusPanel.bounds.toRectangle());

    infoPanel = std::make_unique<InfoPanel> (*this);
    // The info panel lets clicks through, so the controls under it still get them.
    infoPanel->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*infoPanel);
    infoPanel->setBounds (layout::infoPanelSpec.bounds.toRectangle());

    wirePresetChips();

    insidePanel = std::make_unique<InsidePanel> (*this);
    // Added hidden; addChildComponent leaves it invisible until shown.
    addChildComponent (*insidePanel);
    insidePanel->setBounds (layout::insidePanelSpec.bounds.toRectangle());

    wireRandomiserChips();

    // Registered only after every widget exists, since parameterChanged can arrive from another
    // thread as soon as it is registered.
    for (auto* id : listenedParameterIds)
        parameters.addParameterListener (id, this);

    // Sets the pills' dimming from the current mode before the first timer tick.
    updateVariationDimming();
    startTimer (25);
}

Face::~Face()
{
    // First, so a parameter change on another thread cannot reach members that are going.
    for (auto* id : listenedParameterIds)
        parameters.removeParameterListener (id, this);
    stopTimer();
}

void Face::makeKnob (size_t index)
{
    const auto& spec = layout::knobs[index];
    knobs[index] = std::make_unique<Knob> (requireParameter (parameters, spec.parameterId), spec.image, spec.size,
                                           pointerColour (spec.pointer));
    addAndMakeVisible (*knobs[index]);
    knobs[index]->setBounds (layout::knobBounds (spec));
}

void Face::makePadButton (size_t index)
{
    const auto& spec = layout::pads[index];
    // latch is read each time the pad asks, so it follows the current latch parameter rather than
    // its value at construction.
    auto latch = [this] {
        return rawValue ("latch") > 0.5f;
    };
    pads[index] = std::make_unique<PadButton> (requireParameter (parameters, spec.parameterId), spec.style, spec.size, latch);
    addAndMakeVisible (*pads[index]);
    pads[index]->setBounds (layout::padBounds (spec));
}

void Face::makeLed (const layout::LampSpec& lamp)
{
    auto* led = leds.add (new Led (lamp.colourWord, makeLampValue (lamp.source)));
    addAndMakeVisible (*led);
    led->setBounds (layout::lampBounds (lamp));
}

void Face::makePill (const layout::PillSpec& spec)
{
    auto* pill = pills.add (new Pill (requireParameter (parameters, spec.parameterId),
                                      juce::String::fromUTF8 (spec.labelUtf8), juce::Colour (spec.colour), spec.choice));
    pill->showsLamp = spec.showsLamp;
    addAndMakeVisible (*pill);
    pill->setBounds (spec.bounds.toRectangle());
}

void Face::makeDip (const layout::DipSpec& spec, layout::Box bounds)
{
    auto* dip = dips.add (new Dip (requireParameter (parameters, spec.parameterId), spec.label));
    addAndMakeVisible (*dip);
    dip->setBounds (bounds.toRectangle());
}

// Returns the knob of the first spec with that ID, or null when none has it.
Knob* Face::findKnob (const char* parameterId) const
{
    for (size_t i = 0; i < layout::knobs.size(); ++i)
        if (juce::String (layout::knobs[i].parameterId) == parameterId)
            return knobs[i].get();
    return nullptr;
}

float Face::rawValue (const char* parameterId) const
{
    // Unknown IDs give 0. The raw value is the parameter's own range, not 0..1.
    if (auto* raw = parameters.getRawParameterValue (parameterId))
        return raw->load (std::memory_order_relaxed);
    return 0.0f;
}

void Face::updateVariationDimming()
{
    const int mode = getModeState().wetMode;
    // Wet modes 1 and 2 have no variations; pills are repainted only when their dimming actually
    // changes.
    const bool noVariations = mode == 1 || mode == 2;
    for (auto* pill : variationPills)
    {
        if (pill->dimmed != noVariations)
        {
            pill->dimmed = noVariations;
            pill->repaint();
        }
    }
}

ModeState Face::getModeState() const
{
    ModeState state;
    // Raw values are rounded, then clamped, e.g. 4.6 gives mode 5.
    state.wetMode = juce::jlimit (0, 13, juce::roundToInt (rawValue ("wetMode")));
    state.loopMode = juce::jlimit (0, 2, juce::roundToInt (rawValue ("loopMode")));
    state.variation = juce::jlimit (0, 3, juce::roundToInt (rawValue ("variation")));
    state.classic = rawValue ("classic") > 0.5f;
    state.sync = rawValue ("sync") > 0.5f;
    // The loop length comes from the engine's telemetry, not from a parameter.
    state.loopSeconds = engine.telemetry.microLoopSeconds.load();
    state.lfoIsEnvelope = juce::roundToInt (rawValue ("lfoMode")) == 1;
    return state;
}

void attachDepthDial (Face& face, Knob& knob, const juce::String& parameterId, juce::Rectangle<int> knobCore,
                      juce::Component& parent)
{
    // target stays -1 unless the ID is found in modulationTargetIds; its index is what
    // getModulatedValue takes.
    int target = -1;
    for (size_t k = 0; k < qv::modulationTargetIds.size(); ++k)
    {
        if (parameterId == qv::modulationTargetIds[k])
        {
            target = (int) k;
            break;
        }
    }

    // The depth parameter's ID is the knob's ID with "d_" in front, e.g. "x" gives "d_x".
    auto* depthParameter = face.parameters.getParameter ("d_" + parameterId);
    auto* ownParameter = face.parameters.getParameter (parameterId);
    // Non-targets and missing parameters leave the knob unchanged.
    if (target < 0 || depthParameter == nullptr || ownParameter == nullptr)
        return;

    face.modulatedKnobs.push_back (&knob);
    auto* dial = face.depthDials.add (new DepthDial (*depthParameter));
    parent.addAndMakeVisible (*dial);
    dial->setBounds (layout::depthDialBounds (knobCore));
    knob.hasDepthDial = true;

    auto* depthRaw = face.parameters.getRawParameterValue ("d_" + parameterId);
    auto& processor = face.processor;
    auto& parameters = face.parameters;
    // The callback holds references to the processor and parameters and a pointer to the raw depth
    // value, so these must outlive the knob. lfoMode is looked up on each call, so a change to it
    // takes effect at once.
    knob.lfoRange = [&processor, &parameters, target, depthRaw, ownParameter] (float& from, float& to, float& now) {
        auto* lfoMode = parameters.getRawParameterValue ("lfoMode");
        const bool envelope = lfoMode != nullptr && juce::roundToInt (lfoMode->load()) == 1;
        return computeLfoRange (depthRaw->load(), ownParameter->getValue(), envelope,
                                processor.getModulatedValue (target), from, to, now);
    };
}

} // namespace qv::ui
