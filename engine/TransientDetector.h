#pragma once

#include "dsp/Float4.h"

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

    // process() on each of n samples of x: the level after each into levels
    // (which may be x), the samples with an onset into onsets; returns how
    // many. The three envelopes step side by side in one register.
    int processBlock (const float* x, float* levels, int* onsets, int n, const Thresholds& t);

private:
    // The onset test once the envelopes have taken the change-emphasised
    // sample d, on the peak and note state given.
    bool onsetAfter (float d, float fast, float slow, float& peakNow, float& low, int& hold, bool& settled, const Thresholds& t) const;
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
    return onsetAfter (d, fastEnvelope, slowEnvelope, peak, noteLow, holdCounter, noteSettled, t);
}

inline bool TransientDetector::onsetAfter (float d, float fast, float slow, float& peakNow, float& low, int& hold, bool& settled, const Thresholds& t) const
{
    peakNow = std::max (peakNow * peakDecay, d);

    if (hold > 0)
    {
        --hold;
        low = fast;
        return false;
    }

    float reference = slow;
    if (! settled)
    {
        // Fading as slowly as the peak, so that even a held note settles.
        low = std::min (low * peakDecay, fast);
        // On a held note the slow envelope settles at about 0.7 of the fast
        // one's lows; once it gets there the note no longer stands out.
        const float settledLevel = 0.7f * low;
        if (settledLevel <= slow)
            settled = true;
        else
            reference = settledLevel;
    }

    if (fast > t.ratio * reference && fast > std::max (t.peak * peakNow, 0.0004f))
    {
        hold = holdSamples;
        settled = false;
        return true;
    }
    return false;
}

inline int TransientDetector::processBlock (const float* x, float* levels, int* onsets, int n, const Thresholds& t)
{
    using qv::Float4;
    // Lanes: the level (of the magnitude), the fast and the slow envelope (of
    // the change-emphasised magnitude), each stepping as in process().
    Float4 envelopes { level, fastEnvelope, slowEnvelope, 0.0f };
    const Float4 rising { levelAttack, fastAttack, slowCoefficient, 0.0f };
    const Float4 falling { levelRelease, fastRelease, slowCoefficient, 0.0f };
    float previous = previousInput, peakNow = peak, low = noteLow;
    int hold = holdCounter;
    bool settled = noteSettled;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const float xi = x[i];
        const float a = std::abs (xi);
        const float d = 0.35f * a + std::abs (xi - 0.6f * previous);
        previous = xi;
        const Float4 in { a, d, d, 0.0f };
        envelopes += (in - envelopes) * (in > envelopes ? rising : falling);
        levels[i] = envelopes[0];
        if (onsetAfter (d, envelopes[1], envelopes[2], peakNow, low, hold, settled, t))
            onsets[count++] = i;
    }
    level = envelopes[0];
    fastEnvelope = envelopes[1];
    slowEnvelope = envelopes[2];
    previousInput = previous;
    peak = peakNow;
    noteLow = low;
    holdCounter = hold;
    noteSettled = settled;
    return count;
}
