// Renders a fixed script through processBlock and writes each segment's
// output, so that two builds can be compared sample for sample after speed
// work: every wet mode and variation plain and busy, the space stage, other
// rates and block sizes, and a long run of random automation with state
// restores, program changes and sleeps, all on one thread and the same on
// every run.
//
//   quorvane_render DIR [segment filter]
//
// Writes DIR/<segment>.f32 (interleaved stereo float32) and prints one line a
// segment with a hash of its output; `cmp` two folders to compare builds.

#include "plugin/ParameterLayout.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using qvtest::setPlain;

// Noise under a slow swell, a tone, and a click every 0.55 s, so that the
// onset-driven modes have notes to follow; silent where the script says.
class Input
{
public:
    explicit Input (double sampleRate)
        : rate (sampleRate)
    {}

    void fill (juce::AudioBuffer<float>& buffer, bool sounding)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
        {
            float l = 0.0f, r = 0.0f;
            if (sounding)
            {
                const double t = (double) sample / rate;
                const float swell = 0.5f + 0.5f * (float) std::sin (0.7 * t);
                const float tone = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
                const int64_t clickPeriod = (int64_t) (0.55 * rate);
                const float click = sample % clickPeriod < 24 ? 0.7f * (1.0f - (float) (sample % clickPeriod) / 24.0f) : 0.0f;
                l = swell * 0.15f * (random.nextFloat() * 2.0f - 1.0f) + tone + click;
                r = swell * 0.15f * (random.nextFloat() * 2.0f - 1.0f) + 0.8f * tone + click;
            }
            buffer.setSample (0, i, l);
            buffer.setSample (1, i, r);
        }
    }

private:
    double rate;
    int64_t sample = 0;
    juce::Random random { 17 };
};

class Writer
{
public:
    explicit Writer (const juce::File& file)
        : stream (std::fopen (file.getFullPathName().toRawUTF8(), "wb"))
    {}
    ~Writer()
    {
        if (stream != nullptr)
            std::fclose (stream);
    }

    bool isOpen() const { return stream != nullptr; }

    void write (const juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float x = buffer.getSample (c, i);
                std::fwrite (&x, sizeof (x), 1, stream);
                uint32_t bits;
                std::memcpy (&bits, &x, sizeof (bits));
                hash = (hash ^ bits) * 1099511628211ull;
            }
    }

    uint64_t hash = 14695981039346656037ull;

private:
    std::FILE* stream;
};

struct Segment
{
    std::string name;
    double sampleRate = 48000.0;
    int blockSize = 256;
    double seconds = 4.0;
    std::function<void (QuorvaneProcessor&)> setUp;
    // Called before each block with its index; returns whether the input sounds.
    std::function<bool (QuorvaneProcessor&, int block)> beforeBlock;
};

bool soundsWithGaps (int block, int blockSize, double sampleRate)
{
    // Two seconds of sound, two of silence (long enough to sleep), and so on.
    return std::fmod ((double) block * blockSize / sampleRate, 4.0) < 2.0;
}

std::vector<Segment> makeSegments()
{
    std::vector<Segment> segments;
    const auto everyMode = [&] (const std::string& prefix, std::function<void (QuorvaneProcessor&)> extra, bool grainModesOnly) {
        for (int mode = 0; mode < qv::numWetModes; ++mode)
        {
            if (grainModesOnly && (mode < 3 || mode > 11))
                continue;
            const int variations = (mode == 1 || mode == 2) ? 1 : 4;
            for (int variation = 0; variation < variations; ++variation)
            {
                Segment s;
                s.name = prefix + "-" + std::to_string (mode) + char ('a' + variation);
                s.seconds = 6.0;
                s.setUp = [mode, variation, extra] (QuorvaneProcessor& p) {
                    setPlain (p, "wetMode", (float) mode);
                    setPlain (p, "variation", (float) variation);
                    if (extra)
                        extra (p);
                };
                s.beforeBlock = [] (QuorvaneProcessor&, int block) {
                    return soundsWithGaps (block, 256, 48000.0);
                };
                segments.push_back (s);
            }
        }
    };

    everyMode ("plain", nullptr, false);
    everyMode (
        "busy", [] (QuorvaneProcessor& p) {
        setPlain (p, "activity", 1.0f);
        setPlain (p, "sync", 0.0f);
        setPlain (p, "wetTime", 0.0f); }, true);
    everyMode (
        "moving", [] (QuorvaneProcessor& p) {
        // The clock off the unit rate, the vibrato, the tone, the filter and
        // the micro-looper's routing in use.
        setPlain (p, "clock", 0.62f);
        setPlain (p, "pitchDepth", 0.4f);
        setPlain (p, "tone", 0.5f);
        setPlain (p, "filter", 0.6f);
        setPlain (p, "resonance", 0.5f);
        setPlain (p, "mix", 0.6f); }, false);
    everyMode (
        "classic", [] (QuorvaneProcessor& p) {
        setPlain (p, "classic", 1.0f);
        setPlain (p, "smoothClock", 1.0f);
        setPlain (p, "clock", 0.4f); }, false);

    for (int spaceMode = 0; spaceMode < 4; ++spaceMode)
    {
        Segment s;
        s.name = "space-" + std::to_string (spaceMode);
        s.setUp = [spaceMode] (QuorvaneProcessor& p) {
            setPlain (p, "wetMode", 1.0f);
            setPlain (p, "space", 0.6f);
            setPlain (p, "spaceMode", (float) spaceMode);
        };
        s.beforeBlock = [] (QuorvaneProcessor& p, int block) {
            if (block % 40 == 0)
                setPlain (p, "space", 0.3f + 0.1f * (float) ((block / 40) % 6));
            return soundsWithGaps (block, 256, 48000.0);
        };
        segments.push_back (s);
    }

    // Random automation of every parameter, with state restores and program
    // changes between blocks, as a host's message thread would make them.
    const auto randomRun = [&] (const std::string& name, double sampleRate, int blockSize, double seconds) {
        Segment s;
        s.name = name;
        s.sampleRate = sampleRate;
        s.blockSize = blockSize;
        s.seconds = seconds;
        auto states = std::make_shared<std::vector<juce::MemoryBlock>>();
        auto random = std::make_shared<juce::Random> (23);
        s.setUp = [states] (QuorvaneProcessor&) {
            QuorvaneProcessor scratch;
            juce::Random values (11);
            for (int k = 0; k < 24; ++k)
            {
                for (auto* parameter : scratch.getParameters())
                    parameter->setValueNotifyingHost (values.nextFloat());
                setPlain (scratch, "wetMode", (float) (k % qv::numWetModes));
                juce::MemoryBlock blob;
                scratch.getStateInformation (blob);
                states->push_back (std::move (blob));
            }
        };
        s.beforeBlock = [states, random, blockSize, sampleRate] (QuorvaneProcessor& p, int block) {
            const auto parameters = p.getParameters();
            if (random->nextInt (4) == 0)
                parameters[random->nextInt (parameters.size())]->setValueNotifyingHost (random->nextFloat());
            if (random->nextInt (12) == 0)
            {
                if (random->nextBool())
                {
                    const auto& blob = (*states)[(size_t) random->nextInt ((int) states->size())];
                    p.setStateInformation (blob.getData(), (int) blob.getSize());
                }
                else
                    p.setCurrentProgram (random->nextInt (p.getNumPrograms()));
            }
            if (block % 50 == 0)
                static_cast<juce::Timer&> (p).timerCallback(); // the looper's memory
            return soundsWithGaps (block, blockSize, sampleRate);
        };
        segments.push_back (s);
    };
    randomRun ("random-48k-64", 48000.0, 64, 40.0);
    randomRun ("random-48k-37", 48000.0, 37, 20.0);
    randomRun ("random-48k-512", 48000.0, 512, 20.0);
    randomRun ("random-96k-128", 96000.0, 128, 20.0);
    randomRun ("random-44k-1", 44100.0, 1, 4.0);
    return segments;
}

uint64_t render (const Segment& segment, Writer& writer)
{
    auto processor = std::make_unique<QuorvaneProcessor>();
    if (segment.setUp)
        segment.setUp (*processor);
    processor->setRateAndBufferSizeDetails (segment.sampleRate, segment.blockSize);
    processor->prepareToPlay (segment.sampleRate, segment.blockSize);

    Input input (segment.sampleRate);
    juce::AudioBuffer<float> buffer (2, segment.blockSize);
    juce::MidiBuffer midi;
    const int blocks = (int) (segment.seconds * segment.sampleRate / segment.blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        const bool sounding = segment.beforeBlock ? segment.beforeBlock (*processor, b) : true;
        input.fill (buffer, sounding);
        processor->processBlock (buffer, midi);
        writer.write (buffer);
    }
    return writer.hash;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: quorvane_render DIR [segment filter]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();
    const juce::String filter = argc > 2 ? argv[2] : "";

    for (const auto& segment : makeSegments())
    {
        if (filter.isNotEmpty() && ! juce::String (segment.name).contains (filter))
            continue;
        Writer writer (folder.getChildFile (segment.name + ".f32"));
        if (! writer.isOpen())
        {
            std::fprintf (stderr, "cannot write into %s\n", folder.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%-22s %016llx\n", segment.name.c_str(), (unsigned long long) render (segment, writer));
        std::fflush (stdout);
    }
    return 0;
}
