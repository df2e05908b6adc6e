/*
 * Tests the factory preset table and QuorvaneProcessor::applyFactoryPreset. The table tests fix
 * its size and category order and compare several full records. They also require every pair to
 * name a known parameter once and never a performance switch, and require concurrent first callers
 * to get one shared table. The apply tests check that a preset sets its pairs, returns all other
 * parameters to their defaults except performance switches, and records the program index and
 * name. They also check that outside indexes change nothing, that each parameter changes once, and
 * that values snap to legal ones.
 */
#include "PresetTestSupport.h"
#include "plugin/FactoryPresets.h"
#include "plugin/StateHelpers.h"

#include <algorithm>
#include <future>
#include <set>

using namespace qvtest;

namespace
{
// True when id equals one of qv::performanceParameterIds. The comparison is by string content, not
// by pointer.
bool isPerformanceSwitch (const juce::String& id)
{
    const auto& keep = qv::performanceParameterIds;
    return std::any_of (keep.begin(), keep.end(), [&] (const char* k) { return id == k; });
}

// Records every normalised value a parameter announces, in order, so a test can count changes and
// see any intermediate value.
struct ValueRecorder : juce::AudioProcessorParameter::Listener
{
    std::vector<float> seen;
    void parameterValueChanged (int, float newValue) override { seen.push_back (newValue); }
    void parameterGestureChanged (int, bool) override {}
};
} // namespace

TEST (PresetTable, HasFiftyNineEntriesInFifteenCategories)
{
    const auto& presets = qv::getFactoryPresets();
    ASSERT_EQ (presets.size(), 59u);
    EXPECT_STREQ (presets[0].name, "Init");
    EXPECT_STREQ (presets[0].category, "Basics");
    // Init has no pairs, so applying it only returns parameters to their defaults.
    EXPECT_TRUE (presets[0].values.empty());

    const std::vector<std::pair<juce::String, int>> expected {
        { "Basics", 1 }, { "Space", 7 }, { "Delay", 2 }, { "Slip", 3 }, { "Micro Loop", 5 }, { "Granules", 7 }, { "Glitch", 5 }, { "Multidelay", 4 }, { "Looper", 3 }, { "Clock", 2 }, { "Dub: Chord Echo", 4 }, { "Dub: Tape Snow", 4 }, { "Dub: Night Drift", 4 }, { "Dub: Hypnotic", 4 }, { "Dub: Floor", 4 }
    };
    // Categories are counted in first-seen order, so the comparison fixes both order and counts. A
    // category that appears in two separate runs is merged into its first entry.
    std::vector<std::pair<juce::String, int>> found;
    for (const auto& preset : presets)
    {
        auto it = std::find_if (found.begin(), found.end(), [&] (const auto& f) { return f.first == preset.category; });
        if (it == found.end())
            found.push_back ({ preset.category, 1 });
        else
            ++it->second;
    }
    EXPECT_EQ (found, expected);

    // Space is split across the table: three entries after Init and four at 35 to 38, which
    // together make the count of 7 above.
    for (size_t i : { 1u, 2u, 3u, 35u, 36u, 37u, 38u })
        EXPECT_STREQ (presets[i].category, "Space") << i;
}

TEST (PresetTable, SelectedRecordsMatchInFull)
{
    using Pairs = std::vector<std::pair<std::string, float>>;
    struct Record
    {
        size_t index;
        const char* name;
        const char* category;
        Pairs pairs;
    };
    const Record records[] {
        { 38, "Endless Space", "Space", { { "wetMode", 6 }, { "variation", 0 }, { "activity", 0.45f }, { "mix", 0.4f }, { "space", 0.6f }, { "spaceMode", 3 } } },
        { 9, "Mosaic Halftime", "Micro Loop", { { "wetMode", 3 }, { "variation", 1 }, { "wetTime", 0.35714287f }, { "wetModify", 0.4f }, { "activity", 0.4f }, { "mix", 0.45f }, { "space", 0.25f } } },
        { 34, "Breathing Clock", "Clock", { { "clock", 0.85f }, { "smoothClock", 1 }, { "mClock", 1 }, { "mBounce", 1 }, { "mShape", 0.5f }, { "mRate", 0.15f }, { "wetMode", 6 }, { "mix", 0.45f }, { "space", 0.3f } } },
        { 45, "Organ Stab Throw", "Dub: Tape Snow", { { "wetMode", 1 }, { "sync", 1 }, { "wetTime", 0.5f }, { "wetModify", 0.44f }, { "activity", 0.3f }, { "shape", 0.38f }, { "classic", 1 }, { "clock", 0.9167f }, { "spread", 1 }, { "width", 0.85f }, { "filter", 0.8f }, { "space", 0.2f }, { "spaceMode", 2 }, { "mix", 0.5f }, { "lfoMode", 1 }, { "lfoRate", 0.55f }, { "lfoShape", 0.82f }, { "d_wetModify", 0.38f }, { "d_space", 0.3f }, { "d_filter", -0.2f } } },
        { 58, "Deep Floor Dub", "Dub: Floor", { { "wetMode", 1 }, { "sync", 1 }, { "wetTime", 0.5714286f }, { "wetModify", 0.55f }, { "shape", 0.4f }, { "spread", 1 }, { "filter", 0.55f }, { "resonance", 0.35f }, { "space", 0.25f }, { "spaceMode", 1 }, { "mix", 0.45f }, { "lfoMode", 1 }, { "lfoRate", 0.3f }, { "lfoShape", 0.6f }, { "d_filter", 0.3f }, { "d_space", 0.15f } } },
    };

    const auto& presets = qv::getFactoryPresets();
    for (const auto& r : records)
    {
        const auto& preset = presets[r.index];
        EXPECT_STREQ (preset.name, r.name);
        EXPECT_STREQ (preset.category, r.category);
        Pairs actual;
        for (const auto& [id, value] : preset.values)
            actual.push_back ({ id, value });
        // The pairs are compared in stored order, not as a set, so the order of a preset's pairs
        // is checked too.
        EXPECT_EQ (actual, r.pairs) << r.name;
    }
}

TEST (PresetTable, PairsNameKnownParametersOnceAndNeverAPerformanceSwitch)
{
    std::set<std::string> names;
    for (const auto& preset : qv::getFactoryPresets())
    {
        // Preset names must be unique over the whole table, while ids are checked for duplicates
        // only within each preset.
        EXPECT_TRUE (names.insert (preset.name).second) << preset.name;
        std::set<std::string> ids;
        for (const auto& [id, value] : preset.values)
        {
            // A throw from infoFor counts as an id that names no known parameter.
            EXPECT_NO_THROW (infoFor (id)) << preset.name << " " << id;
            EXPECT_TRUE (ids.insert (id).second) << preset.name << " " << id;
            EXPECT_FALSE (isPerformanceSwitch (id)) << preset.name << " " << id;
        }
    }
}

TEST (PresetTable, IsBuiltOnceForConcurrentCallers)
{
    // Two threads make first calls at the same time. Both must receive the same table address, as
    // must later calls.
    auto a = std::async (std::launch::async, [] { return &qv::getFactoryPresets(); });
    auto b = std::async (std::launch::async, [] { return &qv::getFactoryPresets(); });
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (&qv::getFactoryPresets(), &qv::getFactoryPresets());
}

TEST (PresetApply, EndlessSpaceSetsItsPairsOverDefaultsAndKeepsPerformanceSwitches)
{
    QuorvaneProcessor processor;
    // Values are scrambled first so the checks below can tell a kept value from a reset one.
    scrambleAll (processor);
    const auto before = allValues (processor);

    processor.applyFactoryPreset (38);

    const std::map<juce::String, float> pairs { { "wetMode", 6 }, { "variation", 0 }, { "activity", 0.45f }, { "mix", 0.4f }, { "space", 0.6f }, { "spaceMode", 3 } };
    for (const auto& info : qv::getParameterTable())
    {
        const float v = plain (processor, info.id);
        // Each parameter has one of three outcomes: a preset pair sets its value, a performance
        // switch keeps what it had, and anything else returns to its table default.
        if (pairs.count (info.id) != 0)
            EXPECT_FLOAT_EQ (v, pairs.at (info.id)) << info.id;
        else if (isPerformanceSwitch (info.id))
            EXPECT_EQ (v, before.at (info.id)) << info.id;
        else
            EXPECT_EQ (v, info.defaultValue) << info.id;
    }
    EXPECT_EQ (processor.getCurrentProgram(), 38);
    EXPECT_EQ (processor.getCurrentPresetName(), "Endless Space");
}

TEST (PresetApply, EveryPresetLandsOnItsValues)
{
    QuorvaneProcessor processor;
    const auto& presets = qv::getFactoryPresets();
    // Presets are applied back to back, from last to first, so each one must land on its values
    // whatever preset came before it.
    for (int index = (int) presets.size() - 1; index >= 0; --index)
    {
        processor.applyFactoryPreset (index);
        for (const auto& [id, value] : presets[(size_t) index].values)
            EXPECT_NEAR (plain (processor, id), value, 1.0e-6f) << presets[(size_t) index].name << " " << id;
        EXPECT_EQ (processor.getCurrentProgram(), index);
    }
}

TEST (PresetApply, IndexOutsideTableChangesNothing)
{
    QuorvaneProcessor processor;
    // Preset 5 is applied and tone is then changed, so the check also shows an outside index does
    // not reapply the current preset.
    processor.applyFactoryPreset (5);
    setPlain (processor, "tone", 0.2f);
    const auto before = allValues (processor);

    // The indexes are one below zero, one past the last (59), far beyond the end, and the minimum
    // int.
    for (int index : { -1, 59, 1000, std::numeric_limits<int>::min() })
    {
        processor.applyFactoryPreset (index);
        EXPECT_EQ (allValues (processor), before) << index;
        EXPECT_EQ (processor.getCurrentProgram(), 5);
        EXPECT_EQ (processor.getCurrentPresetName(), "Wobbly Tape Echo");
    }
}

TEST (PresetApply, InitResetsEverythingButPerformanceSwitches)
{
    QuorvaneProcessor processor;
    scrambleAll (processor, 3);
    const auto before = allValues (processor);
    // Index 0 is Init, which has no pairs.
    processor.applyFactoryPreset (0);
    for (const auto& info : qv::getParameterTable())
        EXPECT_EQ (plain (processor, info.id), isPerformanceSwitch (info.id) ? before.at (info.id) : info.defaultValue) << info.id;
}

// Going from one mode to another must not pass through the default mode, or the
// audio thread may crossfade through it for a block.
TEST (PresetApply, SetsEachParameterOnceWithoutPassingThroughDefaults)
{
    QuorvaneProcessor processor;
    // The starting values, mode 3 and mix 0.9, differ from preset 38's values of 6 and 0.4, so the
    // preset must change both.
    setPlain (processor, "wetMode", 3);
    setPlain (processor, "mix", 0.9f);

    auto* wetMode = processor.parameters.getParameter ("wetMode");
    auto* mix = processor.parameters.getParameter ("mix");
    ValueRecorder modeSeen, mixSeen;
    wetMode->addListener (&modeSeen);
    mix->addListener (&mixSeen);

    processor.applyFactoryPreset (38);

    wetMode->removeListener (&modeSeen);
    mix->removeListener (&mixSeen);
    // Exactly one change each is allowed. A detour through a default would add a second entry.
    ASSERT_EQ (modeSeen.seen.size(), 1u);
    // The listener receives normalised values, which are converted back to plain values for the
    // comparison.
    EXPECT_FLOAT_EQ (wetMode->convertFrom0to1 (modeSeen.seen[0]), 6.0f);
    ASSERT_EQ (mixSeen.seen.size(), 1u);
    EXPECT_FLOAT_EQ (mix->convertFrom0to1 (mixSeen.seen[0]), 0.4f);
}

TEST (PresetApply, ValuesSnapToTheNearestLegalValue)
{
    QuorvaneProcessor processor;
    struct Case
    {
        const char* id;
        float given, expected;
    };
    // Values outside the range clamp to its end, as mix 1.5 gives 1.0 and wetMode 20 gives 13.
    // Stepped parameters round to the nearest step, as wetMode 2.6 gives 3 and freeze 0.7 gives 1.
    const Case cases[] {
        { "mix", 1.5f, 1.0f },
        { "mix", -0.3f, 0.0f },
        { "wetMode", 2.6f, 3.0f },
        { "wetMode", 20.0f, 13.0f },
        { "variation", 1.4f, 1.0f },
        { "wetLevel", 7.0f, 6.0f },
        { "d_mix", -2.0f, -1.0f },
        { "freeze", 0.7f, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto* parameter = processor.parameters.getParameter (c.id);
        // snappedNormalisedValue returns a normalised value, so it is converted back to plain
        // before the comparison.
        EXPECT_NEAR (parameter->convertFrom0to1 (qv::snappedNormalisedValue (*parameter, c.given)), c.expected, 1.0e-5f) << c.id << " " << c.given;
    }
}
