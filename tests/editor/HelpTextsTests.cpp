/*
 * Checks the help lookup and its helpers. lookupHelp maps a key and a ModeState to a title, a
 * category number and a text, and the answer depends on the wet mode, variation, loop mode,
 * classic flag, envelope switch and loop length held in the state. Small builders make states that
 * set only the fields a case needs and leave the rest at ModeState's defaults. Tables of cases
 * compare whole texts and knob captions. Sweeps over the parameter table and every wet mode check
 * that each parameter has an entry and that no text names a particular host.
 */
#include "editor/HelpTexts.h"
#include "plugin/ParameterLayout.h"

#include <gtest/gtest.h>

namespace
{
using qv::ui::HelpEntry;
using qv::ui::lookupHelp;
using qv::ui::ModeState;

// A default state with only the wet mode and variation set; the variation defaults to 0.
ModeState inMode (int wetMode, int variation = 0)
{
    ModeState s;
    s.wetMode = wetMode;
    s.variation = variation;
    return s;
}

// Sets only the loop mode and classic flag; the wet mode stays at its default.
ModeState withLoop (int loopMode, bool classic)
{
    ModeState s;
    s.loopMode = loopMode;
    s.classic = classic;
    return s;
}

// Puts the LFO section in its envelope role, which changes the titles of lfoRate and lfoShape and
// the wording of depth entries.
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
    // Compared whole, so any change of wording fails the case.
    juce::String text; // in full
};

TEST (HelpTexts, LookupGivesTheEntryOfEachKindOfKey)
{
    // Shared by both mode:x and mode:-3; the LATCH sentence below ends every freeze text, whatever
    // the mode.
    const juce::String reverb = "A lush 16-line reverb. MODIFY smears distinct echo taps into a dense wash; the variations pick its character.";
    const juce::String latchOff = " With LATCH off it only holds while pressed.";
    // Depth texts differ only in the target name, given in capitals.
    auto lfoDepth = [] (const char* name) {
        return juce::String ("How much the LFO moves ") + name + " around where the knob sits. Right: in step with the LFO. Left: the opposite way. The green arc shows the range. Double-click to clear.";
    };
    auto moves = [] (const char* label) {
        return juce::String (label) + " moves on its own between its knob position and the end set by SWEEP UP. Speed and shape are in the MOTION section.";
    };
    // mode:n keys ignore the state's wet mode: mode:7 gives Tunnel while the state says 12.
    // mode:99 gives Warp, the same name that wet mode 13 shows in the shape case. A negative or
    // non-numeric suffix gives Reverb, the first mode. variation:n takes its text from the state's
    // wet mode instead.
    const HelpCase cases[] = {
        { "mode:7", inMode (12), "Tunnel", 2, "Drones made from tiny slices that loop endlessly." },
        { "mode:99", inMode (0), "Warp", 4, "Multi-tap delay with filtered or pitch-shifted taps." },
        { "mode:x", inMode (9), "Reverb", 0, reverb },
        { "mode:-3", inMode (9), "Reverb", 0, reverb },
        { "variation:2", inMode (2), "Variation", 0, "Delay and Slip have no variations. They apply to Reverb and the sampling and multi-delay modes." },
        { "variation:2", inMode (6), "Variation (Haze)", 2, "A: Long, diffuse, slightly detuned grains.  B: Many short random grains, some reversed.  C: Normal and double speed grains.  D: Normal and half speed grains." },
        { "variation", inMode (3), "Variation (Mosaic)", 1, "A: Normal and double speed.  B: Normal and half speed.  C: All double speed.  D: Half, normal, double and quad speed." },
        { "wetTime", inMode (1), "Time (Delay)", 0, "Delay time (a note value when SYNC is on). Moving it crossfades without pitch bends; CLASSIC makes it bend." },
        { "wetTime", inMode (12), "Time (Pattern)", 4, "Base step of the pattern." },
        { "shape", inMode (13), "Shape (Warp)", 4, "Filter amount or resonance (depends on the variation)." },
        { "freeze", inMode (5), "Freeze", 1, "Loops the last stretch of the effect's output." + latchOff },
        { "freeze", inMode (0), "Freeze", 0, "Holds the reverb as an endless pad." + latchOff },
        { "freeze", inMode (2), "Freeze", 0, "Repeats the sampled moment as a steady tone." + latchOff },
        { "screen", inMode (10), "The vane", 3, "The last six seconds you played. Dots are grains and fragments being played back; height is stereo position." },
        { "loopLength", withLoop (1, true), "Length (Tape, Classic)", 5, "Chop rate: gates the loop rhythmically." },
        { "loopLength", withLoop (1, false), "Length (Tape)", 5, "Loop length. Turn left to shorten the loop." },
        { "loopLength", withLoop (0, true), "Length (Env)", 5, "Slice size: tiny grains up to short phrases. Whenever sound comes in, the current slice repeats." },
        { "loopLength", withLoop (2, false), "Length (Stretch)", 5, "Slice size. Left is blurry and grainy; right gives clearer repeating phrases." },
        { "loopModify", withLoop (0, false), "Modify (Env)", 5, "Sensitivity: how quiet a sound can still interrupt the loop. High settings let you stretch it just by touching the strings." },
        { "loopModify", withLoop (1, false), "Modify (Tape)", 5, "Speed and direction. Left half plays backward, right half forward, at 0.5x, 1x, 2x and 4x." },
        { "loopModify", withLoop (7, false), "Modify (Stretch)", 5, "Noon freezes on the current slice. Right of noon moves forward, slowly at first, at normal speed when fully right. Left of noon plays backward." },
        { "d_space", ModeState {}, "LFO > Space", 11, lfoDepth ("SPACE") },
        { "d_loopModify", envelope(), "Envelope > Loop Modify", 11, "How far each note's envelope pushes LOOP MODIFY. Turn right to raise it, left to lower it. The green arc on the knob shows the range. Double-click to clear." },
        { "d_wobble", ModeState {}, "LFO > wobble", 11, lfoDepth ("WOBBLE") },
        { "lfoRate", ModeState {}, "LFO rate", 11, "Speed of the LFO. With SYNC on it moves in note values, 8 bars down to 1/32, locked to the host's grid." },
        { "lfoRate", envelope(), "Attack", 11, "How fast the envelope rises after each note: 2 ms to 2 s." },
        { "lfoShape", envelope(), "Decay", 11, "How long the envelope takes to fall back after each note: 30 ms to 8 s." },
        { "lfoMode:1", ModeState {}, "LFO or envelope", 11, "LFO: a repeating wave that moves the knobs you dial in. ENV: an envelope that fires every time you play a note, rises over ATTACK and falls over DECAY." },
        { "mLoopMod", ModeState {}, "Move LOOP MODIFY", 10, moves ("LOOP MODIFY") },
        { "mClock", ModeState {}, "Move CLOCK", 10, moves ("CLOCK") },
        { "mBounce", ModeState {}, "Bounce", 10, "On: continuous back-and-forth movement. Off: a one-time ramp when Quorvane is switched on or the host starts playing." },
        { "mSweep", ModeState {}, "Sweep up", 10, "Off: the knob sets the top of the movement. On: the knob sets the bottom." },
        { "lpSpeedy", ModeState {}, "Looper speed", 9, "Half, normal or double speed playback." },
        { "spaceMode:3", ModeState {}, "Space length", 8, "Short and Medium are dense halls; Long and Endless are huge, slowly moving clouds." },
        { "space", ModeState {}, "Space", 8, "Master reverb with a soft echo over the whole output. Fully right is 100% wet." },
        { "smoothClock", ModeState {}, "Smooth clock", 6, "CLOCK moves continuously instead of in musical steps." },
        { "chSync:1", ModeState {}, "Channel sync", -1, "Off, loop length follows WET TIME, or WET TIME steps through divisions of the loop length." },
        { "logo", ModeState {}, "Quorvane", -1, "Micro-looper, textures and space. Hover over any control to see what it does." },
        { "randomBack", ModeState {}, "Back", 10, "Undoes the last RANDOMIZE. Keeps going back, up to 24 rolls." },
        { "clock", ModeState {}, "Clock", 6, "Sample rate of the LOOP and WET channels together. Lower is slower, darker and grittier, with longer loops. Moves in musical steps unless SMOOTH is on." },
        { "mix", inMode (8), "Mix", -1, "Balance between your dry signal and Quorvane. At noon both are at full level; past noon the dry fades out." },
    };

    for (auto& c : cases)
    {
        // Labels each failure with its key, since freeze, loopLength and others appear in several
        // cases.
        SCOPED_TRACE (c.key);
        const auto entry = lookupHelp (c.key, c.state);
        EXPECT_EQ (entry.title, juce::String (c.title));
        EXPECT_EQ (entry.category, c.category);
        EXPECT_EQ (entry.text, c.text);
    }
}

// Matching is exact and case-sensitive: a capitalised id, a prefix of a real key, a bare mode or d
// with no suffix, and the empty string all give an empty title and text in category -1. A bare
// variation, by contrast, is a valid key, as the table above shows.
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
    // The loop length is printed with two decimals: 0.5 reads as 0.50 and 1.254 as 1.25.
    EXPECT_TRUE (lookupHelp ("loopOn", s).text.endsWith ("about 0.50 s right now."));
    s.loopSeconds = 1.254f;
    EXPECT_TRUE (lookupHelp ("loopOn", s).text.endsWith ("about 1.25 s right now."));
}

// Quorvane runs in any VST3 host: no help text may name a particular one.
TEST (HelpTexts, NoTextNamesAParticularHost)
{
    // Keys outside the parameter table, plus every modulation target id and every parameter id,
    // each checked in both LFO roles and every wet mode.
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
    // The two texts that do mention the host must refer to it in general terms.
    EXPECT_TRUE (lookupHelp ("sync", ModeState {}).text.contains ("the host's tempo"));
    EXPECT_TRUE (lookupHelp ("lpQuant", ModeState {}).text.contains ("the host's bar lines"));
}

// Every parameter of the layout explains itself ("wetMode" through its mode chips).
TEST (HelpTexts, EveryParameterHasAnEntry)
{
    // wetMode is the one exemption, since its help comes through the mode:n keys.
    for (auto& info : qv::getParameterTable())
        if (juce::String (info.id) != "wetMode")
            EXPECT_FALSE (lookupHelp (info.id, ModeState {}).title.isEmpty()) << info.id;
}

// Captions depend on the state: activity reads shimmer in mode 0 at variation 3 but drift at
// variation 0, and loops in mode 3. An out-of-range mode 40 still gives wetTime a caption. mix and
// lfoRate have none, which comes back as an empty string.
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
    // Each pair is a mode and its expected category: -3 lands in 0 and 20 in 4, so modes outside
    // the range map to the nearest end.
    const std::pair<int, int> categories[] = { { -3, 0 }, { 0, 0 }, { 2, 0 }, { 3, 1 }, { 5, 1 }, { 6, 2 }, { 9, 3 }, { 11, 3 }, { 12, 4 }, { 13, 4 }, { 20, 4 } };
    for (auto [mode, category] : categories)
        EXPECT_EQ (getModeCategory (mode), category) << mode;

    // Out-of-range category numbers give an empty C string; STREQ would fail on a null pointer.
    EXPECT_STREQ (getCategoryName (1), "Micro Loop");
    EXPECT_STREQ (getCategoryName (5), "");
    EXPECT_STREQ (getCategoryName (-1), "");

    // Empty for modes 1 and 2, for an out-of-range mode and for a negative one.
    EXPECT_TRUE (getVariationText (1, 0).isEmpty());
    EXPECT_TRUE (getVariationText (2, 3).isEmpty());
    EXPECT_TRUE (getVariationText (14, 0).isEmpty());
    EXPECT_TRUE (getVariationText (-1, 0).isEmpty());
    // Out-of-range variations still give text: 7 here, and -2 gives the same text as Haze's
    // variation A in the lookup table.
    EXPECT_EQ (getVariationText (0, 7), juce::String ("Shimmer: hall with an octave-up halo that keeps rising"));
    EXPECT_EQ (getVariationText (6, -2), juce::String ("Long, diffuse, slightly detuned grains"));

    // Known ids get their display name, and wetLevel shows as Effect Level; unknown ids, lfoRate
    // and the capitalised Mix among them, come back unchanged.
    EXPECT_EQ (getTargetDisplayName ("loopModify"), juce::String ("Loop Modify"));
    EXPECT_EQ (getTargetDisplayName ("wetLevel"), juce::String ("Effect Level"));
    EXPECT_EQ (getTargetDisplayName ("Mix"), juce::String ("Mix"));
    EXPECT_EQ (getTargetDisplayName ("lfoRate"), juce::String ("lfoRate"));

    // Each mode's label must be its name in capitals, so the two arrays must stay in step, entry
    // for entry.
    for (int m = 0; m < qv::numWetModes; ++m)
        EXPECT_EQ (juce::String (modeLabels[(size_t) m]), juce::String (modeNames[(size_t) m]).toUpperCase());
}

} // namespace
