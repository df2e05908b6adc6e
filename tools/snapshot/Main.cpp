// Renders the editor as a host would show it into a PNG:
// quorvane_snapshot <output.png> [scale]
#include "editor/Face.h"
#include "editor/QuorvaneEditor.h"
#include "plugin/QuorvaneProcessor.h"
#include "tools/WritePng.h"

#include <cmath>
#include <iostream>

namespace
{
// A few seconds of plucked notes, so the display has a level history and grains to show.
void playPhrase (QuorvaneProcessor& processor, double sampleRate)
{
    constexpr int blockSize = 256;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int totalBlocks = (int) (4.0 * sampleRate / blockSize);
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18 };
    for (int b = 0; b < totalBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double t = (double) (b * blockSize + i) / sampleRate;
            const int note = (int) (t / 0.6);
            const double sinceOnset = t - 0.6 * note;
            const double pitch = notes[note % 6];
            const float s = (float) (0.5 * std::exp (-4.0 * sinceOnset) * std::sin (juce::MathConstants<double>::twoPi * pitch * t));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        processor.processBlock (buffer, midi);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: quorvane_snapshot <output.png> [scale]\n";
        return 2;
    }
    const float scale = argc == 3 ? (float) std::atof (argv[2]) : 1.0f;
    if (! (scale > 0.0f && scale <= 4.0f))
    {
        std::cerr << "scale must lie in (0, 4]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    constexpr double sampleRate = 48000.0;
    QuorvaneProcessor processor;
    processor.prepareToPlay (sampleRate, 256);
    processor.parameters.getParameter ("wetMode")->setValueNotifyingHost (processor.parameters.getParameter ("wetMode")->convertTo0to1 (6.0f));
    playPhrase (processor, sampleRate);

    juce::Image image;
    {
        QuorvaneEditor editor (processor);
        editor.setSize (1200, 860);
        // The pointer on the clock knob, so the information panel explains it.
        editor.getFace().restPointerForHelpAt ({ 600, 578 });
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    }

    return qvtools::writePngInPlace (image, target) ? 0 : 1;
}
