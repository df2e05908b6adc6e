#include "engine/EngineTestSupport.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
class ProcessorLfoTest : public ::testing::Test
{
protected:
    QuorvaneProcessor processor;
    EngineParams params;

    void SetUp() override
    {
        processor.setRateAndBufferSizeDetails (48000.0, 64);
        processor.prepareToPlay (48000.0, 64);
    }

    void set (const char* id, float plainValue) { qvtest::setPlain (processor, id, plainValue); }
};
} // namespace

TEST_F (ProcessorLfoTest, SyncedPhaseLocksToTheHostGrid)
{
    set ("lfoSync", 1.0f);
    set ("lfoRate", 0.5f); // index 4: a two-beat cycle
    params.isPlaying = true;

    set ("lfoShape", 4.0f / 6.0f); // square
    EXPECT_FLOAT_EQ (processor.advanceLfo (64, false, params, 3.0), -1.0f);
    set ("lfoShape", 1.0f / 6.0f); // triangle
    EXPECT_NEAR (processor.advanceLfo (64, false, params, 3.0), 1.0f, 1e-5f);
    set ("lfoShape", 0.0f); // sine at a quarter cycle
    EXPECT_NEAR (processor.advanceLfo (64, false, params, 2.5), 1.0f, 1e-5f);
}

TEST_F (ProcessorLfoTest, FreeRateAtTheTopRunsAtTwentyHertz)
{
    set ("lfoSync", 0.0f);
    set ("lfoRate", 1.0f);
    set ("lfoShape", 2.0f / 6.0f);                                       // rising ramp: 2p - 1
    const float first = processor.advanceLfo (1200, false, params, 0.0); // 25 ms = half a cycle
    EXPECT_NEAR (first, 0.0f, 1e-3f);
}

TEST_F (ProcessorLfoTest, RandomShapesReadZeroUntilTheFirstNewCycle)
{
    set ("lfoSync", 0.0f);
    set ("lfoRate", 0.0f);
    for (float shape : { 5.0f / 6.0f, 1.0f })
    {
        set ("lfoShape", shape);
        EXPECT_FLOAT_EQ (processor.advanceLfo (64, false, params, 0.0), 0.0f);
    }
}

TEST_F (ProcessorLfoTest, EnvelopeAttacksOverTwoMillisecondsThenDecays)
{
    set ("lfoMode", 1.0f);
    set ("lfoRate", 0.0f);
    set ("lfoShape", 0.0f);
    EXPECT_NEAR (processor.advanceLfo (64, true, params, 0.0), 64.0f / 48000.0f / 0.002f, 1e-4f);
    EXPECT_FLOAT_EQ (processor.advanceLfo (64, false, params, 0.0), 1.0f);
    EXPECT_LT (processor.advanceLfo (64, false, params, 0.0), 1.0f);
}

// Two plucks ringing for a second each, 400 ms apart, through processBlock:
// the LFO (a slow rising ramp) starts again once on each attack and never in
// between, where the ringing note's level still far exceeds its slow average.
TEST_F (ProcessorLfoTest, RetriggersOncePerNote)
{
    set ("lfoMode", 0.0f);
    set ("lfoSync", 0.0f);
    set ("lfoRate", 0.0f);
    set ("lfoShape", 2.0f / 6.0f); // rising ramp: 2p - 1
    set ("lfoRetrig", 1.0f);

    const int blockSize = 64, attacks[] { 4800, 24000 };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<int> restarts;
    float previous = -2.0f; // below any value
    for (int start = 0; start < 96000; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            double x = 0.0;
            for (int attack : attacks)
                if (start + i >= attack)
                {
                    const double t = (double) (start + i - attack) / 48000.0;
                    x += 0.4 * std::exp (-t) * std::cos (2.0 * 3.141592653589793 * 220.0 * t);
                }
            buffer.setSample (0, i, (float) x);
            buffer.setSample (1, i, (float) x);
        }
        processor.processBlock (buffer, midi);
        const float value = processor.getLfoValue();
        if (value < previous)
            restarts.push_back (start);
        previous = value;
    }

    ASSERT_EQ (restarts.size(), 2u);
    for (size_t k = 0; k < restarts.size(); ++k)
        EXPECT_NEAR (restarts[k], attacks[k], blockSize) << "note " << k;
}

TEST (ProcessorModulation, DepthsMoveTargetsWithinTheirRange)
{
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    auto set = [&] (const char* id, float plainValue) {
        qvtest::setPlain (processor, id, plainValue);
    };
    set ("lfoSync", 0.0f);
    set ("lfoRate", 0.0f);
    set ("lfoShape", 4.0f / 6.0f); // square: +1 in the first half cycle
    set ("mix", 0.5f);
    set ("d_mix", 0.5f);
    set ("filter", 1.0f);
    set ("d_filter", 1.0f);
    set ("clock", 0.3f);
    set ("d_clock", 0.0009f); // within the dead zone: untouched

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (processor.getModulatedValue (0), 0.75f, 1e-5f); // 0.5 + 0.5 * 0.5
    EXPECT_FLOAT_EQ (processor.getModulatedValue (8), 1.0f);     // clamped at the top
    EXPECT_NEAR (processor.getModulatedValue (1), 0.3f, 1e-6f);
    EXPECT_NEAR (processor.getModulatedValue (10), 0.0f, 1e-6f); // space, no depth
    EXPECT_FLOAT_EQ (processor.getLfoValue(), 1.0f);
}

// Each of the 23 targets moves by depth × amount in its normalised range and
// is clamped to it; the amount is half the LFO's value in LFO mode and the
// envelope's value in envelope mode; a depth of 0.001 or less leaves its
// target alone. Six targets come back in the engine's telemetry, as the
// engine received them.
TEST (ProcessorModulation, EveryTargetMovesByItsDepthWithinItsRange)
{
    const std::array<const char*, 23> targets { "mix", "clock", "loopLength", "loopModify", "wetTime", "wetModify", "activity", "shape", "filter", "resonance", "space", "lpLevel", "lpFade", "mRate", "mShape", "tone", "width", "levelBal", "directLoop", "loopFade", "pitchDepth", "pitchRate", "wetLevel" };
    // Targets 1 to 6 in the order of the telemetry's motion values.
    const int reported[6] = { 1, 4, 5, 2, 3, 6 };
    for (const bool envelope : { false, true })
        for (const float sign : { 1.0f, -1.0f })
        {
            SCOPED_TRACE (testing::Message() << (envelope ? "envelope" : "LFO") << " depth sign " << sign);
            QuorvaneProcessor processor;
            processor.setRateAndBufferSizeDetails (48000.0, 64);
            processor.prepareToPlay (48000.0, 64);
            auto set = [&] (const juce::String& id, float plainValue) {
                qvtest::setPlain (processor, id, plainValue);
            };
            set ("lfoMode", envelope ? 1.0f : 0.0f);
            set ("lfoSync", 0.0f);
            set ("lfoRate", 0.0f);                           // 0.02 Hz, or a 2 ms attack
            set ("lfoShape", envelope ? 0.5f : 4.0f / 6.0f); // square: +1 in the first half cycle

            std::array<float, 23> start {}, depth {};
            for (int k = 0; k < 23; ++k)
            {
                auto* target = processor.parameters.getParameter (targets[(size_t) k]);
                start[(size_t) k] = target->convertTo0to1 (target->convertFrom0to1 (0.1f + 0.035f * (float) k));
                target->setValueNotifyingHost (start[(size_t) k]);
                // Large depths reach the ends of the ranges; 0.002 still counts.
                depth[(size_t) k] = k == 7 ? 0.0009f : (k == 9 ? 0.002f : sign * (k % 3 == 0 ? 0.95f : 0.2f + 0.01f * (float) k));
                set (juce::String ("d_") + targets[(size_t) k], depth[(size_t) k]);
            }

            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            for (int channel = 0; channel < 2; ++channel) // a transient starts the envelope
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 64);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            const float lfo = processor.getLfoValue();
            EXPECT_NEAR (lfo, envelope ? 64.0f / 96.0f : 1.0f, 1e-5f);
            const float amount = envelope ? lfo : 0.5f * lfo;
            std::array<float, 23> moved {};
            for (int k = 0; k < 23; ++k)
            {
                moved[(size_t) k] = std::abs (depth[(size_t) k]) > 0.001f ? std::clamp (start[(size_t) k] + depth[(size_t) k] * amount, 0.0f, 1.0f) : start[(size_t) k];
                EXPECT_NEAR (processor.getModulatedValue (k), moved[(size_t) k], 1e-5f) << targets[(size_t) k];
            }
            for (int i = 0; i < 6; ++i)
            {
                const int k = reported[i];
                const auto& range = processor.parameters.getParameter (targets[(size_t) k])->getNormalisableRange();
                EXPECT_NEAR (processor.engine.telemetry.motionValue[i].load(), range.convertFrom0to1 (moved[(size_t) k]), 1e-5f) << targets[(size_t) k];
            }
        }
}

// Unmodulated, the editor shows each target where it stands, block after
// block.
TEST (ProcessorModulation, ShownValuesFollowTheTargetsFromBlockToBlock)
{
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    auto* mix = processor.parameters.getParameter ("mix"); // target 0
    for (const float value : { 0.2f, 0.7f, 0.7f, 0.2f })
    {
        mix->setValueNotifyingHost (value);
        buffer.clear();
        processor.processBlock (buffer, midi);
        EXPECT_NEAR (processor.getModulatedValue (0), mix->getValue(), 1e-6f) << value;
    }
}

// The moved values reach the engine in their parameters' own units, on
// their steps: a balance of 0.2 moved down by 0.6 × 0.5 of its range of 2
// is -0.4, which keeps 0.6 of the wet; a wet level of -6 dB moved down by
// 0.417 × 0.5 of its 30 dB is -12.255 dB, on its 0.1 dB steps -12.3 dB.
TEST (ProcessorModulation, MovedLevelsReachTheEngineInTheirOwnUnits)
{
    QuorvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    qv::installMode (processor.engine, 0, qv::ScriptedMode::passThrough);
    auto set = [&] (const juce::String& id, float plainValue) {
        qvtest::setPlain (processor, id, plainValue);
    };
    set ("classic", 1.0f); // picked samples: an exact wet path
    set ("mix", 1.0f);
    set ("dryKill", 1.0f);
    set ("lfoSync", 0.0f);
    set ("lfoRate", 0.0f);
    set ("lfoShape", 4.0f / 6.0f); // square: +1 for the first 25 s
    set ("levelBal", 0.2f);
    set ("d_levelBal", -0.6f);
    set ("wetLevel", -6.0f);
    set ("d_wetLevel", -0.417f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block) // the engine's level and mix glides settle
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.1f, 512);
        processor.processBlock (buffer, midi);
    }
    EXPECT_NEAR (buffer.getSample (0, 511), 0.1f * 0.6f * std::pow (10.0f, -12.3f / 20.0f), 1e-6f);
}
