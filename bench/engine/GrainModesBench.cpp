#include "AwakeRunner.h"

#include <string>

namespace
{
using namespace enginebench;

const char* const microLoopNames[] = { "Mosaic", "Seq", "Glide" };

// The Micro Loop grain modes per variation, at the defaults or with the knobs
// that start the most voices at once: activity 1 and the shortest free step.
void grainModeAwake (benchmark::State& state)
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
        params.sync = false;
        params.wetTime = 0.0f;
    }
    state.SetLabel (std::string (microLoopNames[mode - 3]) + " " + char ('A' + variation) + (busy ? " busy" : ""));
    runAwake (state, params);
}

void microLoopModes (benchmark::internal::Benchmark* bench)
{
    for (int busy = 0; busy < 2; ++busy)
        for (int mode = 3; mode <= 5; ++mode)
            for (int variation = 0; variation < 4; ++variation)
                bench->Args ({ mode, variation, busy });
}
} // namespace

BENCHMARK (grainModeAwake)->Apply (microLoopModes);
