#pragma once

#include "EngineParams.h"

#include <cstdint>

namespace qv
{

// The motion section's slow modulator: one value 0..1 per process call,
// cycling through a blend of five shapes ("mBounce" on) or a single rising
// ramp that the engine restarts.
class MotionLfo
{
public:
    void prepare (float newSampleRate);

    float advance (const EngineParams& params, int numSamples);
    void restart() { rampPosition = 0.0f; }

    float output = 0.0f;
    float sampleRate = 48000.0f;
    float phase = 0.0f;
    float rampPosition = 1.0f;
    float randomPrevious = 0.5f;
    float randomNext = 0.5f;
    float randomStep = 0.5f;
    uint32_t randomState = 77;
};

} // namespace qv
