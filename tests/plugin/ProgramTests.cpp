#include "PresetTestSupport.h"

using namespace qvtest;

TEST (Program, ListsTheFactoryPresetsByIndex)
{
    QuorvaneProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 59);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    const std::pair<int, const char*> names[] {
        { -1, "" },
        { 0, "Init" },
        { 1, "Smeared Room" },
        { 38, "Endless Space" },
        { 58, "Deep Floor Dub" },
        { 59, "" },
        { std::numeric_limits<int>::min(), "" },
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ (processor.getProgramName (index), juce::String (name)) << index;
}

TEST (Program, SetCurrentProgramAppliesOnlyIndicesInTheTable)
{
    QuorvaneProcessor processor;
    processor.setCurrentProgram (12);
    ASSERT_EQ (processor.getCurrentProgram(), 12);
    ASSERT_EQ (processor.getCurrentPresetName(), "Crushed Seq");
    setPlain (processor, "tone", 0.25f);
    const auto before = allValues (processor);

    for (int index : { -1, 59, 60, std::numeric_limits<int>::min() })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (allValues (processor), before) << index;
        EXPECT_EQ (processor.getCurrentProgram(), 12);
        EXPECT_EQ (processor.getCurrentPresetName(), "Crushed Seq");
    }

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getCurrentPresetName(), "Init");
    EXPECT_EQ (plain (processor, "tone"), 1.0f);

    processor.setCurrentProgram (58);
    EXPECT_EQ (processor.getCurrentProgram(), 58);
    EXPECT_EQ (plain (processor, "resonance"), 0.35f);
}

TEST (Program, NamesCannotBeChanged)
{
    QuorvaneProcessor processor;
    processor.changeProgramName (3, "Renamed");
    EXPECT_EQ (processor.getProgramName (3), "Frozen Pad");
}

TEST (Program, HostStateLeavesTheProgramIndex)
{
    QuorvaneProcessor source, target;
    source.setCurrentProgram (20);
    target.setCurrentProgram (7);
    loadBlob (target, stateOf (source));
    EXPECT_EQ (target.getCurrentProgram(), 7);
    EXPECT_EQ (target.getCurrentPresetName(), "Phasing Strum");
    EXPECT_EQ (plain (target, "wetMode"), 8.0f);
}
