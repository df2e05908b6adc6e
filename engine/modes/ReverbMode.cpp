#include "modes/ReverbMode.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float reverbPredelayMs[4] = { 0.0f, 10.0f, 28.0f, 14.0f };
}

void ReverbMode::prepare (float sampleRate)
{
    reverb.prepare (sampleRate);
}

void ReverbMode::reset()
{
    reverb.clear();
}

void ReverbMode::setParams (const ModeParams& newParams, WetContext&)
{
    params = newParams;

    const int v = std::clamp (newParams.variation, 0, 3);
    const float t = newParams.time;
    const bool shimmerVariation = v == 3;

    FdnReverbParams r;
    r.variation = v;
    r.size = t;
    r.decaySeconds = 0.4f * std::pow (40.0f, std::clamp (t, 0.0f, 1.0f)) * (v == 2 ? 1.6f : 1.0f);
    r.smear = newParams.modify;
    r.tone = 0.85f - 0.81f * newParams.shape;
    r.lowDecayRatio = v == 0 ? 0.9f : 0.72f;
    r.modulation = shimmerVariation ? 0.45f : newParams.activity;
    r.predelayMs = (t + 0.6f) * reverbPredelayMs[v];
    r.width = newParams.spread ? std::min (newParams.width + 0.4f, 1.0f) : 0.92f;
    // In Shimmer the activity knob sets the octave-up amount instead of the modulation.
    r.shimmer = shimmerVariation ? 0.62f * newParams.activity : 0.0f;
    r.freeze = newParams.freeze;
    r.echoTaps = newParams.classic;
    reverb.setParams (r);
}

int64_t ReverbMode::heldSoundReach() const
{
    // Sound leaves a line within its ring; the predelay, diffusers and loop
    // allpasses before and inside the lines add well under 0.1 s.
    return (int64_t) reverb.getLineSize() + (int64_t) (0.1f * reverb.getSampleRate());
}

void ReverbMode::process (float inL, float inR, WetContext&, float& outL, float& outR)
{
    reverb.process (inL, inR, outL, outR);
}

void ReverbMode::processChunk (float* left, float* right, int numSamples)
{
    reverb.processBlock (left, right, left, right, numSamples);
}

} // namespace qv
