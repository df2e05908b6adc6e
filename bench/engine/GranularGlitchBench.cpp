#include "EngineBenchRunner.h"

#include <string>

namespace
{
using namespace qvbench;

const char* const granularGlitchNames[] = { "Haze", "Tunnel", "Strum", "Blocks", "Interrupt", "Arp" };

// An attack every quarter second, for the modes that follow onsets.
constexpr int accentEvery = 12000;

// The Granules and Glitch modes per variation, at the defaults (space off) or
// with the knobs that start the most voices: full activity and modify, the
// shortest step (Haze: the longest grains, which overlap the most), spread.
void granularGlitchAwake (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const int variation = (int) state.range (1);
    const bool busy = state.range (2) != 0;
    EngineParams params;
    params.wetMode = mode;
    params.variation = variation;
    if (busy)
    {
        params.activity = 1.0f;
        params.wetModify = 1.0f;
        params.sync = false;
        params.wetTime = mode == 6 ? 1.0f : 0.0f;
        params.spread = true;
        params.width = 1.0f;
    }
    state.SetLabel (std::string (granularGlitchNames[mode - 6]) + " " + char ('A' + variation) + (busy ? " busy" : ""));
    runAwake (state, params, [] (qv::SoundEngine&, NoiseBlock& block, uint32_t&) { block.accentEvery = accentEvery; });
}

void granularGlitchModes (benchmark::internal::Benchmark* bench)
{
    for (int busy = 0; busy < 2; ++busy)
        for (int mode = 6; mode <= 11; ++mode)
            for (int variation = 0; variation < 4; ++variation)
                bench->Args ({ mode, variation, busy });
}
} // namespace

BENCHMARK (granularGlitchAwake)->Apply (granularGlitchModes);
