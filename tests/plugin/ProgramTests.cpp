/*
 * Tests the factory preset table as the host's program list: 59 entries indexed from 0, empty
 * names outside the table, out-of-range selections ignored, and names that cannot be changed. It
 * also checks that loading host state keeps the current program index. HostNotifications listens
 * to the processor and records each parameter index it reports and each change notice that flags a
 * new program. With it, later tests check that a preset reports only the values that differ, and
 * that a program-change notice is sent only from the message thread.
 */
#include "PresetTestSupport.h"

#include <algorithm>
#include <thread>
#include <vector>

using namespace qvtest;

// Indices -1, 59 and INT_MIN fall outside the 59-entry table and give an empty name.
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

// The rename is ignored, and entry 3 keeps its factory name.
TEST (Program, NamesCannotBeChanged)
{
    QuorvaneProcessor processor;
    processor.changeProgramName (3, "Renamed");
    EXPECT_EQ (processor.getProgramName (3), "Frozen Pad");
}

// The values come from the source's state (wetMode 8), while the target's program index stays at
// 7.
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

namespace
{
// What the wrapper hears from the processor: every value it sends to the host
// and every request to refresh the host's display of the program.
struct HostNotifications : juce::AudioProcessorListener
{
    // Registers on construction and unregisters in the destructor, so each instance hears only
    // what happens while it exists.
    explicit HostNotifications (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostNotifications() override { processor.removeListener (this); }

    // Keeps every reported parameter index in the order it arrives.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { edited.push_back (index); }
    // Counts only the change notices whose programChanged flag is set.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { programChanges += details.programChanged ? 1 : 0; }

    juce::AudioProcessor& processor;
    std::vector<int> edited;
    int programChanges = 0;
};
} // namespace

// Reapplying the current program reports nothing. Switching to Init reports exactly the six
// parameters whose normalised values differ.
TEST (Program, SendsOnlyTheValuesThatChange)
{
    QuorvaneProcessor processor;
    auto* bounce = processor.parameters.getParameter ("mBounce"); // a switch that is on by default
    auto* mix = processor.parameters.getParameter ("mix");

    processor.setCurrentProgram (38);
    HostNotifications again (processor);
    processor.setCurrentProgram (38);
    EXPECT_TRUE (again.edited.empty());

    // A switch a host left at 0.65 is on, but its normalised value still changes to 1.
    bounce->setValueNotifyingHost (0.65f);
    HostNotifications toInit (processor);
    processor.setCurrentProgram (0);
    // The reports must come in ascending index order, so the expected list is sorted to match.
    std::vector<int> expected { mix->getParameterIndex() };
    for (const char* id : { "wetMode", "activity", "space", "spaceMode", "mBounce" })
        expected.push_back (processor.parameters.getParameter (id)->getParameterIndex());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (toInit.edited, expected);
    EXPECT_EQ (bounce->getValue(), 1.0f);
}

// applyFactoryPreset on the message thread sends one program-change notice. setCurrentProgram from
// another thread still switches the program but sends no notice, and an index outside the table
// sends none either.
TEST (Program, TellsTheHostOfTheNewProgramOnlyFromTheMessageThread)
{
    QuorvaneProcessor processor;
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    HostNotifications fromEditor (processor);
    processor.applyFactoryPreset (12);
    EXPECT_EQ (fromEditor.programChanges, 1);

    HostNotifications fromHostThread (processor);
    // Joined before the checks so the switch is complete when they run.
    std::thread ([&] { processor.setCurrentProgram (20); }).join();
    EXPECT_EQ (processor.getCurrentProgram(), 20);
    EXPECT_EQ (fromHostThread.programChanges, 0);

    HostNotifications ignored (processor);
    processor.applyFactoryPreset (59);
    EXPECT_EQ (ignored.programChanges, 0);
}
