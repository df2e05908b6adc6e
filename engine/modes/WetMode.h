#pragma once

#include "ModeParams.h"
#include "WetContext.h"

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
    // before process.
    virtual void getHistoryFeedback (float& left, float& right)
    {
        left = 0.0f;
        right = 0.0f;
    }

    virtual bool readsHistory() const { return false; }
    virtual bool usesGrains() const { return false; }

    // 0..1, by which the mix ducks the dry signal.
    virtual float getDryDuck() const { return 0.0f; }

    ModeParams params;
};

} // namespace qv
