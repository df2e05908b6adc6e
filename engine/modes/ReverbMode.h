#pragma once

#include "FdnReverb.h"
#include "modes/WetMode.h"

namespace qv
{

// Wet mode 0: the sixteen-line reverb as a wet mode, in the variations
// Smear, Hall, Cloud and Shimmer. Freeze holds the tail as an endless pad.
class ReverbMode : public WetMode
{
public:
    void prepare (float sampleRate) override;
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override;
    bool takesChunks() const override { return true; }
    void processChunk (float* left, float* right, int numSamples) override;
    int64_t heldSoundReach() const override;

    // The settings the last setParams handed to the reverb.
    const FdnReverbParams& getReverbParams() const { return reverb.getParams(); }

private:
    FdnReverb reverb;
};

} // namespace qv
