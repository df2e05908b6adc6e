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
    static_cast<juce::Timer&> (processor).timerCallback();
    set ("d_mix", 0.5f);
    set ("space", 0.6f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (int mode = 0; mode < qv::numWetModes; ++mode)
    {
        set ("wetMode", (float) mode);
        set ("lpRec", (float) (mode % 2));
        for (int blockSize : { 1, 37, 64, 256, 512 })
        {
            buffer.setSize (2, blockSize, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            alloccount::Scope scope;
            processor.processBlock (buffer, midi);
            ASSERT_EQ (scope.finish(), 0u) << "mode " << mode << ", block " << blockSize;
        }
    }
}
