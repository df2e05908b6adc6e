/*
 * Tests Face::formatReadout, the text the info panel shows for a hovered key, against the
 * parameter values and clock state it reads. The fixture resets every parameter to its default
 * before applying a case's settings, so one case cannot leak into the next. A table covers the
 * fixed rules. A second test runs a block under a test play head to set the tempo and then stores
 * a clock ratio in telemetry. A third checks the clock readout, and a last test calls
 * formatSeconds and formatPercent directly.
 */
#include "editor/Face.h"
#include "editor/Readouts.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using qvtest::setPlain;

// A parameter id with the plain value passed to setPlain, so modes are given as indices such as
// 12.0 and levels in their own units, such as -6 for dB.
struct Setting
{
    const char* id;
    float value;
};

struct ReadoutCase
{
    std::vector<Setting> settings; // on top of every parameter's default
    const char* key;
    const char* readout;
};

class Readouts : public ::testing::Test
{
protected:
    // Returns every parameter to its default, not just those a case names, so the readout depends
    // on the case's settings alone.
    void resetToDefaults()
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    // The order matters: the reset comes before the settings, and formatting comes last, so the
    // readout sees exactly the case's values.
    juce::String readoutAfter (const ReadoutCase& c)
    {
        resetToDefaults();
        for (auto& s : c.settings)
            setPlain (processor, s.id, s.value);
        return face.formatReadout (c.key);
    }

    QuorvaneProcessor processor;
    qv::ui::Face face { processor };
};

TEST_F (Readouts, EachRuleStatesTheValueTheEngineUses)
{
    // Each case sets only the parameters its rule reads. The mix rows show the shape of that rule:
    // dry stays 100% until the middle and wet stays 100% above it, so mix 0.3 reads wet 60%.
    const ReadoutCase cases[] = {
        // Keys without a parameter, and radio pills reading their parameter's value.
        { {}, "mode:4", "" },
        { {}, "screen", "" },
        { {}, "preset", "" },
        { {}, "logo", "" },
        { { { "spaceMode", 0.0f } }, "spaceMode:2", "Short" },
        // The wet time: synced note values except in the four free-time modes.
        { { { "wetMode", 1.0f }, { "sync", 1.0f }, { "wetTime", 0.5f } }, "wetTime", "1/8D" },
        { { { "wetMode", 1.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "2 bars" },
        { { { "wetMode", 1.0f }, { "sync", 1.0f }, { "wetTime", 0.0f } }, "wetTime", "1/32" },
        { { { "wetMode", 1.0f }, { "sync", 0.0f }, { "wetTime", 0.0f } }, "wetTime", "12 ms" },
        { { { "wetMode", 1.0f }, { "sync", 0.0f }, { "wetTime", 1.0f } }, "wetTime", "2.00 s" },
        { { { "wetMode", 0.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "decay 14.0 s" },
        { { { "wetMode", 0.0f }, { "sync", 1.0f }, { "wetTime", 0.0f } }, "wetTime", "decay 0.3 s" },
        { { { "wetMode", 2.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "1.80 s" },
        { { { "wetMode", 6.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "450 ms" },
        { { { "wetMode", 7.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "250 ms" },
        { { { "wetMode", 9.0f }, { "sync", 0.0f }, { "wetTime", 1.0f } }, "wetTime", "1.50 s" },
        { { { "wetMode", 9.0f }, { "sync", 0.0f }, { "wetTime", 0.0f } }, "wetTime", "30 ms" },
        // MODIFY by mode; Slip in semitone steps from its own speed map.
        { { { "wetMode", 2.0f }, { "wetModify", 0.75f } }, "wetModify", "fwd 0 st" },
        { { { "wetMode", 2.0f }, { "wetModify", 1.0f } }, "wetModify", "fwd +12 st" },
        { { { "wetMode", 2.0f }, { "wetModify", 0.5f } }, "wetModify", "fwd -12 st" },
        { { { "wetMode", 2.0f }, { "wetModify", 0.0f } }, "wetModify", "back +12 st" },
        { { { "wetMode", 2.0f }, { "wetModify", 0.9f } }, "wetModify", "fwd +7 st" },
        { { { "wetMode", 0.0f }, { "wetModify", 0.35f } }, "wetModify", "35%" },
        { { { "wetMode", 12.0f }, { "wetModify", 0.6f } }, "wetModify", "feedback 60%" },
        { { { "wetMode", 3.0f }, { "wetModify", 1.0f } }, "wetModify", "16 repeats" },
        { { { "wetMode", 4.0f }, { "wetModify", 1.0f } }, "wetModify", "1 cycles" },
        { { { "wetMode", 6.0f }, { "wetModify", 0.0f } }, "wetModify", "reach 150 ms" },
        { { { "wetMode", 7.0f }, { "wetModify", 1.0f } }, "wetModify", "hold 12.00 s" },
        { { { "wetMode", 8.0f }, { "wetModify", 1.0f } }, "wetModify", "24 repeats" },
        { { { "wetMode", 9.0f }, { "wetModify", 0.0f } }, "wetModify", "2 blocks" },
        { { { "wetMode", 11.0f }, { "wetModify", 1.0f } }, "wetModify", "12 cycles" },
        { { { "wetMode", 3.0f }, { "activity", 1.0f } }, "activity", "4 loops" },
        { { { "wetMode", 11.0f }, { "activity", 0.0f } }, "activity", "2 steps" },
        { { { "wetMode", 13.0f }, { "activity", 1.0f } }, "activity", "8 taps" },
        { { { "wetMode", 6.0f }, { "activity", 0.25f } }, "activity", "25%" },
        // The micro-looper's knobs by play mode, from its own speed maps.
        { { { "loopMode", 1.0f }, { "loopModify", 0.0f } }, "loopModify", "reverse 4x" },
        { { { "loopMode", 1.0f }, { "loopModify", 0.55f } }, "loopModify", "forward 0.5x" },
        { { { "loopMode", 1.0f }, { "loopModify", 1.0f } }, "loopModify", "forward 4x" },
        { { { "loopMode", 2.0f }, { "loopModify", 0.5f } }, "loopModify", "frozen" },
        { { { "loopMode", 2.0f }, { "loopModify", 0.75f } }, "loopModify", "fwd 0.50x" },
        { { { "loopMode", 2.0f }, { "loopModify", 0.0f } }, "loopModify", "back 1.00x" },
        { { { "loopMode", 0.0f }, { "loopModify", 0.4f } }, "loopModify", "sensitivity 40%" },
        { { { "loopMode", 1.0f }, { "classic", 0.0f }, { "loopLength", 0.0f } }, "loopLength", "3% of loop" },
        { { { "loopMode", 1.0f }, { "classic", 0.0f }, { "loopLength", 1.0f } }, "loopLength", "100% of loop" },
        { { { "loopMode", 1.0f }, { "classic", 1.0f }, { "loopLength", 1.0f } }, "loopLength", "24.0 Hz chop" },
        { { { "loopMode", 1.0f }, { "classic", 1.0f }, { "loopLength", 0.0f } }, "loopLength", "1.0 Hz chop" },
        { { { "loopMode", 0.0f }, { "loopLength", 1.0f } }, "loopLength", "600 ms" },
        { { { "loopMode", 2.0f }, { "loopLength", 0.0f } }, "loopLength", "4 ms" },
        // Filters, motion and LFO.
        { { { "filter", 0.999f } }, "filter", "open" },
        { { { "filter", 0.0f } }, "filter", "60 Hz" },
        { { { "tone", 0.995f } }, "tone", "open" },
        { { { "tone", 0.0f } }, "tone", "1500 Hz" },
        { { { "mSync", 1.0f }, { "mRate", 0.0f } }, "mRate", "16 bars" },
        { { { "mSync", 1.0f }, { "mRate", 1.0f } }, "mRate", "1/16" },
        { { { "mSync", 0.0f }, { "mRate", 1.0f } }, "mRate", "6.00 Hz" },
        { { { "mShape", 0.5f } }, "mShape", "sine" },
        { { { "lfoMode", 1.0f }, { "lfoRate", 0.0f } }, "lfoRate", "attack 2 ms" },
        { { { "lfoMode", 0.0f }, { "lfoSync", 1.0f }, { "lfoRate", 0.0f } }, "lfoRate", "8 bars" },
        { { { "lfoMode", 0.0f }, { "lfoSync", 0.0f }, { "lfoRate", 1.0f } }, "lfoRate", "20.00 Hz" },
        { { { "lfoMode", 1.0f }, { "lfoShape", 1.0f } }, "lfoShape", "decay 8.00 s" },
        { { { "lfoMode", 0.0f }, { "lfoShape", 1.0f } }, "lfoShape", "smooth random" },
        { { { "d_mix", 0.004f } }, "d_mix", "off" },
        { { { "d_mix", -0.25f } }, "d_mix", "-25%" },
        { { { "d_mix", 0.25f } }, "d_mix", "+25%" },
        { { { "pitchDepth", 1.0f } }, "pitchDepth", "70 cents" },
        { { { "pitchRate", 0.0f } }, "pitchRate", "0.05 Hz" },
        { { { "mix", 0.5f } }, "mix", "dry 100% \xc2\xb7 wet 100%" },
        { { { "mix", 0.0f } }, "mix", "dry 100% \xc2\xb7 wet 0%" },
        { { { "mix", 1.0f } }, "mix", "dry 0% \xc2\xb7 wet 100%" },
        { { { "mix", 0.3f } }, "mix", "dry 100% \xc2\xb7 wet 60%" },
        { { { "wetLevel", -6.0f } }, "wetLevel", "-6.0 dB" },
    };

    // Streams the key on failure to name the row; the expected text is read as UTF-8 because some
    // readouts hold a non-ASCII separator.
    for (auto& c : cases)
        EXPECT_EQ (readoutAfter (c), juce::String (juce::CharPointer_UTF8 (c.readout))) << c.key;
}

// Pattern and Warp play the delay's 12 ms to 2 s up to their longest step,
// 607 ms; a synced note longer than its mode plays reads as the time that
// sounds, measured on the clock, and a shorter one keeps its note value.
TEST_F (Readouts, TheWetTimeIsTheTimeThatSounds)
{
    // Adds the host tempo and the clock ratio that the tempo-dependent wet-time rule reads.
    struct TempoCase
    {
        ReadoutCase readout;
        double bpm;
        float clockRatio;
    };
    // Builds settings for wetMode 12 with the given sync switch and wetTime, the mode most rows
    // here use.
    const auto pattern = [] (float sync, float time) {
        return std::vector<Setting> { { "wetMode", 12.0f }, { "sync", sync }, { "wetTime", time } };
    };
    // At 120 bpm a quarter note lasts 500 ms, under the 607 ms limit, so it reads 1/4. At 90 bpm
    // it lasts about 667 ms and reads 607 ms, but at clock ratio 0.5 it reads 1/4 again. Likewise,
    // two bars at 80 bpm last 6 s, which mode 1 reads as 5.38 s.
    const TempoCase cases[] = {
        { { pattern (0.0f, 0.0f), "wetTime", "12 ms" }, 120.0, 1.0f },
        { { pattern (0.0f, 0.5f), "wetTime", "155 ms" }, 120.0, 1.0f },
        { { pattern (0.0f, 1.0f), "wetTime", "607 ms" }, 120.0, 1.0f },
        { { { { "wetMode", 13.0f }, { "sync", 0.0f }, { "wetTime", 1.0f } }, "wetTime", "607 ms" }, 120.0, 1.0f },
        { { pattern (1.0f, 8.0f / 14.0f), "wetTime", "1/4" }, 120.0, 1.0f },
        { { pattern (1.0f, 8.0f / 14.0f), "wetTime", "607 ms" }, 90.0, 1.0f },
        { { pattern (1.0f, 8.0f / 14.0f), "wetTime", "1/4" }, 90.0, 0.5f },
        { { { { "wetMode", 1.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "2 bars" }, 120.0, 1.0f },
        { { { { "wetMode", 1.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "5.38 s" }, 80.0, 1.0f },
        { { { { "wetMode", 1.0f }, { "sync", 1.0f }, { "wetTime", 1.0f } }, "wetTime", "2 bars" }, 80.0, 0.5f },
    };

    // Prepares the processor so that processBlock can run with 64-sample buffers at 48 kHz.
    processor.prepareToPlay (48000.0, 64);
    TestPlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (c.bpm);
        playHead.position = position;
        buffer.clear();
        // Runs one silent block so the tempo just set on the play head reaches the processor
        // before the readout is formatted.
        processor.processBlock (buffer, midi);
        // Stored after the block, so the case's ratio is the value in place when the readout is
        // formatted.
        processor.engine.telemetry.clockRatio.store (c.clockRatio);
        EXPECT_EQ (readoutAfter (c.readout), juce::String (c.readout.readout)) << c.bpm << " bpm, clock " << c.clockRatio;
    }
    // Detaches the play head so the processor keeps no pointer to this local object once the test
    // ends.
    processor.setPlayHead (nullptr);
}

TEST_F (Readouts, TheClockReadsTheLiveRateInSinglePrecision)
{
    auto& telemetry = processor.engine.telemetry;
    processor.prepareToPlay (44100.0, 256);
    // 44100 Hz times 1/6 gives about 7350 Hz, which sits on the halfway point of one decimal, so
    // the expected 7.3 kHz depends on the single-precision arithmetic the test name refers to.
    telemetry.clockRatio.store (1.0f / 6.0f);
    EXPECT_EQ (face.formatReadout ("clock"), "7.3 kHz");
    telemetry.clockRatio.store (1.0f);
    EXPECT_EQ (face.formatReadout ("clock"), "44.1 kHz");
    processor.prepareToPlay (48000.0, 256);
    telemetry.clockRatio.store (1.0f / 16.0f);
    // 48000 Hz times 1/16 is 3000 Hz, shown with one decimal as 3.0 kHz.
    EXPECT_EQ (face.formatReadout ("clock"), "3.0 kHz");
}

TEST (ReadoutFormats, SecondsAndPercentages)
{
    using qv::ui::formatPercent;
    using qv::ui::formatSeconds;
    // Times under one second read in whole milliseconds; from one second upward they read in
    // seconds with two decimals.
    EXPECT_EQ (formatSeconds (0.012f), "12 ms");
    EXPECT_EQ (formatSeconds (0.999f), "999 ms");
    EXPECT_EQ (formatSeconds (1.0f), "1.00 s");
    EXPECT_EQ (formatSeconds (14.0f), "14.00 s");
    // Percentages are whole numbers with no clamping, so both negative values and values above
    // 100% pass through.
    EXPECT_EQ (formatPercent (0.0f), "0%");
    EXPECT_EQ (formatPercent (0.35f), "35%");
    EXPECT_EQ (formatPercent (1.0f), "100%");
    EXPECT_EQ (formatPercent (-0.4f), "-40%");
    EXPECT_EQ (formatPercent (1.5f), "150%");
}

} // namespace
