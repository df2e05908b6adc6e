#include "EngineBenchRunner.h"

namespace
{
using namespace qvbench;

// A micro-loop playing on top of the default Reverb A, captured after three
// seconds of noise and measured once its tape speed has settled.
void microLoopOnReverb (benchmark::State& state, int playMode, float modify, bool autoPan)
{
    EngineParams params;
    params.loopMode = playMode;
    params.loopModify = modify;
    // Spread on "Loop only": the auto-pan without the wet mode's own spread.
    params.spread = autoPan;
    params.spreadSolo = 1;
    params.loopOn = true;

    runAwake (state, params, [&] (qv::SoundEngine& engine, NoiseBlock& block, uint32_t& seed) {
        EngineParams listening = params;
        listening.loopOn = false;
        for (int call = 0; call < (int) (4.0 * sampleRate) / callSize; ++call)
        {
            block.fill (seed, 0.25f);
            engine.process (block.left.data(), block.right.data(), callSize, call < (int) (3.0 * sampleRate) / callSize ? listening : params);
        }
    });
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
