#include "EngineBenchRunner.h"

namespace
{
using namespace qvbench;

// The phrase looper's costliest steady state: overdubbing a 4-second loop at
// double speed, on top of the default Reverb A.
void phraseLooperOverdubAtDoubleSpeed (benchmark::State& state)
{
    EngineParams params;
    params.lpOn = true;
    params.lpQuant = false;
    params.lpSpeed = 2;

    qvbench::runAwake (state, params, [&] (qv::SoundEngine& engine, NoiseBlock& block, uint32_t& seed) {
        engine.allocateLooperMemory();
        auto call = [&] (int rec) {
            EngineParams pressed = params;
            pressed.lpRecTrigger = rec;
            block.fill (seed, 0.25f);
            engine.process (block.left.data(), block.right.data(), callSize, pressed);
        };
        // Record, close and start the overdub: three presses of rec.
        for (int press = 0; press < 3; ++press)
        {
            call (1);
            for (int i = 1; i < (int) (4.0 * sampleRate) / callSize; ++i)
                call (0);
        }
    });
}
} // namespace

BENCHMARK (phraseLooperOverdubAtDoubleSpeed);
