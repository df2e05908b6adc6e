#include "EngineBenchRunner.h"

namespace
{
using namespace enginebench;

// An attack every quarter second (at 120 BPM, every beat's half), for the
// modes that follow onsets.
constexpr int accentEvery = 12000;

EngineParams grainRecord (benchmark::State& state)
{
    EngineParams params;
    params.wetMode = (int) state.range (0);
    params.variation = (int) state.range (1);
    return params;
}

// Haze, Tunnel, Strum, Blocks, Interrupt and Arp at their default settings,
// space off.
void granularGlitchDefaults (benchmark::State& state)
{
    runAwake (state, grainRecord (state), accentEvery);
}

// The settings that start the most voices: full activity and modify, the
// shortest step (Haze: the longest grains, which overlap the most), spread.
void granularGlitchBusiest (benchmark::State& state)
{
    EngineParams params = grainRecord (state);
    params.activity = 1.0f;
    params.wetModify = 1.0f;
    params.wetTime = params.wetMode == 6 ? 1.0f : 0.0f;
    params.spread = true;
    params.width = 1.0f;
    runAwake (state, params, accentEvery);
}
} // namespace

BENCHMARK (granularGlitchDefaults)->ArgNames ({ "mode", "variation" })->ArgsProduct ({ { 6, 7, 8, 9, 10, 11 }, { 0, 1, 2, 3 } });
BENCHMARK (granularGlitchBusiest)->ArgNames ({ "mode", "variation" })->ArgsProduct ({ { 6, 7, 8, 9, 10, 11 }, { 0, 1, 2, 3 } });
