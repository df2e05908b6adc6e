#include "../RealTime.h"
#include "BenchInput.h"
#include "engine/EngineTestSupport.h"
#include "plugin/QuorvaneProcessor.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

void setParameter (QuorvaneProcessor& processor, const char* id, float plainValue)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

// Prepares the processor, warms it up and times processBlock on the same
// block of noise.
void runPrepared (benchmark::State& state, QuorvaneProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = makeNoiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int warmUp = 0; warmUp < 200; ++warmUp)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealTimeRatio (state, sampleRate, blockSize);
}

// processBlock on 256-sample stereo blocks of noise at 48 kHz, for every wet
// mode and variation, with the space stage off or at "Endless"; the grain
// modes also busy, with the knobs that start the most voices at once
// (activity 1, the shortest free step).
void processBlockBench (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const int variation = (int) state.range (1);
    const bool space = state.range (2) != 0;
    const bool busy = state.range (3) != 0;

    QuorvaneProcessor processor;
    setParameter (processor, "wetMode", (float) mode);
    setParameter (processor, "variation", (float) variation);
    if (space)
    {
        setParameter (processor, "space", 0.5f);
        setParameter (processor, "spaceMode", 3.0f);
    }
    if (busy)
    {
        setParameter (processor, "activity", 1.0f);
        setParameter (processor, "sync", 0.0f);
        setParameter (processor, "wetTime", 0.0f);
    }
    runPrepared (state, processor);
    state.SetLabel (juce::String (qv::wetModeNames[(size_t) mode]).toStdString() + " " + char ('A' + variation) + (space ? " + Endless" : "") + (busy ? " busy" : ""));
}

// The fixed cost of the processor and the engine: a mode that hands its
// input straight back, in the Delay's place.
void processBlockPassThroughBench (benchmark::State& state)
{
    QuorvaneProcessor processor;
    setParameter (processor, "wetMode", 1.0f);
    qv::installMode (processor.engine, 1, qv::ScriptedMode::passThrough);
    runPrepared (state, processor);
    state.SetLabel ("pass-through");
}

void allModes (benchmark::internal::Benchmark* bench)
{
    for (int mode = 0; mode < qv::numWetModes; ++mode)
    {
        const int variations = (mode == 1 || mode == 2) ? 1 : 4;
        for (int variation = 0; variation < variations; ++variation)
            bench->Args ({ mode, variation, 0, 0 });
    }
    for (int variation = 0; variation < 4; ++variation)
        bench->Args ({ 0, variation, 1, 0 });
    for (int mode = 3; mode <= 11; ++mode)
        for (int variation = 0; variation < 4; ++variation)
            bench->Args ({ mode, variation, 0, 1 });
}
} // namespace

BENCHMARK (processBlockBench)->Apply (allModes)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPassThroughBench)->Unit (benchmark::kMicrosecond);
