#pragma once

#include "ModeParams.h"

#include <algorithm>

namespace qv
{

enum MicroLoopState
{
    microLoopListening = 0,
    microLoopLooping = 1,
    microLoopOverdub = 2
};

enum MicroLoopPlayMode
{
    microLoopEnv = 0,
    microLoopTape = 1,
    microLoopStretch = 2
};

// The short looper at the head of the wet path. This build keeps only its
// interface and state: it follows the switches but records and plays
// nothing, so the wet path hears silence from it.
class MicroLooper
{
public:
    void prepare (float newSampleRate)
    {
        sampleRate = newSampleRate;
        maxLength = (int) (2.6f * newSampleRate);
        reset();
    }

    void reset()
    {
        state = microLoopListening;
        wasOn = false;
        loopLength = 1;
        envPosition = tapePosition = stretchPosition = 0.0;
    }

    void setParams (const MicroLoopParams& p, float level)
    {
        params = p;
        inputLevel = level;
        wasOn = p.on;
        state = ! p.on ? microLoopListening : (p.overdub ? microLoopOverdub : microLoopLooping);
        loopLength = p.half ? maxLength / 2 : maxLength;
        if (p.lockedLength > 0)
            loopLength = std::min (maxLength, std::max (p.lockedLength, 2048));
    }

    void process (float /*recordL*/, float /*recordR*/, float /*inputL*/, float /*inputR*/, float& outL, float& outR)
    {
        outL = 0.0f;
        outR = 0.0f;
    }

    bool isListening() const { return state == microLoopListening; }

    static float tapeSpeedForAmount (float x)
    {
        static constexpr float tapeSpeeds[8] = { -4.0f, -2.0f, -1.0f, -0.5f, 0.5f, 1.0f, 2.0f, 4.0f };
        return tapeSpeeds[std::clamp ((int) (std::clamp (x, 0.0f, 1.0f) * 8.0f), 0, 7)];
    }

    static float stretchSpeedForAmount (float x)
    {
        const float s = 2.0f * (std::clamp (x, 0.0f, 1.0f) - 0.5f);
        return s < 0.04f && s > -0.04f ? 0.0f : s;
    }

    float sampleRate = 48000.0f;
    MicroLoopParams params;
    int maxLength = 124800;
    int loopLength = 1;
    int state = microLoopListening;
    bool wasOn = false;
    float inputLevel = 0.0f;
    double tapePosition = 0.0;
    double envPosition = 0.0;
    double stretchPosition = 0.0;
};

} // namespace qv
