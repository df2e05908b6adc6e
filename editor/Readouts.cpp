/*
 * Turns a parameter key into the text shown for its current value. The choice depends on the
 * parameter id and on the engine's current wet mode, loop mode and sync state. Face::formatReadout
 * reads the raw value and keeps a copy clamped to 0..1 for the exponential curves. It then hands
 * off to one helper per control. Time readouts also use the host tempo, the engine's sample rate
 * and the live clock ratio, all read when the call is made. Any id without its own rule shows the
 * parameter's own text.
 */
#include "editor/Readouts.h"

#include "editor/Face.h"
#include "engine/MicroLooper.h"
#include "engine/ModeParams.h"
#include "engine/SoundEngine.h"
#include "engine/dsp/ValueMaps.h"
#include "plugin/QuorvaneProcessor.h"

#include <cmath>

namespace qv::ui
{

// Each table is indexed by rounding a scaled 0..1 value, so its size sets the scale: the seven
// shapes use v * 6 and the nine rates use v * 8.
const std::array<const char*, 7> lfoShapeNames { "sine", "triangle", "ramp up", "ramp down", "square", "random steps", "smooth random" };
const std::array<const char*, 9> lfoSyncTexts { "8 bars", "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32" };
const std::array<const char*, 5> motionShapeNames { "triangle", "square", "sine", "random", "smooth random" };
const std::array<const char*, 9> motionSyncTexts { "16 bars", "8 bars", "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16" };

juce::String formatSeconds (float seconds)
{
    // Values below one second are rounded to whole milliseconds, so 0.012 reads "12 ms".
    if (seconds < 1.0f)
        return juce::String (juce::roundToInt (seconds * 1000.0f)) + " ms";
    return juce::String (seconds, 2) + " s";
}

juce::String formatPercent (float fraction)
{
    // The result is not clamped: 1.25 reads "125%" and a negative fraction reads as a negative
    // percentage.
    return juce::String (juce::roundToInt (fraction * 100.0f)) + "%";
}

juce::String formatClockRate (float clockRatio, float sampleRate)
{
    const float hz = clockRatio * sampleRate;
    // The float product is widened to double only for the division into kHz.
    return juce::String ((double) hz / 1000.0, 1) + " kHz";
}

namespace
{
// a x b^p with p clamped to 0..1, in single precision.
float exponential (float a, float b, float p)
{
    // Because p is clamped, a value of 0 gives a and a value of 1 gives a * b. For example, a =
    // 0.35 and b = 40 spans 0.35 s to 14 s.
    return a * std::pow (b, juce::jlimit (0.0f, 1.0f, p));
}

juce::String count (float x, int offset, const char* unit)
{
    // The value is rounded before the offset is added, so a knob at zero still reads as at least
    // the offset. For example, v * 15 with v = 0.2 gives 3 + 1 = "4 repeats".
    return juce::String (juce::roundToInt (x) + offset) + unit;
}

template <size_t N>
const char* entry (const std::array<const char*, N>& table, float x)
{
    // The rounded index is clamped to 0..N-1, so raw values outside the expected range stay on the
    // first or last name.
    return table[(size_t) juce::jlimit (0, (int) N - 1, juce::roundToInt (x))];
}

// What the wet time is measured against: the host's tempo, the engine's rate
// and the clock.
struct WetTimeScale
{
    double bpm;
    float sampleRate;
    // Scales the engine rate for synced notes. It is also used to turn played samples back into
    // seconds.
    float clockRatio;
};

bool isMultiTap (int mode)
{
    // Modes 12 and 13 share the tap-step timing and the tap count readout.
    return mode == 12 || mode == 13;
}

// The samples Delay (1), Pattern or Warp (12, 13) play a delayLength at.
float playedEcho (int mode, float delayLength, float sampleRate)
{
    // Callers pass only mode 1, 12 or 13. Mode 1 uses the echo rule and both multi-tap modes use
    // the tap-step rule.
    return mode == 1 ? qv::playedEchoDelay (delayLength, sampleRate) : qv::playedTapStep (delayLength, sampleRate);
}

juce::String wetTimeReadout (int mode, bool synced, float p, const WetTimeScale& scale)
{
    const float sr = scale.sampleRate;
    if (synced)
    {
        // A note longer than its mode plays reads as the time that sounds.
        const float note = qv::syncedSamples (p, qv::beatSamples (scale.bpm, sr, scale.clockRatio));
        if (mode == 1 || isMultiTap (mode))
            if (const float played = playedEcho (mode, note, sr); played < note)
                return formatSeconds (played / (sr * scale.clockRatio));
        // Otherwise the readout shows the division's label.
        return qv::syncDivisions[qv::syncDivisionIndex (p)].label;
    }
    if (isMultiTap (mode))
        return formatSeconds (playedEcho (mode, qv::freeDelaySamples (p, sr), sr) / sr);
    switch (mode)
    {
        case 0:
            // Runs from 0.35 s at p = 0 to 14 s at p = 1.
            return "decay " + juce::String (exponential (0.35f, 40.0f, p), 1) + " s";
        case 1:
            // The sample count computed at a rate of 1 is formatted directly as seconds.
            return formatSeconds (qv::freeDelaySamples (p, 1.0f));
        case 2:
            // Runs from 12 ms to 1.8 s.
            return formatSeconds (exponential (0.012f, 150.0f, p));
        case 6:
            // Runs from 18 ms to 0.45 s.
            return formatSeconds (exponential (0.018f, 25.0f, p));
        case 7:
            // Runs from 6 ms to 0.25 s.
            return formatSeconds (exponential (0.006f, 41.666668f, p));
        default:
            // Runs from 30 ms to 1.5 s.
            return formatSeconds (exponential (0.03f, 50.0f, p));
    }
}

juce::String wetModifyReadout (int mode, float v, float p)
{
    // For any mode not listed this returns an empty string. formatReadout treats that as "no
    // custom text" and moves on to its later checks.
    switch (mode)
    {
        case 0:
        case 10:
            return formatPercent (v);
        case 1:
        case 12:
        case 13:
            return "feedback " + juce::String (juce::roundToInt (v * 100.0f)) + "%";
        case 2:
        {
            const float r = qv::steppedPitchSpeed (v);
            // Converts the speed ratio to semitones as 12 * log2|r|. For example, r = 2 reads "fwd
            // +12 st" and r = -0.5 reads "back -12 st". Only positive counts get a "+".
            const int n = juce::roundToInt (12.0f * std::log2 (std::abs (r)));
            return juce::String (r < 0.0f ? "back " : "fwd ") + (n > 0 ? "+" : "") + juce::String (n) + " st";
        }
        case 3:
        case 5:
            // Reads 1 to 16 repeats.
            return count (v * 15.0f, 1, " repeats");
        case 4:
            // The scale is inverted: v = 0 reads 8 cycles and v = 1 reads 1.
            return count ((1.0f - v) * 7.0f, 1, " cycles");
        case 6:
            // Uses the clamped p, not the raw v.
            return "reach " + formatSeconds (exponential (0.15f, 46.666664f, p));
        case 7:
            return "hold " + formatSeconds (exponential (0.3f, 40.0f, p));
        case 8:
            // Reads 1 to 24 repeats.
            return count (v * 23.0f, 1, " repeats");
        case 9:
            // Reads 2 to 16 blocks.
            return count (v * 14.0f, 2, " blocks");
        case 11:
            // Reads 1 to 12 cycles.
            return count (v * 11.0f, 1, " cycles");
        default:
            return {};
    }
}

juce::String activityReadout (int mode, float v)
{
    switch (mode)
    {
        case 3:
            // Reads 1 to 4 loops.
            return count (v * 3.0f, 1, " loops");
        case 11:
            // Reads 2 to 8 steps.
            return count (v * 6.0f, 2, " steps");
        case 12:
        case 13:
            // Reads 1 to 8 taps.
            return count (v * 7.0f, 1, " taps");
        default:
            return formatPercent (v);
    }
}

juce::String loopModifyReadout (int loopMode, float v)
{
    if (loopMode == 1)
    {
        const float r = qv::MicroLooper::tapeSpeedForAmount (v);
        // Speeds below 1 in magnitude read "0.5". Larger speeds are truncated to whole numbers, so
        // r = -2 reads "reverse 2x".
        const auto speed = std::abs (r) < 1.0f ? juce::String ("0.5") : juce::String ((int) std::abs (r));
        return juce::String (r < 0.0f ? "reverse " : "forward ") + speed + "x";
    }
    if (loopMode == 2)
    {
        const float r = qv::MicroLooper::stretchSpeedForAmount (v);
        // Only an exact zero speed reads as frozen.
        if (r == 0.0f)
            return "frozen";
        return juce::String (r < 0.0f ? "back " : "fwd ") + juce::String (std::abs (r), 2) + "x";
    }
    // Any other loop mode shows its value as sensitivity.
    return "sensitivity " + juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

juce::String loopLengthReadout (int loopMode, bool classic, float v, float p)
{
    if (loopMode == 1 && classic)
        return juce::String (exponential (1.0f, 24.0f, p), 1) + " Hz chop";
    if (loopMode == 1)
        return formatPercent (qv::mapExponential (v, 0.03125f, 1.0f)) + " of loop";
    // Runs from 4 ms to 0.6 s.
    return formatSeconds (exponential (0.004f, 150.0f, p));
}

juce::String hertz (float hz, int decimals)
{
    // With zero decimals the value is rounded to whole hertz. Otherwise it keeps the given number
    // of decimals.
    return (decimals == 0 ? juce::String (juce::roundToInt (hz)) : juce::String (hz, decimals)) + " Hz";
}
} // namespace

juce::String Face::formatReadout (const juce::String& key) const
{
    // A radio pill's key carries its choice after a colon; it reads like its parameter.
    const auto id = key.upToFirstOccurrenceOf (":", false, false);
    auto* parameter = parameters.getParameter (id);
    // An unknown id gives an empty readout.
    if (parameter == nullptr)
        return {};

    // v can fall outside 0..1, as the signed depth parameters do. p is the clamped copy used by
    // the curves.
    const float v = rawValue (id.toRawUTF8());
    const float p = juce::jlimit (0.0f, 1.0f, v);
    const auto s = getModeState();
    // Modes 0, 2, 6 and 7 always read in free time, even with sync on.
    const bool synced = s.sync && s.wetMode != 0 && s.wetMode != 2 && s.wetMode != 6 && s.wetMode != 7;
    // In envelope mode the rate and shape knobs read as attack and decay.
    const bool envelope = juce::roundToInt (rawValue ("lfoMode")) == 1;

    if (id == "clock")
        return formatClockRate (engine.telemetry.clockRatio.load(), engine.getSampleRate());
    if (id == "wetTime")
        return wetTimeReadout (s.wetMode, synced, p, { processor.getHostBpm(), engine.getSampleRate(), engine.telemetry.clockRatio.load() });
    if (id == "wetModify")
    {
        // An empty result falls through to the checks below.
        if (auto text = wetModifyReadout (s.wetMode, v, p); text.isNotEmpty())
            return text;
    }
    if (id == "activity")
        return activityReadout (s.wetMode, v);
    if (id == "loopModify")
        return loopModifyReadout (s.loopMode, v);
    if (id == "loopLength")
        return loopLengthReadout (s.loopMode, s.classic, v, p);
    if (id == "filter")
        return v >= 0.999f ? juce::String ("open") : hertz (qv::mapExponential (v, 60.0f, 20000.0f), 0);
    if (id == "tone")
        return v >= 0.995f ? juce::String ("open") : hertz (qv::mapExponential (v, 1500.0f, 20000.0f), 0);
    if (id == "mRate")
        return rawValue ("mSync") > 0.5f ? entry (motionSyncTexts, v * 8.0f) : hertz (qv::mapExponential (v, 0.02f, 6.0f), 2);
    if (id == "mShape")
        return entry (motionShapeNames, v * 4.0f);
    if (id == "lfoRate")
    {
        if (envelope)
            return "attack " + formatSeconds (qv::mapExponential (v, 0.002f, 2.0f));
        return rawValue ("lfoSync") > 0.5f ? entry (lfoSyncTexts, v * 8.0f) : hertz (qv::mapExponential (v, 0.02f, 20.0f), 2);
    }
    if (id == "lfoShape")
        return envelope ? "decay " + formatSeconds (qv::mapExponential (v, 0.03f, 8.0f)) : juce::String (entry (lfoShapeNames, v * 6.0f));
    if (id.startsWith ("d_"))
        return std::abs (v) < 0.005f ? juce::String ("off") : (v > 0.0f ? "+" : "") + juce::String (juce::roundToInt (v * 100.0f)) + "%";
    if (id == "pitchDepth")
        return juce::String (juce::roundToInt (v * v * 70.0f)) + " cents";
    if (id == "pitchRate")
        return hertz (qv::mapExponential (v, 0.05f, 8.0f), 2);
    if (id == "mix")
        return "dry " + formatPercent (std::min (2.0f * (1.0f - v), 1.0f)) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 wet ")) + formatPercent (std::min (2.0f * v, 1.0f));
    if (id == "wetLevel")
        return parameter->getCurrentValueAsText() + " dB";
    // Any other id uses the parameter's own text.
    return parameter->getCurrentValueAsText();
}

} // namespace qv::ui
