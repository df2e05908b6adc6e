#include "modes/GrainModeBase.h"

#include "dsp/Pan.h"
#include "dsp/Random.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void GrainModeBase::process (float, float, WetContext& context, float& outL, float& outR)
{
    scheduleGrains (context);
    outL = 0.0f;
    outR = 0.0f;
    ++sampleCount;
}

GrainVoice* GrainModeBase::spawnGrain (WetContext& context, double position, int length, float speed, float amplitude, float pan, float endSpeed)
{
    GrainVoice* voice = nullptr;
    for (auto& v : context.grains.voices)
    {
        if (! v.active)
        {
            voice = &v;
            break;
        }
    }

    if (voice == nullptr)
    {
        GrainVoice* steal = nullptr;
        for (auto& v : context.grains.voices)
            if (! v.releasing && (steal == nullptr || v.length - v.age < steal->length - steal->age))
                steal = &v;
        if (steal != nullptr)
            steal->releasing = true;
        return nullptr;
    }

    *voice = GrainVoice {};
    context.grains.activate (*voice);

    const int n = std::max (length, 32);
    const bool glide = endSpeed > 0.0f;
    float e = glide ? endSpeed : speed;
    float s = speed;
    double p = position;

    if (params.reverse)
    {
        p = std::min ((double) (context.history.playClock - 112), p + (double) (std::abs (e) + std::abs (s)) * 0.5 * (double) n);
        s = -s;
        e = -e;
    }

    voice->position = p;
    voice->speed = s;
    voice->length = n;
    voice->speedDelta = glide ? (e - s) / (float) n : 0.0f;

    const float r = std::max (params.readRateScale, 1.0f) * std::max (std::abs (e), std::abs (s));
    voice->level = r <= 1.02f ? 0 : (r <= 2.02f ? 1 : 2);

    voice->amplitude = amplitude;
    equalPowerPan (pan, voice->gainLeft, voice->gainRight);
    voice->windowSkew = params.shape;
    return voice;
}

float GrainModeBase::randomBipolar (WetContext& context)
{
    const float u = nextUnitRandom (context.randomState);
    return (2.0f * u - 1.0f) * (params.spread ? params.width : 0.55f * params.width);
}

double GrainModeBase::minReadDistance (double distance, int length, float speed)
{
    return std::max (distance, 112.0 + std::max (0.0, ((double) speed - 1.0) * (double) length));
}

} // namespace qv
