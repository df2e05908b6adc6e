#pragma once

#include "dsp/RingSize.h"

#include <algorithm>
#include <cmath>

namespace qv
{

// Settings the engine hands every wet mode once per call. Synced lengths are
// in clocked samples (the beat already scaled by the clock ratio), free
// lengths in host-rate samples.
struct ModeParams
{
    float time = 0.5f;
    float modify = 0.5f;
    float activity = 0.5f;
    float shape = 0.5f;
    int variation = 0;
    bool reverse = false;
    bool freeze = false; // only ever set for modes 0..2, which freeze themselves
    bool spread = false;
    bool classic = false;
    bool sync = true;
    float width = 0.75f;
    float stepLength = 24000.0f;
    float beatLength = 24000.0f;
    float delayLength = 24000.0f;
    float sampleRate = 48000.0f;
    float readRateScale = 1.0f;
    bool vibrato = false; // the pitch vibrato runs: vibratoOn of pitchDepth
};

// Micro-looper settings, built by the wet path once per call.
struct MicroLoopParams
{
    bool on = false;
    int playMode = 1;
    float length = 1.0f;
    float modify = 0.6875f;
    bool overdub = false;
    float feedback = 1.0f;
    bool half = false;
    bool noDub = false;
    bool classic = false;
    bool autoPan = false;
    float panDepth = 0.75f;
    int lockedLength = 0; // samples; 0 when the loop does not follow the wet time
};

struct SyncDivision
{
    const char* label;
    float beats;
};

inline constexpr int numSyncDivisions = 15;

inline constexpr SyncDivision syncDivisions[numSyncDivisions] = {
    { "1/32", 0.125f },
    { "1/16T", 1.0f / 6.0f },
    { "1/16", 0.25f },
    { "1/8T", 1.0f / 3.0f },
    { "1/16D", 0.375f },
    { "1/8", 0.5f },
    { "1/4T", 2.0f / 3.0f },
    { "1/8D", 0.75f },
    { "1/4", 1.0f },
    { "1/2T", 4.0f / 3.0f },
    { "1/4D", 1.5f },
    { "1/2", 2.0f },
    { "1/2D", 3.0f },
    { "1 bar", 4.0f },
    { "2 bars", 8.0f },
};

// The syncDivisions row a time knob selects; the editor's readout uses it too.
inline int syncDivisionIndex (float time)
{
    return (int) std::lround (std::clamp (time, 0.0f, 1.0f) * 14.0f);
}

// One beat in clocked samples.
inline float beatSamples (double bpm, float sampleRate, float clockRatio)
{
    return (float) (60.0 / std::max (bpm, 20.0)) * sampleRate * clockRatio;
}

// The synced note the time knob picks, in the samples beatLength counts.
inline float syncedSamples (float time, float beatLength)
{
    return beatLength * syncDivisions[syncDivisionIndex (time)].beats;
}

// The time knob's free laws in samples at sampleRate (a rate of 1 gives
// seconds): the step, 30 ms to 1.5 s, and the delay, 12 ms to 2 s.
inline float freeStepSamples (float time, float sampleRate)
{
    return 0.03f * sampleRate * std::pow (50.0f, std::clamp (time, 0.0f, 1.0f));
}

inline float freeDelaySamples (float time, float sampleRate)
{
    return 0.012f * sampleRate * std::pow (166.66667f, std::clamp (time, 0.0f, 1.0f));
}

// What the delay modes play a ModeParams::delayLength at, in samples at
// sampleRate: Delay from 32 samples to 5.376 s, the multi-tap step from 64
// samples to 0.6068 s (258048 and 29127.111 samples at 48 kHz, where eight
// steps stay inside the line): the longest times are the same at every rate.
inline float playedEchoDelay (float delayLength, float sampleRate)
{
    return std::clamp (delayLength, 32.0f, (float) samplesAtRate (258048.0, sampleRate));
}

inline float playedTapStep (float delayLength, float sampleRate)
{
    return std::clamp (delayLength, 64.0f, (float) samplesAtRate (29127.111f, sampleRate));
}

// Whether the pitch vibrato runs at this depth knob: above 0.01 cents.
inline bool vibratoOn (float pitchDepth)
{
    return 70.0f * pitchDepth * pitchDepth > 0.01f;
}

// Divisions of the micro-loop when the wet time follows it.
inline constexpr int loopLockedDivisions[8] = { 16, 12, 8, 6, 4, 3, 2, 1 };

} // namespace qv
