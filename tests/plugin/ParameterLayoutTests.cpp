#include "plugin/QuorvaneProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct ExpectedParameter
{
    int index;
    const char* id;
    const char* name;
    float minValue, maxValue, defaultValue;
};

// A sample of rows across the host order, each kind and range represented.
const ExpectedParameter expectedRows[] {
    { 0, "mix", "Mix", 0.0f, 1.0f, 0.35f },
    { 2, "routing", "Routing", 0.0f, 2.0f, 1.0f },
    { 3, "engage", "Engage", 0.0f, 1.0f, 1.0f },
    { 7, "loopModify", "Loop Modify", 0.0f, 1.0f, 0.6875f },
    { 10, "wetMode", "Wet Mode", 0.0f, 13.0f, 0.0f },
    { 23, "spaceMode", "Space Mode", 0.0f, 3.0f, 1.0f },
    { 25, "lpRec", "Looper Rec/Play", 0.0f, 1.0f, 0.0f },
    { 34, "lpQuant", "Looper Quantize", 0.0f, 1.0f, 1.0f },
    { 46, "mRate", "Motion Rate", 0.0f, 1.0f, 0.3f },
    { 50, "latch", "Latch", 0.0f, 1.0f, 1.0f },
    { 57, "levelBal", "Balance", -1.0f, 1.0f, 0.0f },
    { 60, "chSync", "Channel Sync", 0.0f, 2.0f, 0.0f },
    { 64, "wetLevel", "Wet Level", -24.0f, 6.0f, 0.0f },
    { 66, "lfoRate", "LFO Rate", 0.0f, 1.0f, 0.35f },
    { 69, "lfoRetrig", "LFO Retrigger", 0.0f, 1.0f, 0.0f },
    { 70, "d_mix", "LFO > Mix", -1.0f, 1.0f, 0.0f },
    { 90, "d_pitchDepth", "LFO > Pitch Depth", -1.0f, 1.0f, 0.0f },
    { 92, "d_wetLevel", "LFO > Effect Level", -1.0f, 1.0f, 0.0f },
};

class ParameterLayoutTest : public ::testing::Test
{
protected:
    QuorvaneProcessor processor;

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    juce::String text (const char* id, float plainValue)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plainValue), 64);
    }
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesNinetyThreeUniqueParametersInOrder)
{
    const auto& all = processor.getParameters();
    ASSERT_EQ (all.size(), 93);

    std::set<juce::String> ids;
    for (auto* p : all)
        ids.insert (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
    EXPECT_EQ (ids.size(), 93u);

    for (const auto& row : expectedRows)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[row.index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id) << row.index;
        EXPECT_EQ (p->getName (100), row.name) << row.id;
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, row.minValue) << row.id;
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, row.maxValue) << row.id;
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue) << row.id;
        EXPECT_EQ (p->getVersionHint(), 1) << row.id;
    }
}

TEST_F (ParameterLayoutTest, DepthsFollowTheModulationTargets)
{
    const auto& all = processor.getParameters();
    for (int k = 0; k < qv::numModulationTargets; ++k)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[70 + k]);
        EXPECT_EQ (p->getParameterID(), juce::String ("d_") + qv::modulationTargetIds[(size_t) k]);
        EXPECT_NE (processor.parameters.getParameter (qv::modulationTargetIds[(size_t) k]), nullptr);
    }
}

TEST_F (ParameterLayoutTest, ValueTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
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

    EXPECT_EQ (parameter ("wetLevel").getLabel(), "dB");
    EXPECT_EQ (text ("loopMode", 1.0f), "Tape");
    EXPECT_EQ (text ("wetMode", 13.0f), "Warp");
    EXPECT_EQ (text ("routing", 1.0f), "Input + Loop");
}

TEST_F (ParameterLayoutTest, ChoiceAndSwitchPlainValues)
{
    auto& loopMode = parameter ("loopMode");
    EXPECT_FLOAT_EQ (loopMode.convertFrom0to1 (loopMode.getValueForText ("Tape")), 1.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("engage")->load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("wetLevel")->load(), 0.0f);
    EXPECT_FLOAT_EQ (parameter ("wetLevel").getNormalisableRange().interval, 0.1f);
}

TEST (WetModeNames, FourteenInEngineOrder)
{
    EXPECT_STREQ (qv::wetModeNames.front(), "Reverb");
    EXPECT_STREQ (qv::wetModeNames[10], "Interrupt");
    EXPECT_STREQ (qv::wetModeNames.back(), "Warp");
}
