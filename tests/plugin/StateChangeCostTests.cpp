#include "plugin/FactoryPresets.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"
#include "support/ThreadCpuTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

// A host may restore a state or pick a program while it plays. The blocks
// that follow must cost about what a plain block costs, or the audio thread
// overruns its period. Costs are CPU time of this thread, compared as ratios
// to plain blocks measured in the same run, interleaved with them, so a
// loaded machine slows both alike; medians over many repetitions leave out
// the blocks that a preemption or a cold cache happened to hit.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int repetitions = 24;
constexpr int blocksAfterChange = 4; // the worst of these counts, so a cost spread over a few blocks counts too
constexpr int settleBlocks = 180;    // 240 ms: crossfades, glides and smoothers at rest
constexpr int plainBlocks = 4;
// A switch of mode runs both modes through the crossfade, and the first block
// brings the incoming mode's memory back into the cache: three to four plain
// blocks on a quiet machine, up to five and a half with every core busy
// moving memory. Clearing a mode's rings in one block costs twelve or more.
constexpr double allowedRatio = 6.0;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// Plain values over the defaults.
using Sound = std::vector<std::pair<const char*, float>>;

juce::MemoryBlock stateOf (const Sound& sound)
{
    QuorvaneProcessor scratch;
    for (const auto& [id, value] : sound)
        qvtest::setPlain (scratch, id, value);
    juce::MemoryBlock blob;
    scratch.getStateInformation (blob);
    return blob;
}

int programNamed (const char* name)
{
    const auto& presets = qv::getFactoryPresets();
    const auto found = std::find_if (presets.begin(), presets.end(), [&] (const qv::FactoryPreset& p) { return std::strcmp (p.name, name) == 0; });
    if (found == presets.end())
        ADD_FAILURE() << "no program " << name;
    return (int) (found - presets.begin());
}

// Two ways to bring the processor to a sound; the test takes them in turn.
using Change = std::function<void (QuorvaneProcessor&)>;

Change restoring (const Sound& sound)
{
    auto blob = std::make_shared<juce::MemoryBlock> (stateOf (sound));
    return [blob] (QuorvaneProcessor& processor) {
        processor.setStateInformation (blob->getData(), (int) blob->getSize());
    };
}

Change pickingProgram (const char* name)
{
    const int index = programNamed (name);
    return [index] (QuorvaneProcessor& processor) {
        processor.setCurrentProgram (index);
    };
}

struct Costs
{
    double changeBlock[2] {}; // per sound, the median over the changes to it of the worst block after each
    double plainBlock = 0.0;  // the larger of the two sounds' medians
};

Costs measure (const Change& first, const Change& second)
{
    QuorvaneProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (9);
    auto timedBlock = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
        const double start = qvsupport::threadCpuSeconds();
        processor.processBlock (buffer, midi);
        return qvsupport::threadCpuSeconds() - start;
    };

    std::vector<double> changeBlocks[2], plain[2];
    const Change* changes[2] = { &first, &second };
    for (int r = -1; r < repetitions; ++r)
        for (int s = 0; s < 2; ++s)
        {
            (*changes[s]) (processor);
            double worst = 0.0;
            for (int b = 0; b < blocksAfterChange; ++b)
                worst = std::max (worst, timedBlock());
            for (int b = 0; b < settleBlocks; ++b)
                timedBlock();
            // The first round only brings both sounds in once, so every
            // measured change leaves a sound that has played.
            if (r < 0)
                continue;
            changeBlocks[s].push_back (worst);
            for (int b = 0; b < plainBlocks; ++b)
                plain[s].push_back (timedBlock());
        }
    return { { median (changeBlocks[0]), median (changeBlocks[1]) }, std::max (median (plain[0]), median (plain[1])) };
}

struct CostCase
{
    const char* first;
    Change toFirst;
    const char* second;
    Change toSecond;
};

void expectNearPlainBlocks (const CostCase& c)
{
    const auto costs = measure (c.toFirst, c.toSecond);
    const char* names[2] = { c.first, c.second };
    for (int s = 0; s < 2; ++s)
    {
        const double ratio = costs.changeBlock[s] / costs.plainBlock;
        std::cout << "  to " << names[s] << " from " << names[1 - s] << ": " << costs.changeBlock[s] * 1.0e6 << " us after the change, "
                  << costs.plainBlock * 1.0e6 << " us a plain block, ratio " << ratio << "\n";
        EXPECT_LE (ratio, allowedRatio) << "to " << names[s] << " from " << names[1 - s];
    }
}

const Sound reverb { { "wetMode", 0.0f }, { "variation", 1.0f }, { "wetTime", 0.6f }, { "mix", 0.4f } };
const Sound delay { { "wetMode", 1.0f }, { "wetTime", 0.5f }, { "wetModify", 0.5f }, { "mix", 0.4f } };
const Sound pattern { { "wetMode", 12.0f }, { "variation", 1.0f }, { "activity", 0.6f }, { "mix", 0.4f } };
const Sound haze { { "wetMode", 6.0f }, { "wetTime", 0.55f }, { "activity", 0.55f }, { "mix", 0.45f } };
const Sound hazeHeld { { "wetMode", 6.0f }, { "wetTime", 0.55f }, { "activity", 0.55f }, { "mix", 0.45f }, { "hold", 1.0f } };
const Sound delayDarkEchoing { { "wetMode", 1.0f }, { "wetTime", 0.3f }, { "wetModify", 0.8f }, { "shape", 0.1f }, { "filter", 0.4f }, { "space", 0.5f }, { "spaceMode", 2.0f }, { "mix", 0.7f } };
} // namespace

// Changes that bring in another wet mode, whose state starts from silence,
// one that turns hold on, and one that keeps the mode but moves other knobs.
TEST (StateChangeCost, BlocksAfterAStateRestoreOrProgramChangeCostAFewPlainBlocks)
{
    const CostCase cases[] = {
        { "Reverb state", restoring (reverb), "Delay state", restoring (delay) },
        { "Haze state", restoring (haze), "Pattern state", restoring (pattern) },
        { "Haze state", restoring (haze), "Haze state held", restoring (hazeHeld) },
        { "Delay state", restoring (delay), "Delay state with six knobs moved", restoring (delayDarkEchoing) },
        { "program Smeared Room", pickingProgram ("Smeared Room"), "program Dotted Echo", pickingProgram ("Dotted Echo") },
        { "program Haze Wash", pickingProgram ("Haze Wash"), "program Pattern Delay", pickingProgram ("Pattern Delay") },
    };
    for (const auto& c : cases)
        expectNearPlainBlocks (c);
}
