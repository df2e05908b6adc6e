/*
 * Checks the parameter layout the host sees: count, order, IDs, display names, ranges, defaults,
 * concrete parameter classes and value text. The first 70 parameters are described row by row in
 * expectedRows. The last 23 are built from depthTargets by adding "d_" to the target ID and "LFO >
 * " to its display name. Each test gets a fresh processor from the fixture, and the fixture's
 * helpers look a parameter up by ID and format a plain value the way a host would show it.
 */
#include "plugin/QuorvaneProcessor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Each kind maps to the JUCE class the layout test expects: number to AudioParameterFloat, toggle
// to AudioParameterBool and choice to AudioParameterChoice.
enum Kind
{
    number,
    toggle,
    choice
};

// One expected row. The bounds and step are compared with the parameter's NormalisableRange start,
// end and interval, and the default is given in plain units, not normalised.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    // A step of 0 means a continuous range. Toggles and choices use 1, and wetLevel uses 0.1 dB.
    float minValue, maxValue, step, defaultValue;
    // Only read for choice rows; every other kind leaves it empty.
    std::vector<const char*> choices;
};

// Fourteen names at indices 0 to 13, which is why the wetMode row's maximum is 13.0.
const std::vector<const char*> wetModes { "Reverb", "Delay", "Slip", "Mosaic", "Seq", "Glide", "Haze", "Tunnel", "Strum", "Blocks", "Interrupt", "Arp", "Pattern", "Warp" };

// The first 70 parameters in host order; the 23 LFO depths follow.
const std::vector<ExpectedParameter> expectedRows {
    { "mix", "Mix", number, 0.0f, 1.0f, 0.0f, 0.35f, {} },
    { "clock", "Clock", number, 0.0f, 1.0f, 0.0f, 1.0f, {} },
    { "routing", "Routing", choice, 0.0f, 2.0f, 1.0f, 1.0f, { "Input", "Input + Loop", "Loop" } },
    { "engage", "Engage", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "loopOn", "Loop", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "loopMode", "Loop Mode", choice, 0.0f, 2.0f, 1.0f, 1.0f, { "Env", "Tape", "Stretch" } },
    { "loopLength", "Length", number, 0.0f, 1.0f, 0.0f, 1.0f, {} },
    { "loopModify", "Loop Modify", number, 0.0f, 1.0f, 0.0f, 0.6875f, {} },
    { "loopDub", "Overdub", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "wetOn", "Wet", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "wetMode", "Wet Mode", choice, 0.0f, 13.0f, 1.0f, 0.0f, wetModes },
    { "variation", "Variation", choice, 0.0f, 3.0f, 1.0f, 0.0f, { "A", "B", "C", "D" } },
    { "wetTime", "Time", number, 0.0f, 1.0f, 0.0f, 0.5f, {} },
    { "wetModify", "Modify", number, 0.0f, 1.0f, 0.0f, 0.5f, {} },
    { "activity", "Activity", number, 0.0f, 1.0f, 0.0f, 0.5f, {} },
    { "shape", "Shape", number, 0.0f, 1.0f, 0.0f, 0.5f, {} },
    { "sync", "Sync", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "freeze", "Freeze", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "hold", "Hold", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "reverse", "Reverse", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "filter", "Filter", number, 0.0f, 1.0f, 0.0f, 1.0f, {} },
    { "resonance", "Resonance", number, 0.0f, 1.0f, 0.0f, 0.0f, {} },
    { "space", "Space", number, 0.0f, 1.0f, 0.0f, 0.0f, {} },
    { "spaceMode", "Space Mode", choice, 0.0f, 3.0f, 1.0f, 1.0f, { "Short", "Medium", "Long", "Endless" } },
    { "lpOn", "Looper", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "lpRec", "Looper Rec/Play", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "lpStop", "Looper Stop", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "lpUndo", "Looper Undo", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "lpClear", "Looper Clear", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "lpLevel", "Looper Level", number, 0.0f, 1.0f, 0.0f, 0.8f, {} },
    { "lpFade", "Looper Fade", number, 0.0f, 1.0f, 0.0f, 0.0f, {} },
    { "lpSpeed", "Looper Speed", choice, 0.0f, 2.0f, 1.0f, 1.0f, { "Half", "Normal", "Double" } },
    { "lpReverse", "Looper Reverse", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "lpPre", "Looper Pre-FX", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "lpQuant", "Looper Quantize", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "lpOnly", "Looper Only", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mClock", "Ramp Clock", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mTime", "Ramp Time", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mModify", "Ramp Modify", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mLength", "Ramp Length", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mLoopMod", "Ramp Loop Modify", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mActivity", "Ramp Activity", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mBounce", "Bounce", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "mSweep", "Sweep Up", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mSync", "Motion Sync", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "mShape", "Motion Shape", number, 0.0f, 1.0f, 0.0f, 0.0f, {} },
    { "mRate", "Motion Rate", number, 0.0f, 1.0f, 0.0f, 0.3f, {} },
    { "spread", "Spread", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "dryKill", "Dry Kill", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "trails", "Trails", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "latch", "Latch", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "noDub", "No Dub", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "smoothClock", "Smooth Clock", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "classic", "Classic", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "loopHalf", "Half Loop", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
    { "tone", "Tone", number, 0.0f, 1.0f, 0.0f, 1.0f, {} },
    { "width", "Width", number, 0.0f, 1.0f, 0.0f, 0.75f, {} },
    { "levelBal", "Balance", number, -1.0f, 1.0f, 0.0f, 0.0f, {} },
    { "directLoop", "Direct Loop", number, 0.0f, 1.0f, 0.0f, 0.0f, {} },
    { "loopFade", "Loop Fade", number, 0.0f, 1.0f, 0.0f, 1.0f, {} },
    { "chSync", "Channel Sync", choice, 0.0f, 2.0f, 1.0f, 0.0f, { "Off", "Loop follows Wet", "Wet follows Loop" } },
    { "spreadSolo", "Spread Solo", choice, 0.0f, 2.0f, 1.0f, 0.0f, { "Both", "Loop only", "Wet only" } },
    { "pitchDepth", "Pitch Mod Depth", number, 0.0f, 1.0f, 0.0f, 0.0f, {} },
    { "pitchRate", "Pitch Mod Rate", number, 0.0f, 1.0f, 0.0f, 0.3f, {} },
    { "wetLevel", "Wet Level", number, -24.0f, 6.0f, 0.1f, 0.0f, {} },
    { "lfoMode", "LFO Mode", choice, 0.0f, 1.0f, 1.0f, 0.0f, { "LFO", "Envelope" } },
    { "lfoRate", "LFO Rate", number, 0.0f, 1.0f, 0.0f, 0.35f, {} },
    { "lfoShape", "LFO Shape", number, 0.0f, 1.0f, 0.0f, 0.0f, {} },
    { "lfoSync", "LFO Sync", toggle, 0.0f, 1.0f, 1.0f, 1.0f, {} },
    { "lfoRetrig", "LFO Retrigger", toggle, 0.0f, 1.0f, 1.0f, 0.0f, {} },
};

// The modulation targets, whose depths are the last 23 parameters.
const std::pair<const char*, const char*> depthTargets[] {
    { "mix", "Mix" },
    { "clock", "Clock" },
    { "loopLength", "Length" },
    { "loopModify", "Loop Modify" },
    { "wetTime", "Time" },
    { "wetModify", "Modify" },
    { "activity", "Activity" },
    { "shape", "Shape" },
    { "filter", "Filter" },
    { "resonance", "Resonance" },
    { "space", "Space" },
    { "lpLevel", "Looper Level" },
    { "lpFade", "Looper Fade" },
    { "mRate", "Motion Rate" },
    { "mShape", "Motion Shape" },
    { "tone", "Tone" },
    { "width", "Width" },
    { "levelBal", "Balance" },
    { "directLoop", "Direct Loop" },
    { "loopFade", "Loop Fade" },
    { "pitchDepth", "Pitch Depth" },
    { "pitchRate", "Pitch Rate" },
    { "wetLevel", "Effect Level" },
};

// Builds a fresh processor for every test, so no parameter change carries over between tests.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    QuorvaneProcessor processor;

    // Looks a parameter up by ID and puts the ID in the failure message, so a missing ID is easy
    // to find.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // getText takes a normalised value, so the plain value is converted first. For example,
    // levelBal -0.4 on a -1 to 1 range becomes 0.3 before formatting. 64 is the maximum text
    // length.
    juce::String text (const char* id, float plainValue)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plainValue), 64);
    }
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesNinetyThreeUniqueParametersInOrder)
{
    // getParameters returns the parameters in the order the host enumerates them.
    const auto& all = processor.getParameters();
    ASSERT_EQ (all.size(), 93);

    // A set drops duplicate IDs, so a size of 93 after inserting all 93 shows that every ID is
    // unique.
    std::set<juce::String> ids;
    for (auto* p : all)
        ids.insert (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
    EXPECT_EQ (ids.size(), 93u);

    // The ID and name are passed apart from the row, so all 23 depth parameters can share one row
    // whose own id and name are null.
    auto check = [&] (int index, const juce::String& id, const juce::String& name, const ExpectedParameter& row) {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[index]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (id);
        EXPECT_EQ (p->getParameterID(), id) << index;
        EXPECT_EQ (p->getName (100), name);
        // Every parameter, depth parameters included, is expected to carry version hint 1.
        EXPECT_EQ (p->getVersionHint(), 1);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minValue);
        EXPECT_FLOAT_EQ (range.end, row.maxValue);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // A skew of 1 means the range is linear between start and end.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        // The normalised default is converted back to plain units so it can be compared with the
        // table. mix, for example, must default to 0.35.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);

        auto* choiceParameter = dynamic_cast<juce::AudioParameterChoice*> (p);
        // Each line compares "is this class" with "is this kind", so a parameter fails whenever it
        // is the wrong class or fails to be the right one.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr, row.kind == number);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr, row.kind == toggle);
        EXPECT_EQ (choiceParameter != nullptr, row.kind == choice);
        if (choiceParameter != nullptr)
        {
            juce::StringArray expected;
            for (auto* c : row.choices)
                expected.add (c);
            // Choice labels must match in both order and spelling, because hosts and the text
            // tests below rely on the index of each label.
            EXPECT_EQ (choiceParameter->choices, expected);
        }
    };

    // Fatal, so the loop below never indexes past the table when rows are added or removed.
    ASSERT_EQ (expectedRows.size(), 70u);
    for (size_t k = 0; k < expectedRows.size(); ++k)
        check ((int) k, expectedRows[k].id, expectedRows[k].name, expectedRows[k]);
    // Every depth parameter is continuous from -1 to 1 and defaults to 0.
    const ExpectedParameter depth { nullptr, nullptr, number, -1.0f, 1.0f, 0.0f, 0.0f, {} };
    // Depth parameters take indices 70 to 92. k = 0 gives "d_mix" named "LFO > Mix", and k = 22
    // gives index 92, "d_wetLevel", named "LFO > Effect Level", which differs from that target's
    // own name, "Wet Level".
    for (int k = 0; k < 23; ++k)
        check (70 + k, juce::String ("d_") + depthTargets[k].first, juce::String ("LFO > ") + depthTargets[k].second, depth);
}

TEST_F (ParameterLayoutTest, ValueTexts)
{
    // One formatting check: a parameter ID, a value in plain units and the exact text expected.
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
    // mix is shown as a whole percent. levelBal names the side it leans to: "Loop" below zero,
    // "Wet" above, and "Even" for 0.009. Depth values are signed percents, and ±0.004 reads "off".
    // wetLevel has one decimal place and no unit in its text.
    const Case cases[] {
        { "mix", 0.35f, "35%" },
        { "mix", 0.004f, "0%" },
        { "mix", 1.0f, "100%" },
        { "mix", 0.125f, "12%" }, // half to even
        { "levelBal", 0.009f, "Even" },
        { "levelBal", -0.02f, "Loop 2%" },
        { "levelBal", 0.5f, "Wet 50%" },
        { "levelBal", -0.4f, "Loop 40%" },
        { "d_mix", 0.004f, "off" },
        { "d_mix", -0.004f, "off" },
        { "d_mix", 0.02f, "+2%" },
        { "d_mix", 0.25f, "+25%" },
        { "d_mix", -0.25f, "-25%" },
        { "d_wetLevel", -0.5f, "-50%" },
        { "wetLevel", -3.0f, "-3.0" },
        { "wetLevel", 6.0f, "6.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (c.id, c.value), juce::String (c.expected)) << c.id << " " << c.value;

    // The dB unit comes from the label, not from the value text checked above.
    EXPECT_EQ (parameter ("wetLevel").getLabel(), "dB");
    // A choice parameter's text is its label at that index: 1 is "Tape", and 13 is the last wet
    // mode.
    EXPECT_EQ (text ("loopMode", 1.0f), "Tape");
    EXPECT_EQ (text ("wetMode", 13.0f), "Warp");
    EXPECT_EQ (text ("routing", 1.0f), "Input + Loop");
}

TEST_F (ParameterLayoutTest, ChoiceAndSwitchPlainValues)
{
    // getValueForText returns a normalised value. Converting it back must give index 1, so text
    // and index agree both ways.
    auto& loopMode = parameter ("loopMode");
    EXPECT_FLOAT_EQ (loopMode.convertFrom0to1 (loopMode.getValueForText ("Tape")), 1.0f);
    // Raw values are in plain units: engage defaults to on (1) and wetLevel to 0 dB.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("engage")->load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("wetLevel")->load(), 0.0f);
    EXPECT_FLOAT_EQ (parameter ("wetLevel").getNormalisableRange().interval, 0.1f);
}

TEST (WetModeNames, FourteenInEngineOrder)
{
    // The engine's list must match the wetModes table at the first, eleventh and last positions.
    EXPECT_STREQ (qv::wetModeNames.front(), "Reverb");
    EXPECT_STREQ (qv::wetModeNames[10], "Interrupt");
    EXPECT_STREQ (qv::wetModeNames.back(), "Warp");
}
