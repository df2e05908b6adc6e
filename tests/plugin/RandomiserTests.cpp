/*
 * Tests random patch generation at two levels. drawRandomAssignments turns a seeded generator into
 * an ordered list of parameter ids and plain values. randomizeParameters applies such a draw to
 * the processor and keeps an undo history. drawFinal reduces a draw to the last value of each id,
 * and the statistical test checks 2000 seeds against ranges, set odds and limits on motion and
 * depths. The processor tests cover the parameters a randomise leaves alone, one change per
 * parameter per call, the 24-step history, the rising "Random n" counter, and undo restoring names
 * and values without firing looper triggers.
 */
#include "PresetTestSupport.h"
#include "plugin/Randomiser.h"

#include <set>

using namespace qvtest;

namespace
{
// The final plain value of each parameter that one draw assigns.
std::map<juce::String, float> drawFinal (juce::int64 seed)
{
    juce::Random random (seed);
    std::map<juce::String, float> values;
    // A later assignment to the same id replaces an earlier one, so the map holds each id's final
    // value.
    for (const auto& a : qv::drawRandomAssignments (random))
        values[a.id] = a.value;
    return values;
}

// The 24 ids a draw must never assign; the size check below counts the 70 main parameters minus
// these, plus the 23 depths.
const char* const untouchedIds[] {
    "engage", "loopOn", "loopDub", "wetOn", "freeze", "hold", "lpOn", "lpRec", "lpStop", "lpUndo", "lpClear", "lpLevel",
    "lpFade", "lpSpeed", "lpReverse", "lpPre", "lpQuant", "lpOnly", "mSync", "dryKill", "trails", "latch", "spreadSolo", "wetLevel"
};

// Motion switches, of which a draw may turn on at most one.
const char* const motionDestinations[] { "mClock", "mTime", "mModify", "mLength", "mLoopMod", "mActivity" };

// True only for ids in randomModulationTargetIds; any depth drawn non-zero must belong to one of
// these.
bool isRandomTarget (const juce::String& id)
{
    for (const auto* t : qv::randomModulationTargetIds)
        if (id == t)
            return true;
    return false;
}
} // namespace

// Over 2000 seeds every value lies in its parameter's range, and non-float parameters land on
// whole numbers. Some draws are narrower: wetTime in [0.15, 0.85), mix in [0.3, 0.6), levelBal
// exactly 0, and wetModify at most 0.78 in wet modes 1, 12 and 13.
TEST (RandomDraws, StayInTheirRangesAndKeepTheirOdds)
{
    constexpr int runs = 2000;
    int clockFull = 0, filterOpen = 0, routingOne = 0;
    std::array<int, 3> routingCounts {};

    for (int seed = 1; seed <= runs; ++seed)
    {
        const auto v = drawFinal (seed);
        // 70 - 24 + 23 = 69 entries per draw.
        ASSERT_EQ (v.size(), 70u - 24u + 23u) << "every drawn main parameter and every depth";

        for (const char* id : untouchedIds)
            EXPECT_EQ (v.count (id), 0u) << id;
        for (const auto& [id, value] : v)
        {
            const auto& info = infoFor (id);
            ASSERT_GE (value, info.minValue) << id;
            ASSERT_LE (value, info.maxValue) << id;
            if (info.kind != qv::ParameterKind::Float)
                ASSERT_EQ (value, std::round (value)) << id;
        }

        const int mode = (int) v.at ("wetMode");
        if (mode == 1 || mode == 12 || mode == 13)
            EXPECT_LE (v.at ("wetModify"), 0.78f);
        EXPECT_GE (v.at ("wetTime"), 0.15f);
        EXPECT_LT (v.at ("wetTime"), 0.85f);
        EXPECT_GE (v.at ("mix"), 0.3f);
        EXPECT_LT (v.at ("mix"), 0.6f);
        EXPECT_EQ (v.at ("levelBal"), 0.0f);

        // clock is either exactly 1, in about 55% of draws, or somewhere in [0.45, 0.95).
        const float clock = v.at ("clock");
        clockFull += clock == 1.0f;
        if (clock != 1.0f)
        {
            EXPECT_GE (clock, 0.45f);
            EXPECT_LT (clock, 0.95f);
        }
        filterOpen += v.at ("filter") == 1.0f;
        // routing is 0, 1 or 2 and indexes routingCounts directly.
        const int routing = (int) v.at ("routing");
        routingOne += routing == 1;
        ++routingCounts[(size_t) routing];

        int motionOn = 0;
        for (const char* id : motionDestinations)
            motionOn += v.at (id) == 1.0f;
        EXPECT_LE (motionOn, 1);

        // Between one and three depths are non-zero, each on a random target with magnitude in
        // [0.15, 0.55).
        int depthsOn = 0;
        for (const auto* target : qv::modulationTargetIds)
        {
            const float depth = v.at (juce::String ("d_") + target);
            if (depth == 0.0f)
                continue;
            ++depthsOn;
            EXPECT_TRUE (isRandomTarget (target)) << target;
            EXPECT_GE (std::abs (depth), 0.15f);
            EXPECT_LT (std::abs (depth), 0.55f);
        }
        EXPECT_GE (depthsOn, 1);
        EXPECT_LE (depthsOn, 3);
    }

    EXPECT_NEAR (clockFull / (double) runs, 0.55, 0.04);
    EXPECT_NEAR (filterOpen / (double) runs, 0.5, 0.04);
    // 0.6 directly, plus a third of the other 0.4.
    EXPECT_NEAR (routingOne / (double) runs, 0.6 + 0.4 / 3.0, 0.04);
    // Routing 0 and routing 2 each take a third of the remaining 0.4, about 0.133 of the runs.
    EXPECT_NEAR (routingCounts[0] / (double) runs, 0.4 / 3.0, 0.03);
    EXPECT_NEAR (routingCounts[2] / (double) runs, 0.4 / 3.0, 0.03);
}

// Two generators with the same seed give identical lists. The first three draws use the generator
// in a set order: wetMode from nextInt(14), variation from nextInt(4), then wetTime as 0.15 plus a
// scaled nextFloat.
TEST (RandomDraws, FollowTheGeneratorInAFixedOrder)
{
    juce::Random a (99), b (99);
    const auto first = qv::drawRandomAssignments (a);
    const auto second = qv::drawRandomAssignments (b);
    ASSERT_EQ (first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ (first[i].id, second[i].id);
        EXPECT_EQ (first[i].value, second[i].value);
    }

    // Stepped through the same calls, so any extra or reordered draw before these three would
    // shift the expected values.
    juce::Random reference (99);
    EXPECT_EQ (first[0].id, "wetMode");
    EXPECT_EQ (first[0].value, (float) reference.nextInt (14));
    EXPECT_EQ (first[1].id, "variation");
    EXPECT_EQ (first[1].value, (float) reference.nextInt (4));
    EXPECT_EQ (first[2].id, "wetTime");
    EXPECT_EQ (first[2].value, 0.15f + 0.70000005f * reference.nextFloat());
}

// Scrambling, choosing program 4 and scrambling again leaves an arbitrary state. A randomise must
// keep every untouched id and program index 4, name the result "Random 1" and make undo available.
TEST (Randomise, LeavesItsUntouchedParametersAndNamesTheResult)
{
    QuorvaneProcessor processor;
    scrambleAll (processor, 9);
    processor.setCurrentProgram (4);
    scrambleAll (processor, 9);
    const auto before = allValues (processor);

    processor.randomizeParameters();

    for (const char* id : untouchedIds)
        EXPECT_EQ (plain (processor, id), before.at (id)) << id;
    expectAllFiniteAndInRange (processor);
    EXPECT_EQ (processor.getCurrentPresetName(), "Random 1");
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_TRUE (processor.canUndoRandomize());
}

TEST (Randomise, SetsEachParameterAtMostOnce)
{
    // Counts the value-change callbacks for each parameter index.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        std::map<int, int> calls;
        void parameterValueChanged (int index, float) override { ++calls[index]; }
        void parameterGestureChanged (int, bool) override {}
    } counter;

    QuorvaneProcessor processor;
    for (auto* p : processor.getParameters())
        p->addListener (&counter);
    for (int run = 0; run < 20; ++run)
    {
        counter.calls.clear();
        processor.randomizeParameters();
        // Only the parameters that changed appear in calls, and each of them must have been set
        // exactly once.
        for (const auto& [index, calls] : counter.calls)
            EXPECT_EQ (calls, 1) << processor.getParameters()[index]->getName (40);
    }
    for (auto* p : processor.getParameters())
        p->removeListener (&counter);
}

// 25 randomises lead to "Random 25". The history holds 24 steps, so 24 undos go back to the state
// before the second randomise (startedFrom[1]), not the first. The last undo names it "Before
// random", and a further undo changes nothing.
TEST (Randomise, HistoryHoldsTwentyFourStepsUndoneNewestFirst)
{
    QuorvaneProcessor processor;
    std::vector<Values> startedFrom;
    for (int i = 0; i < 25; ++i)
    {
        startedFrom.push_back (allValues (processor));
        processor.randomizeParameters();
    }
    EXPECT_EQ (processor.getCurrentPresetName(), "Random 25");

    for (int undo = 1; undo <= 24; ++undo)
    {
        ASSERT_TRUE (processor.canUndoRandomize());
        processor.undoRandomize();
        // Undo number k returns to the state saved just before randomise 26 - k.
        EXPECT_EQ (allValues (processor), startedFrom[(size_t) (25 - undo)]) << undo;
        if (undo < 24)
            EXPECT_EQ (processor.getCurrentPresetName(), "Random " + juce::String (25 - undo));
    }
    EXPECT_EQ (allValues (processor), startedFrom[1]);
    EXPECT_EQ (processor.getCurrentPresetName(), "Before random");
    EXPECT_FALSE (processor.canUndoRandomize());

    const auto after = allValues (processor);
    processor.undoRandomize();
    EXPECT_EQ (allValues (processor), after);
    EXPECT_EQ (processor.getCurrentPresetName(), "Before random");
}

// lpOn, turned on after the randomise, keeps its value through undo while every other parameter
// returns to the snapshot. The restored lpRec value fires no record trigger in the next block.
TEST (Randomise, UndoKeepsLpOnRestoresTheRestAndFiresNoTrigger)
{
    QuorvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    auto runBlock = [&] {
        buffer.clear();
        processor.processBlock (buffer, midi);
        return processor.getBlockParams();
    };

    setPlain (processor, "freeze", 1);
    const auto snapshot = allValues (processor);
    processor.randomizeParameters();

    setPlain (processor, "lpOn", 1);
    setPlain (processor, "lpRec", 1);
    setPlain (processor, "freeze", 0);
    // Two blocks, so the lpRec on-edge has fired and passed before the undo.
    runBlock();
    runBlock();

    processor.undoRandomize();
    for (const auto& [id, value] : snapshot)
        EXPECT_EQ (plain (processor, id), id == "lpOn" ? 1.0f : value) << id;
    EXPECT_EQ (processor.getCurrentPresetName(), "Before random");
    EXPECT_FALSE (processor.canUndoRandomize());
    EXPECT_EQ (runBlock().lpRecTrigger, 0);
}

// Undo never lowers the counter: after two randomises and two undos the first undo shows "Random
// 1" and the next result is "Random 3".
TEST (Randomise, CounterOnlyRises)
{
    QuorvaneProcessor processor;
    processor.randomizeParameters();
    processor.randomizeParameters();
    processor.undoRandomize();
    EXPECT_EQ (processor.getCurrentPresetName(), "Random 1");
    processor.undoRandomize();
    processor.randomizeParameters();
    EXPECT_EQ (processor.getCurrentPresetName(), "Random 3");
}

// Each undo step brings back the name the sound had at that point: the factory preset's name, then
// "Random 1", then "Before random".
TEST (Randomise, UndoNamesTheRestoredSoundAsItWasNamed)
{
    QuorvaneProcessor processor;
    processor.randomizeParameters();
    processor.randomizeParameters();
    processor.applyFactoryPreset (30);
    const auto preset = processor.getCurrentPresetName();
    ASSERT_FALSE (preset.startsWith ("Random"));
    processor.randomizeParameters();
    EXPECT_EQ (processor.getCurrentPresetName(), "Random 3");

    processor.undoRandomize();
    EXPECT_EQ (processor.getCurrentPresetName(), preset);
    processor.undoRandomize();
    EXPECT_EQ (processor.getCurrentPresetName(), "Random 1");
    processor.undoRandomize();
    EXPECT_EQ (processor.getCurrentPresetName(), "Before random");
}

// A preset loaded after a randomise is not added to the history, so undo returns to the snapshot
// taken before the randomise (tone 0.2 included) yet leaves the program index at 30.
TEST (Randomise, UndoAfterALoadReturnsToTheLastSnapshot)
{
    QuorvaneProcessor processor;
    setPlain (processor, "tone", 0.2f);
    const auto snapshot = allValues (processor);
    processor.randomizeParameters();
    processor.applyFactoryPreset (30);
    processor.undoRandomize();
    EXPECT_EQ (allValues (processor), snapshot);
    EXPECT_EQ (processor.getCurrentProgram(), 30);
}
