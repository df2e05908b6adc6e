#pragma once

#include "ModeParams.h"
#include "WetContext.h"

#include <cstdint>

namespace qv
{

// One of the fourteen wet modes. The engine runs it once per clocked sample;
// free times count samples of the engine's rate, so a slower clock stretches
// them, while synced times arrive already scaled by the clock ratio.
class WetMode
{
public:
    virtual ~WetMode() = default;

    virtual void prepare (float /*sampleRate*/) {}
    virtual void reset() = 0;
    virtual void setParams (const ModeParams& newParams, WetContext& /*context*/) { params = newParams; }
    virtual void process (float inL, float inR, WetContext& context, float& outL, float& outR) = 0;

    // What the mode adds to the sample written into the history; asked
    // before process, and only of a mode that says it feeds the history.
    virtual void getHistoryFeedback (float& left, float& right)
    {
        left = 0.0f;
        right = 0.0f;
    }
    virtual bool feedsHistory() const { return false; }

    // True for a mode whose output depends on nothing but its input and
    // the input level: no history, grains, onsets or feedback. The wet path
    // may then hand it a plain chunk in one processChunkWithLevels call,
    // which must give the bits of one process call per sample.
    virtual bool takesChunks() const { return false; }
    // Replaces the chunk's input in left and right with the mode's output.
    virtual void processChunk (float* /*left*/, float* /*right*/, int /*numSamples*/) {}
    // processChunk given the input level the context would hold at each
    // sample, for a mode that follows it.
    virtual void processChunkWithLevels (float* left, float* right, const float* /*inputLevels*/, int numSamples) { processChunk (left, right, numSamples); }

    virtual bool readsHistory() const { return false; }
    virtual bool usesGrains() const { return false; }

    // How far back, in clocked samples, lies the oldest input whose sound the
    // mode may still bring out. Once input and wet output have been silent
    // for longer, nothing the mode holds can sound again. 0 for a mode whose
    // sound dies away without falling silent on the way.
    virtual int64_t heldSoundReach() const { return 0; }

    // 0..1, by which the mix ducks the dry signal.
    virtual float getDryDuck() const { return 0.0f; }

    // For a mode that tells them, how many of the calls after the last
    // process(), up to limit, would only give +0 and count their sample,
    // unless an onset is noted before them; nextLevels holds the input level
    // each of those calls would see. The wet path may skip them, telling
    // skipQuiet how many before its next call, or after the chunk's last,
    // with the context's input level as the last one skipped saw it.
    virtual bool tellsQuietCalls() const { return false; }
    virtual int quietCalls (int /*limit*/, const float* /*nextLevels*/) const { return 0; }
    virtual void skipQuiet (int /*calls*/, const WetContext& /*context*/) {}

    ModeParams params;
};

} // namespace qv
