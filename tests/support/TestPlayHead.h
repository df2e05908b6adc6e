#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A play head whose position the test sets; an empty position means the
// host gives none.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;

    juce::Optional<PositionInfo> getPosition() const override { return position; }
};
