/*
 * Builds the plugin's parameter table once and turns it into a JUCE parameter layout. buildTable
 * lists each parameter through the unit, toggle and choice helpers, then fills the table's last
 * slots with one LFO depth parameter per modulation target; getParameterTable caches the result.
 * createParameterLayout walks the table in order, creates a bool, choice or float parameter for
 * each entry, and attaches the value-to-text formatter that the entry's ValueText selects.
 */
#include "plugin/ParameterLayout.h"

namespace qv
{

// The position in this list is a modulation target's index. It must line up entry for entry with
// modulationTargetNames, and it sets the order of the depth parameters at the end of the table.
const std::array<const char*, numModulationTargets> modulationTargetIds {
    "mix", "clock", "loopLength", "loopModify", "wetTime", "wetModify", "activity", "shape",
    "filter", "resonance", "space", "lpLevel", "lpFade", "mRate", "mShape", "tone", "width",
    "levelBal", "directLoop", "loopFade", "pitchDepth", "pitchRate", "wetLevel"
};

const std::array<const char*, numModulationTargets> modulationTargetNames {
    "Mix", "Clock", "Length", "Loop Modify", "Time", "Modify", "Activity", "Shape",
    "Filter", "Resonance", "Space", "Looper Level", "Looper Fade", "Motion Rate", "Motion Shape", "Tone", "Width",
    "Balance", "Direct Loop", "Loop Fade", "Pitch Depth", "Pitch Rate", "Effect Level"
};

// The position in this list is the wetMode choice index: Slip is 2, Tunnel 7 and Strum 8, matching
// the numbers the mode classes give themselves.
const std::array<const char*, numWetModes> wetModeNames {
    "Reverb", "Delay", "Slip", "Mosaic", "Seq", "Glide", "Haze", "Tunnel", "Strum",
    "Blocks", "Interrupt", "Arp", "Pattern", "Warp"
};

namespace
{
// Each array's length sets its choice's range, and the defaults below index into it; routing's
// default 1 is "Input + Loop".
const char* const routingChoices[] { "Input", "Input + Loop", "Loop" };
const char* const loopModeChoices[] { "Env", "Tape", "Stretch" };
const char* const variationChoices[] { "A", "B", "C", "D" };
const char* const spaceModeChoices[] { "Short", "Medium", "Long", "Endless" };
const char* const lpSpeedChoices[] { "Half", "Normal", "Double" };
const char* const chSyncChoices[] { "Off", "Loop follows Wet", "Wet follows Loop" };
const char* const spreadSoloChoices[] { "Both", "Loop only", "Wet only" };
const char* const lfoModeChoices[] { "LFO", "Envelope" };

// A continuous 0..1 knob (step 0) shown as a percentage.
constexpr ParameterInfo unit (const char* id, const char* name, float defaultValue)
{
    return { id, name, ParameterKind::Float, 0.0f, 1.0f, 0.0f, defaultValue, ValueText::Percent, nullptr, 0 };
}

// Step 1 leaves only 0 and 1; the default is 1 when on.
constexpr ParameterInfo toggle (const char* id, const char* name, bool on)
{
    return { id, name, ParameterKind::Bool, 0.0f, 1.0f, 1.0f, on ? 1.0f : 0.0f, ValueText::Default, nullptr, 0 };
}

// N is deduced from the array, so the range is 0..N-1: variation's four labels give 0..3.
template <int N>
constexpr ParameterInfo choice (const char* id, const char* name, const char* const (&choices)[N], int defaultIndex)
{
    return { id, name, ParameterKind::Choice, 0.0f, float (N - 1), 1.0f, float (defaultIndex), ValueText::Default, choices, N };
}

// Entries are listed in table order, which is also the order createParameterLayout adds them. The
// listed entries must number numParameters - numModulationTargets so that the depth slots follow
// straight after them.
std::array<ParameterInfo, numParameters> buildTable()
{
    std::array<ParameterInfo, numParameters> table {
        unit ("mix", "Mix", 0.35f),
        unit ("clock", "Clock", 1.0f),
        choice ("routing", "Routing", routingChoices, 1),
        toggle ("engage", "Engage", true),
        toggle ("loopOn", "Loop", false),
        choice ("loopMode", "Loop Mode", loopModeChoices, 1),
        unit ("loopLength", "Length", 1.0f),
        unit ("loopModify", "Loop Modify", 0.6875f),
        toggle ("loopDub", "Overdub", false),
        toggle ("wetOn", "Wet", true),
        ParameterInfo { "wetMode", "Wet Mode", ParameterKind::Choice, 0.0f, float (numWetModes - 1), 1.0f, 0.0f, ValueText::Default, wetModeNames.data(), numWetModes },
        choice ("variation", "Variation", variationChoices, 0),
        unit ("wetTime", "Time", 0.5f),
        unit ("wetModify", "Modify", 0.5f),
        unit ("activity", "Activity", 0.5f),
        unit ("shape", "Shape", 0.5f),
        toggle ("sync", "Sync", true),
        toggle ("freeze", "Freeze", false),
        toggle ("hold", "Hold", false),
        toggle ("reverse", "Reverse", false),
        unit ("filter", "Filter", 1.0f),
        unit ("resonance", "Resonance", 0.0f),
        unit ("space", "Space", 0.0f),
        choice ("spaceMode", "Space Mode", spaceModeChoices, 1),
        toggle ("lpOn", "Looper", false),
        toggle ("lpRec", "Looper Rec/Play", false),
        toggle ("lpStop", "Looper Stop", false),
        toggle ("lpUndo", "Looper Undo", false),
        toggle ("lpClear", "Looper Clear", false),
        unit ("lpLevel", "Looper Level", 0.8f),
        unit ("lpFade", "Looper Fade", 0.0f),
        choice ("lpSpeed", "Looper Speed", lpSpeedChoices, 1),
        toggle ("lpReverse", "Looper Reverse", false),
        toggle ("lpPre", "Looper Pre-FX", false),
        toggle ("lpQuant", "Looper Quantize", true),
        toggle ("lpOnly", "Looper Only", false),
        toggle ("mClock", "Ramp Clock", false),
        toggle ("mTime", "Ramp Time", false),
        toggle ("mModify", "Ramp Modify", false),
        toggle ("mLength", "Ramp Length", false),
        toggle ("mLoopMod", "Ramp Loop Modify", false),
        toggle ("mActivity", "Ramp Activity", false),
        toggle ("mBounce", "Bounce", true),
        toggle ("mSweep", "Sweep Up", false),
        toggle ("mSync", "Motion Sync", false),
        unit ("mShape", "Motion Shape", 0.0f),
        unit ("mRate", "Motion Rate", 0.3f),
        toggle ("spread", "Spread", false),
        toggle ("dryKill", "Dry Kill", false),
        toggle ("trails", "Trails", true),
        toggle ("latch", "Latch", true),
        toggle ("noDub", "No Dub", false),
        toggle ("smoothClock", "Smooth Clock", false),
        toggle ("classic", "Classic", false),
        toggle ("loopHalf", "Half Loop", false),
        unit ("tone", "Tone", 1.0f),
        unit ("width", "Width", 0.75f),
        ParameterInfo { "levelBal", "Balance", ParameterKind::Float, -1.0f, 1.0f, 0.0f, 0.0f, ValueText::Balance, nullptr, 0 },
        unit ("directLoop", "Direct Loop", 0.0f),
        unit ("loopFade", "Loop Fade", 1.0f),
        choice ("chSync", "Channel Sync", chSyncChoices, 0),
        choice ("spreadSolo", "Spread Solo", spreadSoloChoices, 0),
        unit ("pitchDepth", "Pitch Mod Depth", 0.0f),
        unit ("pitchRate", "Pitch Mod Rate", 0.3f),
        ParameterInfo { "wetLevel", "Wet Level", ParameterKind::Float, -24.0f, 6.0f, 0.1f, 0.0f, ValueText::Default, nullptr, 0 },
        choice ("lfoMode", "LFO Mode", lfoModeChoices, 0),
        unit ("lfoRate", "LFO Rate", 0.35f),
        unit ("lfoShape", "LFO Shape", 0.0f),
        toggle ("lfoSync", "LFO Sync", true),
        toggle ("lfoRetrig", "LFO Retrigger", false),
    };

    // The depths' IDs and names are built once and live as long as the table.
    static std::array<std::string, numModulationTargets> depthIds, depthNames;
    // The depth parameters take the last numModulationTargets slots; for k = 0 this gives the ID
    // "d_mix" with the name "LFO > Mix".
    constexpr int firstDepth = numParameters - numModulationTargets;
    for (int k = 0; k < numModulationTargets; ++k)
    {
        depthIds[(size_t) k] = std::string ("d_") + modulationTargetIds[(size_t) k];
        depthNames[(size_t) k] = std::string ("LFO > ") + modulationTargetNames[(size_t) k];
        // Depths are bipolar, -1..1, continuous, with a default of 0, which depthText shows as
        // "off".
        table[(size_t) (firstDepth + k)] = { depthIds[(size_t) k].c_str(), depthNames[(size_t) k].c_str(), ParameterKind::Float,
                                             -1.0f, 1.0f, 0.0f, 0.0f, ValueText::Depth, nullptr, 0 };
    }
    return table;
}

// Gives an empty array for non-choice entries, whose numChoices is 0.
juce::StringArray toStringArray (const ParameterInfo& info)
{
    juce::StringArray result;
    for (int i = 0; i < info.numChoices; ++i)
        result.add (juce::String::fromUTF8 (info.choices[i]));
    return result;
}

// Gives nullptr for Default, so createParameterLayout leaves the float's text to JUCE's own
// formatting.
std::function<juce::String (float, int)> textFunction (ValueText text)
{
    switch (text)
    {
        case ValueText::Percent:
            return percentText;
        case ValueText::Balance:
            return balanceText;
        case ValueText::Depth:
            return depthText;
        case ValueText::Default:
            break;
    }
    return nullptr;
}
} // namespace

const std::array<ParameterInfo, numParameters>& getParameterTable()
{
    // A function-local static: the table is built on the first call and every later call returns
    // the same one, so the depth strings' pointers stay valid.
    static const auto table = buildTable();
    return table;
}

juce::String percentText (float value, int)
{
    // 0.35 gives "35%"; the int argument, the maximum string length, is ignored.
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

juce::String balanceText (float value, int)
{
    // Within 0.01 of centre it reads "Even"; -0.25 reads "Loop 25%" and 0.5 reads "Wet 50%".
    if (std::abs (value) < 0.01f)
        return "Even";
    return juce::String (value < 0.0f ? "Loop " : "Wet ") + juce::String (juce::roundToInt (std::abs (value) * 100.0f)) + "%";
}

juce::String depthText (float value, int)
{
    // Below 0.005 in size it reads "off". Positive values get an explicit "+" and negatives carry
    // their own minus, so 0.3 gives "+30%" and -0.3 gives "-30%".
    if (std::abs (value) < 0.005f)
        return "off";
    return juce::String (value > 0.0f ? "+" : "") + juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : getParameterTable())
    {
        // Every parameter takes version hint 1.
        const juce::ParameterID id { info.id, 1 };
        const juce::String name (info.name);

        switch (info.kind)
        {
            case ParameterKind::Bool:
                // The table stores bool and choice defaults as floats, and they are converted
                // here: above 0.5 means on, and the choice index is truncated.
                layout.add (std::make_unique<juce::AudioParameterBool> (id, name, info.defaultValue > 0.5f));
                break;

            case ParameterKind::Choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (id, name, toStringArray (info), (int) info.defaultValue));
                break;

            case ParameterKind::Float:
            {
                auto attributes = juce::AudioParameterFloatAttributes();
                if (auto text = textFunction (info.text))
                    attributes = attributes.withStringFromValueFunction (std::move (text));
                // Only wetLevel, which runs from -24 to 6 in 0.1 steps, gets a "dB" label.
                if (std::string_view (info.id) == "wetLevel")
                    attributes = attributes.withLabel ("dB");

                // A step of 0 in info.step gives a continuous range.
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, name, juce::NormalisableRange<float> (info.minValue, info.maxValue, info.step), info.defaultValue, attributes));
                break;
            }
        }
    }

    return layout;
}

} // namespace qv
