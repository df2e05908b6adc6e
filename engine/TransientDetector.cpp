#include "TransientDetector.h"

#include <algorithm>
#include <cmath>

void TransientDetector::prepare (float sampleRate)
{
    fastAttack = 1.0f - std::exp (-1.0f / (sampleRate * 0.0007f));
    fastRelease = 1.0f - std::exp (-1.0f / (sampleRate * 0.025f));
    slowCoefficient = 1.0f - std::exp (-1.0f / (sampleRate * 0.25f));
    peakDecay = std::exp (-1.0f / (sampleRate * 3.0f));
    levelAttack = 1.0f - std::exp (-1.0f / (sampleRate * 0.002f));
    levelRelease = 1.0f - std::exp (-1.0f / (sampleRate * 0.12f));
    holdSamples = (int) (sampleRate * 0.07f);
    fastEnvelope = slowEnvelope = peak = previousInput = level = 0.0f;
    holdCounter = 0;
}

bool TransientDetector::process (float x)
{
    const float a = std::abs (x);
    level += (a - level) * (a > level ? levelAttack : levelRelease);

    // Weighting the sample-to-sample change makes attacks stand out from
    // steady level.
    const float d = 0.35f * a + std::abs (x - 0.6f * previousInput);
    previousInput = x;

    fastEnvelope += (d - fastEnvelope) * (d > fastEnvelope ? fastAttack : fastRelease);
    slowEnvelope += (d - slowEnvelope) * slowCoefficient;
    peak = std::max (peak * peakDecay, d);

    if (holdCounter > 0)
    {
        --holdCounter;
        return false;
    }

    const float s = sensitivity;
    if (fastEnvelope > (3.2f - 1.75f * s) * slowEnvelope && fastEnvelope > std::max ((0.25f - 0.2f * s) * peak, 0.0004f))
    {
        holdCounter = holdSamples;
        return true;
    }
    return false;
}
