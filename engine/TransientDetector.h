#pragma once

// Onset detector on a mono signal: a fast and a slow envelope of the
// change-emphasised magnitude, a decaying peak and a hold-off. Owners zero it
// and set the sensitivity (0..1; higher lowers both thresholds).
struct TransientDetector
{
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float peak = 0.0f;
    float previousInput = 0.0f;
    float fastAttack = 0.0f;
    float fastRelease = 0.0f;
    float slowCoefficient = 0.0f;
    float peakDecay = 0.0f;
    int holdCounter = 0;
    int holdSamples = 0;
    float level = 0.0f;
    float levelAttack = 0.0f;
    float levelRelease = 0.0f;
    float sensitivity = 0.5f;

    void prepare (float sampleRate);

    // One sample; true on a detected onset.
    bool process (float x);
};
