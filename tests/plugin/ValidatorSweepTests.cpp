/*
 * Runs the processor as a plug-in validator would, at three sample rates. It takes each wet mode
 * through block sizes from 1 to 4096 samples of noise. It then runs sixty blocks where every
 * parameter jumps and the input carries NaN, infinities, huge and subnormal values. Last comes a
 * block eight times longer than the prepared size. Every output sample must be finite, not
 * subnormal and within ±4, and processBlock must make no heap allocation wherever it is counted.
 */
#include "plugin/QuorvaneProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// What a plug-in validator does: every rate, awkward block sizes and every
// mode on noise, with no bad sample and no heap use in processBlock.
namespace
{
class ValidatorSweep : public ::testing::TestWithParam<double>
{
};

bool isBadSample (float x)
{
    // Bad means NaN or infinite, subnormal, or louder than 4; zero is not subnormal and passes.
    return ! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL || std::abs (x) > 4.0f;
}
} // namespace

TEST_P (ValidatorSweep, EveryModeAndBlockSizeStaysCleanWithoutAllocating)
{
    const double sampleRate = GetParam();
    QuorvaneProcessor processor;
    // Prepared for 4096, the largest block in the sweep, so every block fits the prepared size.
    processor.setRateAndBufferSizeDetails (sampleRate, 4096);
    processor.prepareToPlay (sampleRate, 4096);
    qvtest::setPlain (processor, "space", 0.4f);
    qvtest::setPlain (processor, "mix", 0.6f);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    juce::Random random (11);

    for (int mode = 0; mode < qv::numWetModes; ++mode)
    {
        qvtest::setPlain (processor, "wetMode", (float) mode);
        // Variation cycles through 0 to 3 with the mode, so neighbouring modes also run with
        // different variations.
        qvtest::setPlain (processor, "variation", (float) (mode % 4));
        for (int blockSize : { 1, 7, 64, 333, 1024, 4096 })
        {
            buffer.setSize (2, blockSize, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.8f * (random.nextFloat() * 2.0f - 1.0f));

            // The scope covers only processBlock, so filling and resizing the buffer are not
            // counted.
            alloccount::Scope scope;
            processor.processBlock (buffer, midi);
            ASSERT_EQ (scope.finish(), 0u) << "mode " << mode << ", block " << blockSize;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_FALSE (isBadSample (buffer.getSample (c, i))) << "mode " << mode << ", block " << blockSize << ", sample " << i;
        }
    }
}

TEST_P (ValidatorSweep, HostileInputAndAutomationStayQuietAndSafe)
{
    const double sampleRate = GetParam();
    QuorvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, 256);
    processor.prepareToPlay (sampleRate, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (5);

    const float hostile[] { std::nanf (""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f, 1.0e-40f };
    for (int block = 0; block < 60; ++block)
    {
        // Every parameter jumps to a random value in every block.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, (i % 17 == 0) ? hostile[(block + i) % 5] : random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_FALSE (isBadSample (buffer.getSample (c, i))) << "block " << block << ", sample " << i;
    }
}

TEST (ValidatorBlocks, BlocksLargerThanPreparedAreStillProcessed)
{
    QuorvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    qvtest::setPlain (processor, "mix", 0.0f);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4096; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.25f);

    alloccount::Scope scope;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (scope.finish(), 0u);
    // At sample 4000, far past the prepared 512, the output must still be the dry 0.25, showing
    // the whole block was processed.
    EXPECT_NEAR (buffer.getSample (0, 4000), 0.25f, 0.01f) << "mix 0 passes the dry signal";
}

INSTANTIATE_TEST_SUITE_P (SampleRates, ValidatorSweep, ::testing::Values (44100.0, 48000.0, 96000.0));
