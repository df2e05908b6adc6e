#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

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
