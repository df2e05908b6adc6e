#include "../RealTime.h"
#include "BenchInput.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ThreadCpuTime.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numInstances = 8;

// The thread's CPU clock is a system call, here about 1.7 us, which a
// reading around every block would add to it; the steady clock is read in
// user space.
using qvsupport::threadCpuSeconds;

// Eight processors alive at once, as in a session, each processing one block
// in turn so that the machine's drift falls on all of them alike. The CPU
// time of each round is shared out by the instances' shares of its wall
// time. Reports every instance's real-time ratio, the slowest, and how far
// apart they are.
void eightInstancesBench (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const int variation = (int) state.range (1);

    std::array<std::unique_ptr<QuorvaneProcessor>, numInstances> processors;
    for (auto& processor : processors)
    {
        processor = std::make_unique<QuorvaneProcessor>();
        for (const auto& [id, value] : { std::pair { "wetMode", (float) mode }, std::pair { "variation", (float) variation } })
        {
            auto* parameter = processor->parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    const auto input = makeNoiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Past the reverb's first 65536 samples, which still mask reads older than its clear.
    for (int warmUp = 0; warmUp < 300; ++warmUp)
        for (auto& processor : processors)
        {
            buffer.makeCopyOf (input, true);
            processor->processBlock (buffer, midi);
        }

    using Clock = std::chrono::steady_clock;
    std::array<double, numInstances> cpuSeconds {};
    std::array<double, numInstances> wallSeconds {};
    for (auto _ : state)
    {
        const double roundStart = threadCpuSeconds();
        double wallTotal = 0.0;
        for (size_t k = 0; k < processors.size(); ++k)
        {
            buffer.makeCopyOf (input, true);
            const auto start = Clock::now();
            processors[k]->processBlock (buffer, midi);
            wallSeconds[k] = std::chrono::duration<double> (Clock::now() - start).count();
            wallTotal += wallSeconds[k];
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        const double roundCpu = threadCpuSeconds() - roundStart;
        for (size_t k = 0; k < processors.size(); ++k)
            cpuSeconds[k] += roundCpu * wallSeconds[k] / std::max (wallTotal, 1.0e-12);
        state.SetIterationTime (roundCpu);
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    double slowest = 1.0e30, fastest = 0.0;
    for (size_t k = 0; k < cpuSeconds.size(); ++k)
    {
        const double ratio = audioSeconds / std::max (cpuSeconds[k], 1.0e-12);
        state.counters["x" + std::to_string (k)] = ratio;
        slowest = std::min (slowest, ratio);
        fastest = std::max (fastest, ratio);
    }
    state.counters["slowest"] = slowest;
    state.counters["spreadPct"] = 100.0 * (fastest / slowest - 1.0);
    state.SetLabel (juce::String (qv::wetModeNames[(size_t) mode]).toStdString() + " " + char ('A' + variation) + ", 8 instances");
}

// Every wet mode in its first variation, and every variation of "Reverb".
void allModes (benchmark::internal::Benchmark* bench)
{
    for (int mode = 0; mode < qv::numWetModes; ++mode)
        bench->Args ({ mode, 0 });
    for (int variation = 1; variation < 4; ++variation)
        bench->Args ({ 0, variation });
}
} // namespace

BENCHMARK (eightInstancesBench)->Apply (allModes)->UseManualTime()->Unit (benchmark::kMicrosecond);
