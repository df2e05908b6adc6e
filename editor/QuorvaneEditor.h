#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QuorvaneProcessor;

namespace qv::ui
{
class Face;
}

// The plug-in's window: one face, laid out at 1200 x 860 and scaled uniformly
// to the window's width.
class QuorvaneEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvaneEditor (QuorvaneProcessor& processorToUse);
    ~QuorvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    qv::ui::Face& getFace() { return *face; }

private:
    QuorvaneProcessor& processor;
    std::unique_ptr<qv::ui::Face> face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneEditor)
};
