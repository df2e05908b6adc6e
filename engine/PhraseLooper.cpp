#include "PhraseLooper.h"

#include "dsp/Interpolation.h"
#include "dsp/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float phraseSpeeds[3] = { 0.5f, 1.0f, 2.0f };
constexpr double pi = 3.14159265358979323846;

// Whole loop index k of a loop of length L, for k within one loop of the range.
inline int wrapIndex (int k, int L)
{
    if (k >= L)
        return k - L;
    return k < 0 ? k + L : k;
}

// One step of a glide that ends exactly on its target: in float the step
// stalls a little short of it, which would leave "normal" speed a fraction off
// and drifting against the host's beat pass after pass.
inline float glide (OnePoleSmoother& smoother)
{
    smoother.step();
    if (smoother.current != smoother.target && smoother.isSettled())
        smoother.current = smoother.target;
    return smoother.current;
}
} // namespace

void PhraseLooper::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    speed.setTimeConstant (0.09f, sampleRate);
    gain.setTimeConstant (0.008f, sampleRate);
    speed.setCurrentAndTarget (1.0f);
    gain.setCurrentAndTarget (0.0f);
    state = phraseEmpty;
    length = 0;
    position = 0.0;
    recordCount = tailCount = overdubIndex = 0;
    eraseCursor = -1;
    closePending = false;
    pendingTailGain.fill (1.0f);
    clearedLength = 0;
    layerGain = 1.0f;
    layerFadeStep = 1.0f / std::max (layerFadeSeconds * sampleRate, 1.0f);
    samplesSinceBarLine = 2;
}

void PhraseLooper::closeLoop (PhraseLooperMemory& memory, int newLength, int newTailCount, int newState)
{
    const int end = std::min (newLength + seamLength, (int) memory.firstLeft.size());
    for (auto* buffer : { &memory.firstLeft, &memory.firstRight, &memory.layerLeft, &memory.layerRight })
        std::fill (buffer->begin() + std::min (recordCount, end), buffer->begin() + end, 0.0f);

    length = newLength;
    clearedLength = 0;
    tailCount = newTailCount;
    pendingTailGain.fill (1.0f);
    overdubIndex = 0;
    position = 0.0;
    closePending = false;
    state = newState;
}

void PhraseLooper::handlePresses (PhraseLooperMemory& memory, const EngineParams& params, bool quantise)
{
    const int closedLength = std::max (recordCount, shortestLoop);

    if (params.lpRecTrigger == 1)
    {
        switch (state)
        {
            case phraseEmpty:
                state = quantise ? phraseArmed : phraseRecording;
                recordCount = 0;
                break;
            case phraseArmed:
                state = phraseEmpty;
                break;
            case phraseRecording:
                if (quantise)
                    closePending = true;
                else
                    closeLoop (memory, closedLength, seamLength, phrasePlaying);
                break;
            case phrasePlaying:
                if (eraseCursor < 0)
                {
                    state = phraseOverdubbing;
                    overdubIndex = (int) position;
                }
                break;
            case phraseOverdubbing:
                state = phrasePlaying;
                break;
            case phraseStopped:
                state = phrasePlaying;
                position = 0.0;
                break;
            default:
                break;
        }
    }

    if (params.lpStopTrigger == 1)
    {
        // No input follows the take: its last samples are the seam's tail,
        // as when the capacity closes it.
        if (state == phraseRecording)
            closeLoop (memory, std::max (recordCount - seamLength, shortestLoop), 0, phraseStopped);
        else if (state == phraseArmed)
            state = phraseEmpty;
        else if (state != phraseEmpty)
            state = phraseStopped;
        closePending = false;
    }

    if (params.lpUndoTrigger == 1 && length >= 1)
    {
        eraseCursor = 0;
        if (state == phraseOverdubbing)
            state = phrasePlaying;
    }

    if (params.lpClearTrigger == 1)
    {
        // The playback fades out as after stop, from the loop it had.
        if (length >= 1)
            clearedLength = length;
        state = phraseEmpty;
        length = 0;
        tailCount = 0;
        closePending = false;
        eraseCursor = -1;
        layerGain = 1.0f;
    }
}

void PhraseLooper::fadeIndex (PhraseLooperMemory& memory, int k, int L, float fadeGain)
{
    float* const buffers[4] = { memory.firstLeft.data(), memory.firstRight.data(), memory.layerLeft.data(), memory.layerRight.data() };
    for (float* buffer : buffers)
        buffer[k] *= fadeGain;

    if (k >= seamLength || k + L >= memory.capacity + seamLength)
        return;
    // The seam's copy of this index past the loop's end fades with it; one not
    // recorded yet (a fast read overtakes the tail) takes the fade when it is.
    if (k < seamLength - tailCount)
        for (float* buffer : buffers)
            buffer[k + L] *= fadeGain;
    else
        pendingTailGain[(size_t) k] *= fadeGain;
}

void PhraseLooper::eraseStep (PhraseLooperMemory& memory)
{
    const int end = std::min ({ eraseCursor + eraseStepSamples, length + seamLength, (int) memory.layerLeft.size() });
    std::fill (memory.layerLeft.begin() + eraseCursor, memory.layerLeft.begin() + end, 0.0f);
    std::fill (memory.layerRight.begin() + eraseCursor, memory.layerRight.begin() + end, 0.0f);
    eraseCursor = end >= length + seamLength ? -1 : end;
    if (eraseCursor < 0)
        layerGain = 1.0f;
}

void PhraseLooper::process (PhraseLooperMemory& memory, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, const EngineParams& params)
{
    const double barBeats = (double) params.timeSigNumerator * 4.0 / (double) std::max (params.timeSigDenominator, 1);
    // The bar wait needs a running host with a usable tempo, position and bar;
    // without one every press acts at once.
    const bool quantise = params.lpQuant && params.isPlaying && params.bpm > 1.0 && std::isfinite (params.bpm) && barBeats > 0.0 && std::isfinite (params.ppqPosition) && std::isfinite (params.ppqPositionOfLastBarStart);

    const bool on = params.lpOn;
    if (on)
        handlePresses (memory, params, quantise);
    // The layer is erased once it has faded out.
    if (eraseCursor >= 0 && layerGain <= 0.0f)
        eraseStep (memory);

    speed.target = phraseSpeeds[std::clamp (params.lpSpeed, 0, 2)] * (params.lpReverse ? -1.0f : 1.0f);

    const double beatsPerSample = (params.bpm / 60.0) / (double) sampleRate;
    const float fadeGain = 1.0f - 0.5f * params.lpFade * params.lpFade;
    const float level = params.lpLevel;
    const int capacity = memory.capacity;
    float* const firstL = memory.firstLeft.data();
    float* const firstR = memory.firstRight.data();
    float* const layerL = memory.layerLeft.data();
    float* const layerR = memory.layerRight.data();

    for (int i = 0; i < n; ++i)
    {
        const float xL = inLeft[i], xR = inRight[i];
        outLeft[i] = 0.0f;
        outRight[i] = 0.0f;

        samplesSinceBarLine = std::min (samplesSinceBarLine + 1, 2);
        if (on && quantise && (state == phraseArmed || closePending) && samplesSinceBarLine > 1)
        {
            // Before the last bar start (pre-roll, count-in) the phase is
            // negative: wrapped into [0, bar) it still finds the next bar line.
            double q = std::fmod (params.ppqPosition + i * beatsPerSample - params.ppqPositionOfLastBarStart, barBeats);
            if (q < 0.0)
                q += barBeats;
            // A bar line belongs to the sample nearest it, so that a take
            // starts and closes whole bars apart to the sample whenever a bar
            // is a whole number of samples. The window is a hair wider than a
            // sample, so that no rounding in the host's position lets a bar
            // line slip between two samples; the sample after one that took
            // a bar line does not take it again.
            const double halfWindow = 0.5001 * beatsPerSample;
            if (q < halfWindow || q >= barBeats - halfWindow)
            {
                samplesSinceBarLine = 0;
                if (state == phraseArmed)
                {
                    state = phraseRecording;
                    recordCount = 0;
                }
                else
                {
                    closeLoop (memory, std::max (recordCount, shortestLoop), seamLength, phrasePlaying);
                }
            }
        }

        if (on && state == phraseRecording)
        {
            if (recordCount >= capacity)
            {
                closeLoop (memory, capacity - seamLength, 0, phrasePlaying);
            }
            else
            {
                firstL[recordCount] = xL;
                firstR[recordCount] = xR;
                layerL[recordCount] = 0.0f;
                layerR[recordCount] = 0.0f;
                ++recordCount;
            }
        }

        const bool sounding = on && (state == phrasePlaying || state == phraseOverdubbing);
        gain.target = sounding ? 1.0f : 0.0f;
        const float g = glide (gain);
        const float s = glide (speed);
        if (eraseCursor >= 0)
            layerGain = std::max (layerGain - layerFadeStep, 0.0f);

        const int L = length >= 1 ? length : clearedLength;
        if (g <= silentGain)
            clearedLength = 0;
        if (L < 1 || g <= silentGain)
            continue;

        if (on && tailCount > 0 && L - tailCount < capacity)
        {
            const int j = L + seamLength - tailCount;
            const float tailGain = pendingTailGain[(size_t) (seamLength - tailCount)];
            firstL[j] = xL * tailGain;
            firstR[j] = xR * tailGain;
            layerL[j] = 0.0f;
            layerR[j] = 0.0f;
            --tailCount;
        }

        double v = position;
        if (! (v >= 0.0 && v < (double) L))
        {
            v = std::fmod (v, (double) L);
            if (v < 0.0)
                v += L;
            if (! (v >= 0.0 && v < (double) L))
                v = 0.0;
        }
        // A layer being erased is neither heard nor overdubbed; it fades
        // out first.
        const bool layerOn = eraseCursor < 0;
        const float layerWeight = layerOn ? 1.0f : layerGain;

        const int b = (int) v;
        const float f = (float) (v - (double) b);
        const int i0 = wrapIndex (b - 1, L);
        const int i2 = wrapIndex (b + 1, L);
        const int i3 = wrapIndex (i2 + 1, L);
        float sL = cubicInterpolate (firstL[i0], firstL[b], firstL[i2], firstL[i3], f);
        float sR = cubicInterpolate (firstR[i0], firstR[b], firstR[i2], firstR[i3], f);
        if (layerWeight > 0.0f)
        {
            sL += layerWeight * cubicInterpolate (layerL[i0], layerL[b], layerL[i2], layerL[i3], f);
            sR += layerWeight * cubicInterpolate (layerR[i0], layerR[b], layerR[i2], layerR[i3], f);
        }

        // The first samples of each pass fade from what followed the loop's
        // end into the loop's start.
        if (v < (double) seamLength)
        {
            const float w = 0.5f - 0.5f * (float) std::cos (pi * v / seamLength);
            const int t = std::min (b + L, capacity + seamLength - 1);
            const float tailL = firstL[t] + (layerWeight > 0.0f ? layerWeight * layerL[t] : 0.0f);
            const float tailR = firstR[t] + (layerWeight > 0.0f ? layerWeight * layerR[t] : 0.0f);
            sL = (1.0f - w) * tailL + w * sL;
            sR = (1.0f - w) * tailR + w * sR;
        }

        outLeft[i] = g * sL * level;
        outRight[i] = g * sR * level;

        if (! sounding)
            continue; // the fade after stop: the position stands still

        const double next = v + (double) s;
        if (state == phraseOverdubbing && layerOn)
        {
            const int k = overdubIndex;
            layerL[k] = softClip (fadeGain * layerL[k] + xL);
            layerR[k] = softClip (fadeGain * layerR[k] + xR);
            if (k < seamLength)
            {
                layerL[k + L] = layerL[k];
                layerR[k + L] = layerR[k];
            }
            overdubIndex = k + 1 >= L ? 0 : k + 1;
        }
        else if (params.lpFade > 0.0f)
        {
            // Every index the position crosses fades once per pass, at any
            // speed: each as the four-point read leaves it behind (one index
            // behind the position going forwards, two going backwards), so no
            // read straddles a fresh fade. The seam's copy past the loop's
            // end fades with its index.
            const int from = b;
            const int to = (int) std::floor (next);
            for (int m = from; m < to; ++m)
                fadeIndex (memory, wrapIndex (m - 1, L), L, fadeGain);
            for (int m = from; m > to; --m)
                fadeIndex (memory, wrapIndex (m + 2, L), L, fadeGain);
        }

        position = next >= (double) L ? next - L : (next < 0.0 ? next + L : next);
    }
}

} // namespace qv
