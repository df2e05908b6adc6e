#pragma once

#include "modes/WetMode.h"

#include <algorithm>
#include <cstdint>

namespace qv
{

// Base of the nine granular modes: they make no sound themselves, only start
// grains in the context's grain bank, which the wet path renders after them.
class GrainModeBase : public WetMode
{
public:
    // No grain starts closer than this behind the play clock.
    static constexpr double readMargin = 112.0;
    // The pitch vibrato's largest speed ratio, 70 cents up.
    static constexpr double maxVibratoRatio = 1.0412622;

    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override;
    bool readsHistory() const override { return true; }
    bool usesGrains() const override { return true; }
    // A scheduler may still start grains anywhere in the history: a pending
    // repeat of an old note, a loop replaying what it caught.
    int64_t heldSoundReach() const override { return HistoryBuffer::level0Size; }

    virtual void scheduleGrains (WetContext& context) = 0;
    int quietCalls (int limit, const float*) const override { return (int) std::clamp<int64_t> (nextAction - sampleCount, 0, limit); }
    void skipQuiet (int calls, const WetContext&) override { sampleCount += calls; }

    // Starts a grain in the first free voice, applying reverse, the history
    // level for the speed and the window skew. endSpeed <= 0 means no glide.
    // Forward grains start far enough back that their reading cannot overtake
    // the writing, at the vibrato's fastest while it runs. Returns nullptr,
    // starting nothing, when the history no longer holds the span; with every
    // voice busy it releases the one nearest its end and returns nullptr.
    GrainVoice* spawnGrain (WetContext& context, double position, int length, float speed, float amplitude, float pan, float endSpeed);

    // Whether spawnGrain would find this grain's span still in the history.
    bool fitsHistory (const WetContext& context, double position, int length, float speed, float endSpeed) const;

    // The farthest behind the play clock that a grain of this length and
    // speed, read forwards or backwards, can start with its span still in the
    // history.
    static double longestReach (int length, float speed, bool backwards);

    // A random pan, full width with spread on, narrower without.
    float randomBipolar (WetContext& context);

    // How far behind the play clock a grain must start so that a read faster
    // than 1 cannot overtake the writing within its length.
    static double minReadDistance (double distance, int length, float speed);

    int64_t sampleCount = 0;

protected:
    // Called by a scheduler that tells its quiet calls, after each call: the
    // sample count at which it next acts without an onset (noAction for
    // none). The calls before it are quiet.
    static constexpr int64_t noAction = INT64_MAX;
    void quietBefore (int64_t action) { nextAction = action; }

private:
    int64_t nextAction = 0;

    struct GrainPlan
    {
        double position;
        int length;
        float speed, endSpeed;
    };

    // The grain as it will read: reverse applied, its start pulled behind the
    // writing.
    GrainPlan planGrain (const WetContext& context, double position, int length, float speed, float endSpeed) const;
    static bool historyHolds (const HistoryBuffer& history, const GrainPlan& plan);
};

} // namespace qv
