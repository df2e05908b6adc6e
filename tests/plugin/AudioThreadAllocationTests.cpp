/*
 * Checks that QuorvaneProcessor::processBlock never allocates heap memory, by counting allocations
 * in an alloccount::Scope around each call. The first test walks every wet mode and several block
 * sizes, including a single sample and an odd size. The second test sets each parameter to both
 * ends, a random value and its default, then switches programs and loads a saved state between
 * blocks; two counted blocks follow each change. Preparation and the timer callback run before any
 * scope opens.
 */
#include "plugin/QuorvaneProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

// processBlock must never touch the heap, whatever the mode, the block size
// or the modulation.
TEST (AudioThreadAllocation, ProcessBlockAllocatesNothing)
{
    QuorvaneProcessor processor;
    auto set = [&] (const char* id, float plainValue) {
        qvtest::setPlain (processor, id, plainValue);
    };
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    set ("lpOn", 1.0f);
    // The timer callback is run by hand after lpOn is switched on, so its work is done before
    // counting starts instead of waiting for a real timer.
    static_cast<juce::Timer&> (processor).timerCallback();
    set ("d_mix", 0.5f);
    set ("space", 0.6f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (int mode = 0; mode < qv::numWetModes; ++mode)
    {
        set ("wetMode", (float) mode);
        // lpRec alternates between 0 and 1 from one mode to the next.
        set ("lpRec", (float) (mode % 2));
        for (int blockSize : { 1, 37, 64, 256, 512 })
        {
            // avoidReallocating is true, so each size up to 512 reuses the buffer's original
            // storage.
            buffer.setSize (2, blockSize, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            // The scope covers only processBlock. Filling the buffer happens before it opens.
            alloccount::Scope scope;
            processor.processBlock (buffer, midi);
            ASSERT_EQ (scope.finish(), 0u) << "mode " << mode << ", block " << blockSize;
        }
    }
}

// A change of any parameter, to either end of its range or between, must not
// make the next blocks allocate; nor may a state load or a program change
// made between blocks.
TEST (AudioThreadAllocation, EveryParameterChangeAllocatesNothing)
{
    QuorvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    qvtest::setPlain (processor, "lpOn", 1.0f);
    static_cast<juce::Timer&> (processor).timerCallback();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (3);
    // Fills and processes numBlocks blocks of noise at half amplitude, summing the allocations
    // counted around each processBlock call.
    auto processBlocksCountingAllocations = [&] (int numBlocks) {
        size_t allocations = 0;
        for (int block = 0; block < numBlocks; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            alloccount::Scope scope;
            processor.processBlock (buffer, midi);
            allocations += scope.finish();
        }
        return allocations;
    };

    // The other state is made in a separate processor that is destroyed before any counting.
    // Loading it later therefore changes mode, space and freeze all at once.
    juce::MemoryBlock otherState;
    {
        QuorvaneProcessor other;
        qvtest::setPlain (other, "wetMode", 0.0f);
        qvtest::setPlain (other, "space", 0.8f);
        qvtest::setPlain (other, "freeze", 1.0f);
        other.getStateInformation (otherState);
    }

    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
        // The default comes last, so each parameter is left at its default before the next one is
        // tried.
        for (const float value : { 1.0f, 0.0f, random.nextFloat(), parameter->getDefaultValue() })
        {
            parameter->setValueNotifyingHost (value);
            ASSERT_EQ (processBlocksCountingAllocations (2), 0u) << id << " at " << value;
        }
    }

    // Every seventh program from 0 is tried, which keeps the run short.
    for (int program = 0; program < processor.getNumPrograms(); program += 7)
    {
        processor.setCurrentProgram (program);
        ASSERT_EQ (processBlocksCountingAllocations (2), 0u) << "program " << program;
        // The state load happens between blocks and outside any scope. Only the blocks after it
        // are counted.
        processor.setStateInformation (otherState.getData(), (int) otherState.getSize());
        ASSERT_EQ (processBlocksCountingAllocations (2), 0u) << "state after program " << program;
    }
}
