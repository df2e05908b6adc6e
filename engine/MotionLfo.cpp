#include "MotionLfo.h"

#include "dsp/Random.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float motionBeats[9] = { 64.0f, 32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f };
constexpr float pi = 3.14159265358979f;

// Non-finite knob values count as 0: NaN would otherwise stick in the phase or
// pick a shape outside the table.
float unitOrZero (float value)
{
    return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
}
} // namespace

void MotionLfo::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    phase = 0.0f;
    rampPosition = 1.0f;
    randomPrevious = 0.5f;
    randomNext = 0.5f;
    randomState = 77;
}

float MotionLfo::advance (const EngineParams& params, int numSamples)
{
    float rate;
    if (params.mSync)
    {
        const int i = std::clamp ((int) std::lround (unitOrZero (params.mRate) * 8.0f), 0, 8);
        rate = (float) (params.bpm / 60.0) / motionBeats[i];
    }
    else
    {
        rate = 0.02f * std::pow (300.0f, unitOrZero (params.mRate));
    }
    // A host tempo of NaN, infinity or below zero must not run the phase away.
    float inc = (float) numSamples * rate / sampleRate;
    if (! std::isfinite (inc) || inc < 0.0f)
        inc = 0.0f;

    float value;
    if (! params.mBounce)
    {
        rampPosition = std::min (rampPosition + inc, 1.0f);
        value = 0.5f - 0.5f * std::cos (pi * rampPosition);
    }
    else
    {
        phase += inc;
        if (phase >= 1.0f)
        {
            // One new pair of random values per wrap, however far the step went.
            phase -= std::floor (phase);
            randomPrevious = randomNext;
            randomNext = nextUnitRandom (randomState);
            randomStep = nextUnitRandom (randomState);
        }

        const float c = phase;
        const float shapes[5] = {
            1.0f - std::abs (2.0f * c - 1.0f),
            c < 0.5f ? 1.0f : 0.0f,
            0.5f - 0.5f * std::cos (2.0f * pi * c),
            randomStep,
            randomPrevious + (randomNext - randomPrevious) * (0.5f - 0.5f * std::cos (pi * c)),
        };
        const float f = unitOrZero (params.mShape) * 4.0f;
        const int g = std::min ((int) f, 3);
        value = shapes[g] + (shapes[g + 1] - shapes[g]) * (f - (float) g);
    }

    output = value;
    return value;
}

} // namespace qv
