#include "editor/HelpTexts.h"
#include "plugin/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
using qv::ui::HelpEntry;
using qv::ui::lookupHelp;
using qv::ui::ModeState;

ModeState inMode (int wetMode, int variation = 0)
{
    ModeState s;
    s.wetMode = wetMode;
    s.variation = variation;
    return s;
}

ModeState withLoop (int loopMode, bool classic)
{
    ModeState s;
    s.loopMode = loopMode;
    s.classic = classic;
    return s;
}

ModeState envelope()
{
    ModeState s;
    s.lfoIsEnvelope = true;
    return s;
}

struct HelpCase
{
    const char* key;
    ModeState state;
    const char* title;
    int category;
    const char* textStart; // the text begins with this (empty: not checked)
    const char* textEnd;   // and ends with this (empty: not checked)
};

TEST (HelpTexts, LookupGivesTheEntryOfEachKindOfKey)
{
    const HelpCase cases[] = {
        { "mode:7", inMode (12), "Tunnel", 2, "Drones made from tiny slices that loop endlessly.", "endlessly." },
        { "mode:99", inMode (0), "Warp", 4, "Multi-tap delay with filtered", "" },
        { "mode:x", inMode (9), "Reverb", 0, "A lush 16-line reverb.", "" },
        { "mode:-3", inMode (9), "Reverb", 0, "", "" },
        { "variation:2", inMode (2), "Variation", 0, "Delay and Slip have no variations.", "multi-delay modes." },
        { "variation:2", inMode (6), "Variation (Haze)", 2, "A: Long, diffuse, slightly detuned grains.  B: ", "D: Normal and half speed grains." },
        { "variation", inMode (3), "Variation (Mosaic)", 1,
          "A: Normal and double speed.  B: Normal and half speed.  C: All double speed.  D: Half, normal, double and quad speed.", "" },
        { "wetTime", inMode (1), "Time (Delay)", 0, "Delay time (a note value when SYNC is on).", "" },
        { "wetTime", inMode (12), "Time (Pattern)", 4, "Base step of the pattern.", "" },
        { "shape", inMode (13), "Shape (Warp)", 4, "Filter amount or resonance", "" },
        { "freeze", inMode (5), "Freeze", 1, "Loops the last stretch of the effect's output. With LATCH off it only holds while pressed.", "pressed." },
        { "freeze", inMode (0), "Freeze", 0, "Holds the reverb as an endless pad. With LATCH", "" },
        { "freeze", inMode (2), "Freeze", 0, "Repeats the sampled moment as a steady tone.", "" },
        { "screen", inMode (10), "The vane", 3, "The last six seconds you played.", "" },
        { "loopLength", withLoop (1, true), "Length (Tape, Classic)", 5, "Chop rate", "" },
        { "loopLength", withLoop (1, false), "Length (Tape)", 5, "Loop length.", "" },
        { "loopLength", withLoop (0, true), "Length (Env)", 5, "Slice size: tiny grains", "" },
        { "loopLength", withLoop (2, false), "Length (Stretch)", 5, "", "" },
        { "loopModify", withLoop (0, false), "Modify (Env)", 5, "Sensitivity", "" },
        { "loopModify", withLoop (1, false), "Modify (Tape)", 5, "Speed and direction.", "" },
        { "loopModify", withLoop (7, false), "Modify (Stretch)", 5, "Noon freezes", "" },
        { "d_space", ModeState {}, "LFO > Space", 11, "How much the LFO moves SPACE around", "Double-click to clear." },
        { "d_loopModify", envelope(), "Envelope > Loop Modify", 11, "How far each note's envelope pushes LOOP MODIFY.", "" },
        { "d_wobble", ModeState {}, "LFO > wobble", 11, "How much the LFO moves WOBBLE around", "" },
        { "lfoRate", ModeState {}, "LFO rate", 11, "Speed of the LFO.", "" },
        { "lfoRate", envelope(), "Attack", 11, "How fast the envelope rises", "" },
        { "lfoShape", envelope(), "Decay", 11, "", "30 ms to 8 s." },
        { "lfoMode:1", ModeState {}, "LFO or envelope", 11, "", "" },
        { "mLoopMod", ModeState {}, "Move LOOP MODIFY", 10, "LOOP MODIFY moves on its own", "" },
        { "mClock", ModeState {}, "Move CLOCK", 10, "", "" },
        { "mBounce", ModeState {}, "Bounce", 10, "On: continuous", "" },
        { "mSweep", ModeState {}, "Sweep up", 10, "", "" },
        { "lpSpeedy", ModeState {}, "Looper speed", 9, "", "" },
        { "spaceMode:3", ModeState {}, "Space length", 8, "", "" },
        { "space", ModeState {}, "Space", 8, "Master reverb", "" },
        { "smoothClock", ModeState {}, "Smooth clock", 6, "", "" },
        { "chSync:1", ModeState {}, "Channel sync", -1, "", "" },
        { "logo", ModeState {}, "Quorvane", -1, "Micro-looper, textures and space.", "" },
        { "randomBack", ModeState {}, "Back", 10, "", "up to 24 rolls." },
        { "clock", ModeState {}, "Clock", 6, "", "" },
        { "mix", inMode (8), "Mix", -1, "Balance between your dry signal", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto entry = lookupHelp (c.key, c.state);
        EXPECT_EQ (entry.title, juce::String (c.title));
        EXPECT_EQ (entry.category, c.category);
        EXPECT_TRUE (entry.text.startsWith (c.textStart)) << entry.text;
        EXPECT_TRUE (entry.text.endsWith (c.textEnd)) << entry.text;
    }
}

TEST (HelpTexts, UnknownKeysGiveAnEmptyGeneralEntry)
{
    for (auto* key : { "Mix", "", "volume", "mode", "d", "MIX", "lpSpee" })
    {
        const auto entry = lookupHelp (key, ModeState {});
        EXPECT_TRUE (entry.title.isEmpty()) << key;
        EXPECT_TRUE (entry.text.isEmpty()) << key;
        EXPECT_EQ (entry.category, -1) << key;
    }
}

TEST (HelpTexts, LoopOnNamesTheCurrentLoopLength)
{
    ModeState s;
    s.loopSeconds = 0.5f;
    EXPECT_TRUE (lookupHelp ("loopOn", s).text.endsWith ("about 0.50 s right now."));
    s.loopSeconds = 1.254f;
    EXPECT_TRUE (lookupHelp ("loopOn", s).text.endsWith ("about 1.25 s right now."));
}

// Quorvane runs in any VST3 host: no help text may name a particular one.
TEST (HelpTexts, NoTextNamesAParticularHost)
{
    juce::StringArray keys { "sync", "lpRec", "lpQuant", "mSync", "mBounce", "lfoRate", "lfoSync", "screen", "inside" };
    for (auto* id : qv::modulationTargetIds)
        keys.add (id);
    for (auto& info : qv::getParameterTable())
        keys.add (info.id);

    for (auto& key : keys)
        for (bool env : { false, true })
        {
            ModeState s;
            s.lfoIsEnvelope = env;
            for (int mode = 0; mode < qv::numWetModes; ++mode)
            {
                s.wetMode = mode;
                const auto entry = lookupHelp (key, s);
                EXPECT_FALSE (entry.text.contains ("Live")) << key << ": " << entry.text;
            }
        }
    EXPECT_TRUE (lookupHelp ("sync", ModeState {}).text.contains ("the host's tempo"));
    EXPECT_TRUE (lookupHelp ("lpQuant", ModeState {}).text.contains ("the host's bar lines"));
}

// Every parameter of the layout explains itself ("wetMode" through its mode chips).
TEST (HelpTexts, EveryParameterHasAnEntry)
{
    for (auto& info : qv::getParameterTable())
        if (juce::String (info.id) != "wetMode")
            EXPECT_FALSE (lookupHelp (info.id, ModeState {}).title.isEmpty()) << info.id;
}

TEST (HelpTexts, KnobCaptionsFollowTheState)
{
    struct CaptionCase
    {
        const char* id;
        ModeState state;
        const char* caption;
    };
    auto loop = [] (int loopMode, bool classic) {
        return withLoop (loopMode, classic);
    };
    const CaptionCase cases[] = {
        { "activity", inMode (0, 3), "shimmer" },
        { "activity", inMode (0, 0), "drift" },
        { "activity", inMode (3, 3), "loops" },
        { "wetTime", inMode (0), "size + decay" },
        { "wetModify", inMode (2), "speed" },
        { "shape", inMode (12), "tap levels" },
        { "wetTime", inMode (40), "step" },
        { "loopLength", loop (1, true), "chop rate" },
        { "loopLength", loop (1, false), "loop length" },
        { "loopLength", loop (0, true), "slice size" },
        { "loopLength", loop (2, false), "slice size" },
        { "loopModify", loop (0, false), "sensitivity" },
        { "loopModify", loop (1, false), "speed" },
        { "loopModify", loop (2, false), "stretch" },
        { "mix", inMode (0), "" },
        { "lfoRate", inMode (0), "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (qv::ui::getKnobCaption (c.id, c.state), juce::String (c.caption)) << c.id;
}

TEST (HelpTexts, ModeCategoryNameAndVariationHelpers)
{
    using namespace qv::ui;
    const std::pair<int, int> categories[] = { { -3, 0 }, { 0, 0 }, { 2, 0 }, { 3, 1 }, { 5, 1 }, { 6, 2 }, { 9, 3 }, { 11, 3 }, { 12, 4 }, { 13, 4 }, { 20, 4 } };
    for (auto [mode, category] : categories)
        EXPECT_EQ (getModeCategory (mode), category) << mode;

    EXPECT_STREQ (getCategoryName (1), "Micro Loop");
    EXPECT_STREQ (getCategoryName (5), "");
    EXPECT_STREQ (getCategoryName (-1), "");

    EXPECT_TRUE (getVariationText (1, 0).isEmpty());
    EXPECT_TRUE (getVariationText (2, 3).isEmpty());
    EXPECT_TRUE (getVariationText (14, 0).isEmpty());
    EXPECT_TRUE (getVariationText (-1, 0).isEmpty());
    EXPECT_EQ (getVariationText (0, 7), juce::String ("Shimmer: hall with an octave-up halo that keeps rising"));
    EXPECT_EQ (getVariationText (6, -2), juce::String ("Long, diffuse, slightly detuned grains"));

    EXPECT_EQ (getTargetDisplayName ("loopModify"), juce::String ("Loop Modify"));
    EXPECT_EQ (getTargetDisplayName ("wetLevel"), juce::String ("Effect Level"));
    EXPECT_EQ (getTargetDisplayName ("Mix"), juce::String ("Mix"));
    EXPECT_EQ (getTargetDisplayName ("lfoRate"), juce::String ("lfoRate"));

    for (int m = 0; m < qv::numWetModes; ++m)
        EXPECT_EQ (juce::String (modeLabels[(size_t) m]), juce::String (modeNames[(size_t) m]).toUpperCase());
}

} // namespace
