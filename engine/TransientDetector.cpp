/*
 * Derives the detector's per-sample smoothing coefficients and hold length from the sample rate
 * and clears its envelopes, peak and note state, so it must run before processing.
 */
#include "TransientDetector.h"

#include <algorithm>
#include <cmath>

void TransientDetector::prepare (float sampleRate)
{
    fastAttack = 1.0f - std::exp (-1.0f / (sampleRate * 0.0007f));
    fastRelease = 1.0f - std::exp (-1.0f / (sampleRate * 0.025f));
    slowCoefficient = 1.0f - std::exp (-1.0f / (sampleRate * 0.25f));
    // Unlike the others, this is the per-sample multiplier itself, so the peak falls by 1/e every
    // three seconds.
    peakDecay = std::exp (-1.0f / (sampleRate * 3.0f));
    levelAttack = 1.0f - std::exp (-1.0f / (sampleRate * 0.002f));
    levelRelease = 1.0f - std::exp (-1.0f / (sampleRate * 0.12f));
    holdSamples = (int) (sampleRate * 0.07f);
    fastEnvelope = slowEnvelope = peak = previousInput = level = noteLow = 0.0f;
    holdCounter = 0;
    noteSettled = true;
}
