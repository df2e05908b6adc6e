#pragma once

#include "dsp/Lanes.h"
#include "modes/WetMode.h"

namespace qv
{

// Wet mode 2: plays the history back at the speed modify sets, forward or
// backward, through two crossfading read heads half a window apart: a pitch
// shifter at short windows, trailing phrases at long ones. The output can be
// fed back into the history so shifted copies pile up.
class SlipMode : public WetMode
{
public:
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override;
    void getHistoryFeedback (float& left, float& right) override;
    bool feedsHistory() const override { return true; }
    bool readsHistory() const override { return true; }
    // The heads read at most a window and the margin back, plus the reach of
    // the decimated levels' filters.
    int64_t heldSoundReach() const override { return (int64_t) (windowLength + minimumDistance) + 256; }

    // How far behind the play clock a head reads at the start of its window.
    static constexpr float minimumDistance = 112.0f;

    float phase = 0.0f;
    float windowLength = 4800.0f; // samples
    float speed = 1.0f;
    float feedbackAmount = 0.0f;
    float feedbackLeft = 0.0f, feedbackRight = 0.0f;
    float panPhase = 0.0f;
    float windowShape = 0.0f;
    // How steep and how loud the shaped windows are, set with windowShape.
    float shapeSlope = 2.0f, shapeGain = 1.0f;

    // The history level read, and while the speed has just crossed into
    // another the one faded out over levelFadeSeconds (-1 none), so that the
    // top end comes and goes without a step.
    static constexpr float levelFadeSeconds = 0.02f;
    int readLevel = -1; // -1 until the first sample
    int fadingLevel = -1;
    float levelFade = 1.0f;
    float levelFadeStep = 1.0f;

private:
    // Picks the history level for the speed, fading from the last one.
    void followLevel (float speedNow);

    // One sample, inlined into each clone below. The steady form, which calls
    // nothing, takes only a sample that reads one level, unspread, where no
    // hold moves a read, and returns false having changed nothing for any
    // other.
    template <bool steady>
    bool processSample (WetContext& context, float& outL, float& outR);
#if QV_AVX_CLONES
    QV_AVX_TARGET void processWithAvx (WetContext& context, float& outL, float& outR);
    QV_AVX_TARGET void processAnyWithAvx (WetContext& context, float& outL, float& outR);
#endif
    void processPlain (WetContext& context, float& outL, float& outR);
    void processAnyPlain (WetContext& context, float& outL, float& outR);
};

} // namespace qv
