#include "EngineBenchRunner.h"

#include <string>

namespace
{
using namespace qvbench;

// Wet modes 3 to 11: Micro Loop, then Granules and Glitch.
constexpr int firstGrainMode = 3, lastGrainMode = 11;
const char* const grainModeNames[] = { "Mosaic", "Seq", "Glide", "Haze", "Tunnel", "Strum", "Blocks", "Interrupt", "Arp" };

// From Haze on the modes follow onsets: they get an attack every quarter second.
constexpr int firstOnsetMode = 6;
constexpr int accentEvery = 12000;

// The grain modes per variation, at the defaults (space off) or with the knobs
// that start the most voices at once: full activity and the shortest free step
// (Haze: the longest grains, which overlap the most); the onset modes also
// with full modify and spread.
void grainModeAwake (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const int variation = (int) state.range (1);
    const bool busy = state.range (2) != 0;
    const bool followsOnsets = mode >= firstOnsetMode;
    EngineParams params;
    params.wetMode = mode;
    params.variation = variation;
    if (busy)
    {
        params.activity = 1.0f;
        params.sync = false;
        params.wetTime = mode == 6 ? 1.0f : 0.0f;
        if (followsOnsets)
        {
            params.wetModify = 1.0f;
            params.spread = true;
            params.width = 1.0f;
        }
    }
    state.SetLabel (std::string (grainModeNames[mode - firstGrainMode]) + " " + char ('A' + variation) + (busy ? " busy" : ""));
    runAwake (state, params, [followsOnsets] (qv::SoundEngine&, NoiseBlock& block, uint32_t&) { block.accentEvery = followsOnsets ? accentEvery : 0; });
}

void grainModes (benchmark::internal::Benchmark* bench)
{
    for (int busy = 0; busy < 2; ++busy)
        for (int mode = firstGrainMode; mode <= lastGrainMode; ++mode)
            for (int variation = 0; variation < 4; ++variation)
                bench->Args ({ mode, variation, busy });
}
} // namespace

BENCHMARK (grainModeAwake)->Apply (grainModes);
