#include "EngineBenchRunner.h"

namespace
{
using namespace enginebench;

// A micro-loop playing on top of the default Reverb A, captured after the
// ring has filled with noise.
void microLoopOnReverb (benchmark::State& state, int playMode, float modify, bool autoPan)
{
    EngineParams listening;
    listening.loopMode = playMode;
    listening.loopModify = modify;
    // Spread on "Loop only": the auto-pan without the wet mode's own spread.
    listening.spread = autoPan;
    listening.spreadSolo = 1;
    EngineParams looping = listening;
    looping.loopOn = true;
    runAwake (state, looping, &listening, 3.0);
}

// The costliest micro-loop path: two band-limited reads of 48 taps a sample.
void microLoopTapeAtFourWithAutoPan (benchmark::State& state)
{
    microLoopOnReverb (state, qv::microLoopTape, state.range (0) < 0 ? 0.0f : 1.0f, true);
}

void microLoopStretch (benchmark::State& state)
{
    microLoopOnReverb (state, qv::microLoopStretch, 0.8f, false);
}
} // namespace

BENCHMARK (microLoopTapeAtFourWithAutoPan)->Arg (-4)->Arg (4);
BENCHMARK (microLoopStretch);
