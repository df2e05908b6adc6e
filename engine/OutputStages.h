#pragma once

#include "EngineParams.h"
#include "FdnReverb.h"
#include "dsp/CachedPow.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/Svf.h"

#include <vector>

namespace qv
{

// The engine's stages after the wet path, at the host rate: the resonant
// wet low-pass with the wet level, the wet/dry mix with dry duck and dry
// kill, and the space stage (a second reverb fed through a tempo echo).
class OutputStages
{
public:
    // Sizes the echo rings, prepares the space reverb and sets the smoothing
    // coefficients. Not on the audio thread.
    void prepare (float sampleRate);

    // Back to the start values; echoWriteIndex and spaceTail survive.
    void reset();

    // Wet low-pass and wet level, in place; wetPeak follows the signal
    // before the level gain.
    void processFilterAndLevel (float* wetLeft, float* wetRight, int numSamples, const EngineParams& params, float& wetPeak);

    // Writes wet and dry into the channel buffers; duckTarget is the dry
    // duck this call aims for.
    void processMix (float* left, float* right, const float* wetLeft, const float* wetRight, const float* dryLeft, const float* dryRight, int numSamples, const EngineParams& params, float duckTarget);

    // Space stage, in place on the channel buffers.
    void processSpace (float* left, float* right, int numSamples, const EngineParams& params);

    float getCurrentCutoffHz() const { return cutoff.current; }
    float getCurrentMix() const { return mixAmount.current; }
    float getSpaceTail() const { return spaceTail; }
    int getEchoWriteIndex() const { return echoWriteIndex; }
    int getEchoRingLength() const { return (int) echoLeft.size(); }

    // Echo delay of the space stage in samples for a tempo.
    int getEchoDelaySamples (double bpm) const;

private:
    float sampleRate = 48000.0f;

    float duck = 0.0f;
    // Left first stage, right first stage, left resonant, right resonant.
    Svf filterStages[4];
    bool filterRan = false; // the last call ran the stages
    OnePoleSmoother cutoff;
    FdnReverb spaceReverb;
    std::vector<float> echoLeft, echoRight;
    int echoWriteIndex = 0;
    OnePoleSmoother spaceAmount;
    OnePoleSmoother mixAmount;
    OnePoleSmoother outputLevel;
    CachedPow cutoffPow, outputLevelPow;
    float spaceTail = 0.0f;

    // Blend gains of the space stage, recomputed only when the amount moves.
    float blendAmountCached = -1.0f;
    float blendDry = 1.0f, blendWet = 0.0f;
};

} // namespace qv
