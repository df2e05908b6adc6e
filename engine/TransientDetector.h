#pragma once

#include <algorithm>
#include <cmath>

// Onset detector on a mono signal: a fast and a slow envelope of the
// change-emphasised magnitude, a decaying peak and a hold-off. Owners zero it
// and set the sensitivity (0..1; higher lowers both thresholds).
//
// Each note is reported once. The slow envelope needs far longer than the hold
// to catch up with a note, so until it has, a rise counts as a new attack only
// when it also stands out from the level the note itself has settled to.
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
    // False from a detection until the slow envelope has caught up with the note.
    bool noteSettled = true;
    // The fast envelope's lowest value since the hold ended, fading.
    float noteLow = 0.0f;

    void prepare (float sampleRate);

    // What the sensitivity makes of the two thresholds; a loop over many
    // samples works them out once.
    struct Thresholds
    {
        float ratio; // of the fast envelope to the reference
        float peak;  // of the fast envelope to the peak
    };
    Thresholds thresholds() const { return { 3.2f - 1.75f * sensitivity, 0.25f - 0.2f * sensitivity }; }

    // One sample; true on a detected onset.
    bool process (float x) { return process (x, thresholds()); }
    bool process (float x, const Thresholds& t);

    // process() for an owner that never reads the level, which it leaves as
    // it was; the onsets are the same.
    bool detect (float x, const Thresholds& t);
};

// Inline: it runs once per clocked sample.
inline bool TransientDetector::process (float x, const Thresholds& t)
{
    const float a = std::abs (x);
    level += (a - level) * (a > level ? levelAttack : levelRelease);
    return detect (x, t);
}

inline bool TransientDetector::detect (float x, const Thresholds& t)
{
    const float a = std::abs (x);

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
        noteLow = fastEnvelope;
        return false;
    }

    float reference = slowEnvelope;
    if (! noteSettled)
    {
        // Fading as slowly as the peak, so that even a held note settles.
        noteLow = std::min (noteLow * peakDecay, fastEnvelope);
        // On a held note the slow envelope settles at about 0.7 of the fast
        // one's lows; once it gets there the note no longer stands out.
        const float settledLevel = 0.7f * noteLow;
        if (settledLevel <= slowEnvelope)
            noteSettled = true;
        else
            reference = settledLevel;
    }

    if (fastEnvelope > t.ratio * reference && fastEnvelope > std::max (t.peak * peak, 0.0004f))
    {
        holdCounter = holdSamples;
        noteSettled = false;
        return true;
    }
    return false;
}
