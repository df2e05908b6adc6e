#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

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
