#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The processor benchmarks' input: one block of stereo white noise at -12 dBFS, the same every run.
inline juce::AudioBuffer<float> makeNoiseBlock (int numSamples)
{
    juce::AudioBuffer<float> input (2, numSamples);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
    return input;
}
