#include "EngineBenchRunner.h"
#include "engine/EngineTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
using namespace qvbench;

// The engine awake, per wet mode.
void engineAwake (benchmark::State& state)
{
    EngineParams params;
    params.wetMode = (int) state.range (0);
    runAwake (state, params);
}

// The engine's fixed cost: a mode that hands its input straight back, in
// the Delay's place, so that only the work around the mode is measured.
void engineAwakePassThrough (benchmark::State& state)
{
    EngineParams params;
    params.wetMode = 1;
    runAwake (state, params, [] (qv::SoundEngine& engine, NoiseBlock&, uint32_t&) { qv::installMode (engine, 1, qv::ScriptedMode::passThrough); });
}

// Reverb A with the space stage at "Endless": the two sixteen-line reverbs.
void engineAwakeWithEndlessSpace (benchmark::State& state)
{
    EngineParams params;
    params.space = 0.5f;
    params.spaceMode = 3;
    runAwake (state, params);
}

// After two seconds of silence the engine sleeps and should cost next to nothing.
void engineAsleep (benchmark::State& state)
{
    auto engine = std::make_unique<qv::SoundEngine>();
    engine->prepare (sampleRate, callSize);
    EngineParams params;
    NoiseBlock block;
    for (int i = 0; i < (int) (2.0 * sampleRate) / callSize; ++i)
    {
        std::fill (block.left.begin(), block.left.end(), 0.0f);
        std::fill (block.right.begin(), block.right.end(), 0.0f);
        engine->process (block.left.data(), block.right.data(), callSize, params);
    }

    for (auto _ : state)
    {
        std::fill (block.left.begin(), block.left.end(), 0.0f);
        std::fill (block.right.begin(), block.right.end(), 0.0f);
        engine->process (block.left.data(), block.right.data(), callSize, params);
        benchmark::DoNotOptimize (block.left.data());
    }
    reportRealTimeRatio (state, sampleRate, callSize);
}

// The single most expensive call while the wet mode keeps changing; a 64-sample
// period at 48 kHz is 1333 us.
void engineWorstCallAcrossModeChange (benchmark::State& state)
{
    auto engine = std::make_unique<qv::SoundEngine>();
    engine->prepare (sampleRate, callSize);
    EngineParams params;
    uint32_t seed = 1;
    NoiseBlock block;
    double worstMicroseconds = 0.0;
    int step = 0;

    for (auto _ : state)
    {
        params.wetMode = (step++ / 8) % 2 == 0 ? (int) state.range (0) : 0;
        block.fill (seed, 0.25f);
        const auto start = std::chrono::steady_clock::now();
        engine->process (block.left.data(), block.right.data(), callSize, params);
        const auto end = std::chrono::steady_clock::now();
        worstMicroseconds = std::max (worstMicroseconds, std::chrono::duration<double, std::micro> (end - start).count());
        benchmark::DoNotOptimize (block.left.data());
    }
    state.counters["worstCallUs"] = worstMicroseconds;
}
} // namespace

BENCHMARK (engineAwake)->DenseRange (0, 13);
BENCHMARK (engineAwakePassThrough);
BENCHMARK (engineAwakeWithEndlessSpace);
BENCHMARK (engineAsleep);
BENCHMARK (engineWorstCallAcrossModeChange)->DenseRange (1, 13)->Iterations (4000);
