#pragma once

#include "ModeParams.h"
#include "dsp/CachedPow.h"
#include "dsp/Float4.h"
#include "dsp/KaiserSinc.h"
#include "dsp/OnePoleSmoother.h"

#include <algorithm>
#include <vector>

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

// The short looper at the head of the wet path. While off it listens into a
// ring of about 2.6 s; switching it on freezes the last stretch of the ring as
// the loop and plays it as ENV (input level makes the current slice stutter),
// TAPE (octave speeds, forward or backward) or STRETCH (granular time-stretch).
// Runs once per clocked sample.
class MicroLooper
{
public:
    // Sizes the rings; allocates, so never on the audio thread.
    void prepare (float newSampleRate);

    // Empties the ring and stops any loop.
    void reset();

    // Once per chunk; level is the wet path's onset-detector level.
    void setParams (const MicroLoopParams& p, float level);

    // One clocked sample. The record signal fills the ring while listening;
    // the input is what an overdub adds.
    void process (float recordL, float recordR, float inputL, float inputR, float& outL, float& outR);

    bool isListening() const { return state == microLoopListening; }

    // Listening with the loop faded out, which lasts until the next
    // setParams: process() then only records, and its outputs are zero.
    bool isIdle() const { return state == microLoopListening && gain.isSettled() && gain.current <= 0.0001f; }

    // process() while idle, inline for the wet path's per-sample loop.
    void record (float recordL, float recordR)
    {
        ringLeft[(size_t) writeIndex] = recordL;
        ringRight[(size_t) writeIndex] = recordR;
        if (++writeIndex == ringSize)
            writeIndex = 0;
    }

    // record() on each of count samples in turn.
    void recordBlock (const float* recordL, const float* recordR, int count)
    {
        while (count > 0)
        {
            const int run = std::min (count, ringSize - writeIndex);
            std::copy_n (recordL, run, ringLeft.data() + writeIndex);
            std::copy_n (recordR, run, ringRight.data() + writeIndex);
            recordL += run;
            recordR += run;
            count -= run;
            writeIndex = writeIndex + run == ringSize ? 0 : writeIndex + run;
        }
    }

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

    // Read by the engine for its telemetry and the wet time lock.
    float sampleRate = 48000.0f;
    MicroLoopParams params;
    int loopLength = 1;
    int state = microLoopListening;
    double tapePosition = 0.0;
    double envPosition = 0.0;
    double stretchPosition = 0.0;

private:
    // A grain moves a whole sample at a time, so its fraction, and with it
    // its cubic weights, stay as they were at its start.
    struct StretchGrain
    {
        bool active = false;
        int index = 0; // whole part of the position
        float fraction = 0.0f;
        Float4 cubicWeights {};
        int age = 0;
        int length = 0;
        int direction = 1;
        // cos and sin of 2 pi age / length, turned one step a sample, and the step.
        double windowCos = 1.0, windowSin = 0.0;
        double stepCos = 1.0, stepSin = 0.0;
    };

    // Above any tape rate: ceil (6 × 4) taps each side.
    static constexpr int maxTapeTaps = 2 * 24;

    // Ring index of i, which is mostly at most one ring away.
    int ringIndex (int i) const
    {
        if (i >= ringSize)
            i -= ringSize;
        else if (i < 0)
            i += ringSize;
        if (i >= 0 && i < ringSize)
            return i;
        i %= ringSize;
        return i < 0 ? i + ringSize : i;
    }
    float loopSample (const float* ring, int q) const;
    void readCubic (double x, float& left, float& right) const;
    void readLoop (double x, float& left, float& right) const;
    void readGrain (const StretchGrain& grain, float& left, float& right) const;
    void readTape (double x, float rate, bool mirrored, float& left, float& right, float& mono);
    QV_AVX2_FMA_TARGET void readTapeSettledAvx2 (const KaiserSincPhases& phases, double x, bool mirrored, float& left, float& right, float& mono);
    void findSpan (int first, int taps, float* scratchL, float* scratchR, const float*& pl, const float*& pr) const;
    void playEnv (float& oL, float& oR);
    void playTape (float& oL, float& oR);
    void playStretch (float& oL, float& oR);
    void overdub (float inputL, float inputR);
    void wearAt (int position);

    std::vector<float> ringLeft, ringRight;
    std::vector<float> seamFade; // the seam's raised-cosine weights of the pre-roll, one per seam sample

    int maxLength = 124800;
    int seamLength = 512;
    int ringSize = 1;
    int writeIndex = 0;
    int loopStart = 0;
    int sliceLength = 1000;
    bool wasOn = false;
    float inputLevel = 0.0f;

    OnePoleSmoother tapeSpeed;
    float chopRate = 4.0f;
    float chopPhase = 0.0f;

    bool gateOpen = false;
    int sliceStart = 0;
    float envThreshold = 0.01f;
    double fadePosition = 0.0;
    float fadeProgress = 1.0f;
    float fadeStep = 0.0f;

    float stretchSpeed = 1.0f;
    int hopCountdown = 0;
    StretchGrain stretchGrains[3];

    // The laws of length and modify, by chunk.
    CachedPow tapeLengthPow, sliceLengthPow, envThresholdPow, chopRatePow;

    float panPhase = 0.0f;
    int overdubPosition = 0;
    float overdubFeedback = 1.0f;

    OnePoleSmoother gain;

    float wearLeft = 0.0f, wearCoefficientLeft = 1.0f;
    float wearRight = 0.0f, wearCoefficientRight = 1.0f;

    KaiserSincTable tapeSinc;
    // The settled fast speeds read through weights laid out by phase.
    KaiserSincPhases tapeSincAtTwo { tapeSinc, 2 };
    KaiserSincPhases tapeSincAtFour { tapeSinc, 4 };
    float tapeSpanLeft[maxTapeTaps] {}, tapeSpanRight[maxTapeTaps] {};
    float mirroredSpanLeft[maxTapeTaps] {}, mirroredSpanRight[maxTapeTaps] {};
};

} // namespace qv
