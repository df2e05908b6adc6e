/*
 * Holds the editor's help words and knob captions and chooses among them by a hover key and the
 * current mode state. lookupHelp first tests the key against entries whose wording depends on the
 * state: mode chips, the micro-loop, freeze, variations, wet knobs, motion targets, the LFO knobs
 * and depth knobs. Only then does it search the fixed table, and it returns an empty entry when
 * nothing matches. Each wet mode has one row of thirteen texts in modeTexts: a summary, four knob
 * help texts, four short knob captions and four variation descriptions. Mode numbers map to the
 * five named categories through getModeCategory.
 */
#include "editor/HelpTexts.h"

namespace qv::ui
{

// Indexed by wet mode number: REVERB is mode 0, DELAY 1 and SLIP 2, which are the numbers the
// functions below test for.
const std::array<const char*, qv::numWetModes> modeLabels { "REVERB", "DELAY", "SLIP", "MOSAIC", "SEQ", "GLIDE", "HAZE",
                                                            "TUNNEL", "STRUM", "BLOCKS", "INTERRUPT", "ARP", "PATTERN", "WARP" };

// Indexed by the value getModeCategory returns, 0 to 4.
const std::array<const char*, 5> categoryNames { "Space", "Micro Loop", "Granules", "Glitch", "Multidelay" };

// Maps each motion parameter id to the upper-case label used in the "Move" help title and its
// text.
const std::array<MotionTargetLabel, 6> motionTargetLabels { {
    { "mClock", "CLOCK" },
    { "mTime", "TIME" },
    { "mModify", "MODIFY" },
    { "mLength", "LENGTH" },
    { "mLoopMod", "LOOP MODIFY" },
    { "mActivity", "ACTIVITY" },
} };

// Column layout of each row: 0 summary, 1 to 4 help for TIME, MODIFY, ACTIVITY and SHAPE, 5 to 8
// their captions, 9 to 12 variations A to D. The DELAY and SLIP rows leave the variation columns
// empty; getVariationText and variationEntry never read them for those modes.
const std::array<std::array<const char*, 13>, qv::numWetModes> modeTexts { {
    { "A lush 16-line reverb. MODIFY smears distinct echo taps into a dense wash; the variations pick its character.",
      "Size and decay together. Moving it while sound rings bends the tail.",
      "Smear. Left: distinct echo taps. Right: dense reverb. In between: a bit of both.",
      "Modulation: slow chorus-like drift in the tail. In variation D it sets the octave-up shimmer instead.",
      "Tone. Left is dark, right is bright.",
      "size + decay", "smear", "drift", "tone",
      "Smear: echo taps that melt into a wash", "Hall: dense, wide and gently moving",
      "Cloud: huge, slow-blooming and deeply modulated", "Shimmer: hall with an octave-up halo that keeps rising" },
    { "Clean looping delay. With feedback at full, repeats hold like a looper.",
      "Delay time (a note value when SYNC is on). Moving it crossfades without pitch bends; CLASSIC makes it bend.",
      "Feedback. Full right repeats forever.",
      "Wow and flutter on the repeats.",
      "Tone of the repeats. Left is dark, right is bright.",
      "delay time", "feedback", "wow", "tone",
      "", "", "", "" },
    { "Continuously samples you and plays it back at another speed or direction.",
      "Sample size. Short is a pitch shifter; long gives phrases that follow behind you.",
      "Speed in semitone steps. Right half plays forward, left half backward. The 9 and 3 o'clock positions are normal pitch.",
      "Feedback: shifted copies pile up into ladders.",
      "Window. Left is smooth, right is choppy.",
      "sample size", "speed", "feedback", "window",
      "", "", "", "" },
    { "Overlapping loops of what you just played, at different speeds.",
      "Loop length (a note value when SYNC is on).",
      "Repeats: how many times a loop plays before it grabs fresh audio.",
      "Number of overlapping loops, 1 to 4.",
      "Envelope of each loop. Left is plucky, noon is smooth, right swells.",
      "loop length", "repeats", "loops", "envelope",
      "Normal and double speed", "Normal and half speed", "All double speed", "Half, normal, double and quad speed" },
    { "Slices of your playing rearranged into a 16-step rhythm.",
      "Step length.",
      "How long a pattern stays before re-sampling. Left keeps it, right is always fresh.",
      "Pattern density.",
      "Envelope of each slice.",
      "step", "refresh", "density", "envelope",
      "Filtered, shuffled slices", "Normal and half speed alternating; sustained layer at full ACTIVITY",
      "Overlapping filter sweeps", "Interlocking, bit-crushed; sub-octave at full ACTIVITY" },
    { "Overlapping loops that slide in pitch.",
      "Loop length.",
      "Repeats before fresh audio is grabbed.",
      "Glide rate.",
      "Glide pattern: ramp (left), back and forth (middle), stepped (right).",
      "loop length", "repeats", "glide rate", "pattern",
      "Half speed up to normal", "Double speed down to half", "Normal up to double", "Both directions at once" },
    { "A cloud of grains drawn from the last few seconds.",
      "Grain length.",
      "How far back grains reach, so how long sounds linger.",
      "Density and spread of the cloud.",
      "Grain envelope.",
      "grain length", "reach back", "density", "envelope",
      "Long, diffuse, slightly detuned grains", "Many short random grains, some reversed",
      "Normal and double speed grains", "Normal and half speed grains" },
    { "Drones made from tiny slices that loop endlessly.",
      "Drone loop length. Short is a buzzing tone, long is a pulse.",
      "How long each drone holds before it moves on.",
      "Modifier depth (see the variation).",
      "Brightness of the drone.",
      "drone length", "hold", "depth", "brightness",
      "Drone length breathes in and out", "Sub-octave drone with filter sweeps", "Resonant band-pass tones",
      "Attacks change the drone length" },
    { "Rhythmic chains made from your most recent notes.",
      "Step length between repeats.",
      "How many repeats follow each note.",
      "Pattern density.",
      "Envelope of each repeat.",
      "step", "repeats", "density", "envelope",
      "Repeats the latest note", "Two copies drifting against each other", "Cascades through recent notes",
      "Cascade with double-speed grains" },
    { "Each attack triggers a burst of rearranged fragments.",
      "Block size.",
      "Burst length: how many blocks follow an attack.",
      "How full each burst is.",
      "Envelope of each block.",
      "block size", "burst length", "density", "envelope",
      "Rearranged recent notes", "Rearranged and pitch-shifted", "Soft, overlapping, filtered fades",
      "Pitch-shifted and bit-crushed" },
    { "Pitch-shifted bursts briefly replace your dry signal.",
      "The grid interruptions land on.",
      "How often interruptions happen.",
      "Fragments per burst.",
      "Envelope of each fragment.",
      "grid", "how often", "fragments", "envelope",
      "Rearranged fragments", "Pitch-shifted fragments", "Filter sweeps with echoes", "Bit-crushed and harsh" },
    { "Your newest note becomes an arpeggio of octaves and fifths.",
      "Step length.",
      "How many cycles play after each note.",
      "Steps in the arpeggio, 2 to 8.",
      "Envelope of each step.",
      "step", "cycles", "steps", "envelope",
      "Rising octaves and fifths", "Random direction, some octave drops", "Random filter on each step", "Bit-crushed" },
    { "Multi-tap delay in four rhythmic patterns.",
      "Base step of the pattern.",
      "Feedback.",
      "Number of taps, 1 to 8.",
      "Tap levels. Left fades out, noon is even, right swells.",
      "step", "feedback", "taps", "tap levels",
      "Straight", "Dotted and syncopated", "Triplet clusters", "Accelerating" },
    { "Multi-tap delay with filtered or pitch-shifted taps.",
      "Base step.",
      "Feedback.",
      "Number of taps, 1 to 8.",
      "Filter amount or resonance (depends on the variation).",
      "step", "feedback", "taps", "filter",
      "Filter on each tap follows your playing", "Resonant band-pass on each tap", "Pitch-shifted taps",
      "Taps crossfade with double-speed copies" },
} };

namespace
{
// Lies outside the categories used in this table (-1 to 11), so lookupHelp can recognise it and
// replace it with the current mode's category.
constexpr int currentCategory = 100; // stands for the category of the current wet mode

// Entries whose words do not depend on the state. A prefix row takes every
// key that begins with it (a radio pill's key carries ":" and its choice).
struct FixedEntry
{
    const char* key;
    // When true, any key beginning with this key matches, so "spaceMode:2" finds the "spaceMode"
    // row.
    bool prefix;
    const char* title;
    int category;
    const char* text;
};

// Searched from the top and the first match wins, so a prefix row must not come before a row whose
// key it would also match.
const FixedEntry fixedEntries[] {
    { "mix", false, "Mix", -1, "Balance between your dry signal and Quorvane. At noon both are at full level; past noon the dry fades out." },
    { "clock", false, "Clock", 6, "Sample rate of the LOOP and WET channels together. Lower is slower, darker and grittier, with longer loops. Moves in musical steps unless SMOOTH is on." },
    { "routing", false, "Routing", -1, "What WET processes while a micro-loop plays: your input (left), input plus the loop (middle), or only the loop (right)." },
    { "engage", false, "On", -1, "Switches Quorvane's effects on or off. With TRAILS on, echoes and reverb ring out after switching off." },

    { "loopDub", false, "Dub", 5, "Overdub: records your clean input on top of the micro-loop. With LATCH off it only records while held." },
    { "loopMode", false, "Loop mode", 5, "ENV: your playing stutters the loop. TAPE: speed and direction in octave steps. STRETCH: slow, smear or freeze the loop." },

    { "wetOn", false, "Wet", currentCategory, "Switches the WET channel on. With TRAILS on its tail rings out when switched off." },
    { "hold", false, "Hold", currentCategory, "Freezes the audio the sampling modes read from, so the effect keeps playing from the last few seconds you played. No effect in Reverb, Delay, Pattern or Warp." },
    { "reverse", false, "Reverse", currentCategory, "Plays grains and samples backward (sampling modes and Slip)." },
    { "sync", false, "Sync", currentCategory, "TIME follows the host's tempo in note values. Off: TIME is set in milliseconds and moves with CLOCK." },

    { "filter", false, "Filter", 7, "Low-pass filter on the effect only, not the dry signal. Fully right is open." },
    { "resonance", false, "Resonance", 7, "Emphasis at the filter's cutoff." },
    { "space", false, "Space", 8, "Master reverb with a soft echo over the whole output. Fully right is 100% wet." },
    { "spaceMode", true, "Space length", 8, "Short and Medium are dense halls; Long and Endless are huge, slowly moving clouds." },

    { "lpOn", false, "Looper", 9, "Turns on the phrase looper (up to 60 s). Its memory is only reserved once it's on." },
    { "lpRec", false, "Rec / Play / Dub", 9, "Press to record, again to play, again to overdub. With QUANTIZE on and the host playing, it starts and stops on bar lines." },
    { "lpStop", false, "Stop", 9, "Stops playback. REC/PLAY restarts from the top." },
    { "lpUndo", false, "Undo", 9, "Erases all overdubs, back to the first recording." },
    { "lpClear", false, "Clear", 9, "Erases the phrase loop." },
    { "lpLevel", false, "Looper level", 9, "Playback volume of the phrase loop." },
    { "lpFade", false, "Looper fade", 9, "The loop gets a little quieter each pass. Fully left it never fades." },
    { "lpSpeed", true, "Looper speed", 9, "Half, normal or double speed playback." },
    { "lpReverse", false, "Looper reverse", 9, "Plays the phrase loop backward." },
    { "lpPre", false, "Pre-FX", 9, "On: the looper sits before the effects, so its playback goes through Quorvane. Off: it records Quorvane's output." },
    { "lpQuant", false, "Quantize", 9, "Starts and ends recordings on the host's bar lines while the host is playing." },
    { "lpOnly", false, "Looper only", 9, "Bypasses the LOOP and WET channels. SPACE and FILTER still apply." },
    { "looperStatus", false, "Phrase looper", 9, "State, position and length of the phrase loop." },

    { "mRate", false, "Motion rate", 10, "Speed of the movement. A note value when SYNC is on." },
    { "mShape", false, "Motion shape", 10, "Shape of the movement: triangle, square, sine, random, then smooth random." },
    { "mSync", false, "Motion sync", 10, "Locks the movement to the host's tempo." },
    { "mBounce", false, "Bounce", 10, "On: continuous back-and-forth movement. Off: a one-time ramp when Quorvane is switched on or the host starts playing." },
    { "mSweep", false, "Sweep up", 10, "Off: the knob sets the top of the movement. On: the knob sets the bottom." },

    { "spread", false, "Spread", -1, "Each mode makes its own stereo movement: ping-pong echoes, scattered taps, panning loops." },
    { "dryKill", false, "Dry kill", -1, "Removes the dry signal. Use it when Quorvane sits on a return track." },
    { "trails", false, "Trails", -1, "Echoes and reverb ring out after switching Quorvane or WET off." },
    { "latch", false, "Latch", -1, "On: buttons toggle with a click. Off: buttons only act while held." },
    { "noDub", false, "No dub", -1, "Overdubs replace the loop instead of layering, turning LOOP into a slightly delayed live effect." },
    { "smoothClock", false, "Smooth clock", 6, "CLOCK moves continuously instead of in musical steps." },
    { "classic", false, "Classic", -1, "Brings back rough edges: a noisy, aliased clock, loops that wear out, ringing reverb, bending delay times and a choppy Tape LENGTH." },
    { "loopHalf", false, "Half loop", 5, "Halves the micro-loop length." },

    { "tone", false, "Tone", -1, "High-cut filter on the WET channel. Fully right is open." },
    { "width", false, "Width", -1, "Stereo width of SPREAD." },
    { "levelBal", false, "Balance", -1, "Level balance between the LOOP and WET channels." },
    { "directLoop", false, "Direct loop", -1, "Blends the clean micro-loop back in when it's routed through WET." },
    { "loopFade", false, "Loop fade", 5, "Micro-loops fade while you overdub. Fully right they never fade." },
    { "chSync", true, "Channel sync", -1, "Off, loop length follows WET TIME, or WET TIME steps through divisions of the loop length." },
    { "spreadSolo", true, "Spread on", -1, "Applies SPREAD to both channels, only LOOP, or only WET." },
    { "pitchDepth", false, "Pitch mod depth", -1, "Amount of pitch wobble on the effect." },
    { "pitchRate", false, "Pitch mod rate", -1, "Speed of the pitch wobble." },
    { "wetLevel", false, "Effect level", -1, "Overall level of Quorvane's effect signal." },

    { "lfoMode", true, "LFO or envelope", 11, "LFO: a repeating wave that moves the knobs you dial in. ENV: an envelope that fires every time you play a note, rises over ATTACK and falls over DECAY." },
    { "lfoSync", false, "LFO sync", 11, "Locks the LFO to the host's tempo and bar grid. Off: RATE is set in Hz." },
    { "lfoRetrig", false, "Retrigger", 11, "Restarts the LFO from the top every time you play a note, so the movement follows your playing." },

    { "randomize", false, "Randomize", 10, "Rolls new settings for everything, within musical limits: mode, knobs, clock, filter, space and a few LFO moves. Loop, freeze, hold, the looper and your levels are left alone." },
    { "randomBack", false, "Back", 10, "Undoes the last RANDOMIZE. Keeps going back, up to 24 rolls." },
    { "screen", false, "The vane", currentCategory, "The last six seconds you played. Dots are grains and fragments being played back; height is stereo position." },
    { "loopScreen", false, "Micro-loop", 5, "State and position of the micro-loop. While listening, the dot blinks once per loop length." },
    { "preset", false, "Presets", -1, "Click to browse factory presets and your saved ones." },
    { "presetPrev", false, "Previous preset", -1, "Loads the previous factory preset." },
    { "presetNext", false, "Next preset", -1, "Loads the next factory preset." },
    { "presetSave", false, "Save", -1, "Saves the current settings as a preset of your own." },
    { "inside", false, "Inside", -1, "Opens the hidden options: tone, width, balance, loop fade, channel sync, pitch modulation and effect level." },
    { "logo", false, "Quorvane", -1, "Micro-looper, textures and space. Hover over any control to see what it does." },
};

// The four wet knobs, in the order of their columns in modeTexts.
const char* const wetKnobIds[] { "wetTime", "wetModify", "activity", "shape" };
// Parallel to wetKnobIds: the same index gives the title for the same knob.
const char* const wetKnobTitles[] { "Time", "Modify", "Activity", "Shape" };

// Returns the knob's column offset, 0 to 4 exclusive, or -1 for any other key. lookupHelp adds 1
// to reach the help text and getKnobCaption adds 5 to reach the caption.
int wetKnobIndex (const juce::String& id)
{
    for (int i = 0; i < 4; ++i)
        if (id == wetKnobIds[i])
            return i;
    return -1;
}

// The leading decimal integer of a text, as a mode chip's key carries it; no digits give 0.
int leadingInteger (const juce::String& text)
{
    // Takes an optional sign and then digits. It stops once the value reaches 1,000,000, so the
    // cast to int cannot overflow. "12" gives 12, "-3" gives -3, and an empty text or one with no
    // leading digits gives 0, since reading past the end yields the terminating zero.
    int i = 0, sign = 1;
    if (text[0] == '+' || text[0] == '-')
        sign = text[i++] == '-' ? -1 : 1;
    long long value = 0;
    for (; juce::CharacterFunctions::isDigit (text[i]) && value < 1000000; ++i)
        value = value * 10 + (text[i] - '0');
    return (int) (sign * value);
}

juce::String freezeText (int mode)
{
    // REVERB, DELAY and SLIP each get their own first sentence; every other mode shares this
    // generic one. The LATCH note is appended in all cases.
    const char* first = "Loops the last stretch of the effect's output.";
    if (mode == 0)
        first = "Holds the reverb as an endless pad.";
    else if (mode == 1)
        first = "Repeats stop decaying: a looping echo.";
    else if (mode == 2)
        first = "Repeats the sampled moment as a steady tone.";
    return juce::String (first) + " With LATCH off it only holds while pressed.";
}

HelpEntry variationEntry (int mode, const juce::String& suffix, int category)
{
    // DELAY and SLIP get a fixed explanation, with the title left without the mode suffix.
    if (mode == 1 || mode == 2)
        return { "Variation", "Delay and Slip have no variations. They apply to Reverb and the sampling and multi-delay modes.", category };

    juce::String text;
    // Builds "A: text.  B: text.  C: text.  D: text." from columns 9 to 12, with two spaces
    // between entries and no trailing space after the last one.
    for (int i = 0; i < 4; ++i)
        text << juce::String::charToString ((juce::juce_wchar) ('A' + i)) << ": " << modeTexts[(size_t) mode][(size_t) (9 + i)]
             << (i < 3 ? ".  " : ".");
    return { "Variation" + suffix, text, category };
}

// loopMode 0 is Env, 1 is Tape, and any other value falls through to Stretch. The classic flag
// changes only the Tape length entry; all of these entries use category 5.
HelpEntry loopKnobEntry (bool isLength, const ModeState& state)
{
    if (isLength)
    {
        if (state.loopMode == 0)
            return { "Length (Env)", "Slice size: tiny grains up to short phrases. Whenever sound comes in, the current slice repeats.", 5 };
        if (state.loopMode == 1 && state.classic)
            return { "Length (Tape, Classic)", "Chop rate: gates the loop rhythmically.", 5 };
        if (state.loopMode == 1)
            return { "Length (Tape)", "Loop length. Turn left to shorten the loop.", 5 };
        return { "Length (Stretch)", "Slice size. Left is blurry and grainy; right gives clearer repeating phrases.", 5 };
    }

    if (state.loopMode == 0)
        return { "Modify (Env)", "Sensitivity: how quiet a sound can still interrupt the loop. High settings let you stretch it just by touching the strings.", 5 };
    if (state.loopMode == 1)
        return { "Modify (Tape)", "Speed and direction. Left half plays backward, right half forward, at 0.5x, 1x, 2x and 4x.", 5 };
    return { "Modify (Stretch)", "Noon freezes on the current slice. Right of noon moves forward, slowly at first, at normal speed when fully right. Left of noon plays backward.", 5 };
}

HelpEntry depthEntry (const juce::String& targetId, bool envelope)
{
    // The title uses the display name as returned, while the text uses its upper-case form to
    // match the panel lettering.
    const auto name = getTargetDisplayName (targetId);
    const auto upper = name.toUpperCase();
    if (envelope)
        return { "Envelope > " + name,
                 "How far each note's envelope pushes " + upper + ". Turn right to raise it, left to lower it. The green arc on the knob shows the range. Double-click to clear.",
                 11 };
    return { "LFO > " + name,
             "How much the LFO moves " + upper + " around where the knob sits. Right: in step with the LFO. Left: the opposite way. The green arc shows the range. Double-click to clear.",
             11 };
}
} // namespace

int getModeCategory (int mode)
{
    // Modes 0 to 2 form category 0, and modes 3 to 11 fall in threes into categories 1 to 3. Mode
    // 7 gives 7 / 3 = 2. Modes 12 and up form category 4, and negative modes fall into category 0.
    if (mode <= 2)
        return 0;
    return mode >= 12 ? 4 : mode / 3;
}

const char* getCategoryName (int category)
{
    // Any number outside 0 to 4 gives an empty name rather than indexing past the table.
    return category >= 0 && category < (int) categoryNames.size() ? categoryNames[(size_t) category] : "";
}

juce::String getVariationText (int mode, int variation)
{
    // Invalid modes and DELAY and SLIP return an empty string. The variation is clamped to 0 to 3,
    // so variation 5 reads D's text in column 12.
    if (mode < 0 || mode >= qv::numWetModes || mode == 1 || mode == 2)
        return {};
    return modeTexts[(size_t) mode][(size_t) (9 + juce::jlimit (0, 3, variation))];
}

juce::String getTargetDisplayName (const juce::String& targetId)
{
    // A linear search through the parallel id and name tables. An unknown id is returned unchanged
    // as its own display name.
    for (size_t k = 0; k < qv::modulationTargetIds.size(); ++k)
        if (targetId == qv::modulationTargetIds[k])
            return qv::modulationTargetNames[k];
    return targetId;
}

HelpEntry lookupHelp (const juce::String& key, const ModeState& state)
{
    // The mode is clamped, so an out-of-range state still indexes the tables safely. The suffix
    // puts the mode's name in parentheses after the titles of mode-dependent entries.
    const int m = juce::jlimit (0, qv::numWetModes - 1, state.wetMode);
    const int current = getModeCategory (m);
    const auto suffix = " (" + juce::String (modeNames[(size_t) m]) + ")";

    // Keys that depend on the state are tested before the fixed table. A mode chip's key carries
    // its mode number after the colon, which is read and clamped before indexing modeTexts.
    if (key.startsWith ("mode:"))
    {
        const int n = juce::jlimit (0, qv::numWetModes - 1, leadingInteger (key.fromFirstOccurrenceOf (":", false, false)));
        return { modeNames[(size_t) n], modeTexts[(size_t) n][0], getModeCategory (n) };
    }
    if (key == "loopOn")
        return { "Loop",
                 "Off: always listening, recording what you play. On: keeps the most recent moment and loops it. Loop length follows CLOCK, about " + juce::String (state.loopSeconds, 2) + " s right now.",
                 5 };
    if (key == "loopLength" || key == "loopModify")
        return loopKnobEntry (key == "loopLength", state);
    if (key == "freeze")
        return { "Freeze", freezeText (m), current };
    if (key.startsWith ("variation"))
        return variationEntry (m, suffix, current);
    // The help text for a wet knob comes from columns 1 to 4 of the current mode's row, and the
    // title gets the mode suffix.
    if (const int knob = wetKnobIndex (key); knob >= 0)
        return { wetKnobTitles[knob] + suffix, modeTexts[(size_t) m][(size_t) (1 + knob)], current };
    for (auto& motion : motionTargetLabels)
        if (key == motion.parameterId)
            return { juce::String ("Move ") + motion.label,
                     juce::String (motion.label) + " moves on its own between its knob position and the end set by SWEEP UP. Speed and shape are in the MOTION section.",
                     10 };
    // The same two knobs act as attack and decay when the LFO section is in envelope mode, so
    // their help follows state.lfoIsEnvelope.
    if (key == "lfoRate")
        return state.lfoIsEnvelope ? HelpEntry { "Attack", "How fast the envelope rises after each note: 2 ms to 2 s.", 11 }
                                   : HelpEntry { "LFO rate", "Speed of the LFO. With SYNC on it moves in note values, 8 bars down to 1/32, locked to the host's grid.", 11 };
    if (key == "lfoShape")
        return state.lfoIsEnvelope ? HelpEntry { "Decay", "How long the envelope takes to fall back after each note: 30 ms to 8 s.", 11 }
                                   : HelpEntry { "LFO shape", "Wave shape, morphing through sine, triangle, ramp up, ramp down, square, random steps and smooth random.", 11 };
    // Whatever follows "d_" is taken as the modulation target id, so "d_mClock" asks about depth
    // on the target "mClock".
    if (key.startsWith ("d_"))
        return depthEntry (key.substring (2), state.lfoIsEnvelope);

    // The first matching row is used, and the sentinel category is swapped for the current mode's
    // category.
    for (auto& entry : fixedEntries)
        if (entry.prefix ? key.startsWith (entry.key) : key == entry.key)
            return { entry.title, entry.text, entry.category == currentCategory ? current : entry.category };

    // An entry with default values signals that no help exists for the key.
    return {};
}

juce::String getKnobCaption (const juce::String& parameterId, const ModeState& state)
{
    const int m = juce::jlimit (0, qv::numWetModes - 1, state.wetMode);
    // Uses the unclamped wet mode: only Reverb's variation D relabels ACTIVITY, matching the row's
    // note that variation D sets the shimmer there.
    if (parameterId == "activity" && state.wetMode == 0 && state.variation == 3)
        return "shimmer";
    // Wet knob captions come from columns 5 to 8. The loop captions follow loopMode as in
    // loopKnobEntry, and any other parameter has no caption.
    if (const int knob = wetKnobIndex (parameterId); knob >= 0)
        return modeTexts[(size_t) m][(size_t) (5 + knob)];
    if (parameterId == "loopLength")
        return state.loopMode == 1 ? (state.classic ? "chop rate" : "loop length") : "slice size";
    if (parameterId == "loopModify")
        return state.loopMode == 0 ? "sensitivity" : (state.loopMode == 1 ? "speed" : "stretch");
    return {};
}

} // namespace qv::ui
