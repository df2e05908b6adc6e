/*
 * Builds one random patch as a list of parameter assignments. Each value is drawn from the
 * generator in a fixed order through the small wrapper below. Some IDs are first given a neutral
 * value and then overwritten by a few random picks, so the list can hold the same ID twice;
 * applied in order, the last assignment stands.
 */
#include "plugin/Randomiser.h"

#include "plugin/ParameterLayout.h"

namespace qv
{
namespace
{
// Shapes the generator's floats in [0, 1) into the few kinds of draw used below, and collects the
// assignments as they are made. Each helper call takes one value from the generator.
class Draws
{
public:
    explicit Draws (juce::Random& r)
        : random (r)
    {
    }

    float next() { return random.nextFloat(); }
    int nextInt (int bound) { return random.nextInt (bound); }
    // Gives 1 with the given probability and 0 otherwise, as a switch value; chance (0.8f) is on
    // four times in five.
    float chance (float probability) { return next() < probability ? 1.0f : 0.0f; }
    // Uniform in [low, high); between (0.15f, 0.85f) with a draw of 0.5 gives 0.5.
    float between (float low, float high) { return low + (high - low) * next(); }

    void set (const juce::String& id, float value) { assignments.push_back ({ id, value }); }

    std::vector<RandomAssignment> assignments;

private:
    juce::Random& random;
};
} // namespace

std::vector<RandomAssignment> drawRandomAssignments (juce::Random& random)
{
    Draws d (random);
    d.assignments.reserve (96);

    // The mode is drawn first because it steers the range of wetModify. Draw order matters:
    // inserting or moving any draw changes every later value for the same generator state.
    const int mode = d.nextInt (numWetModes);
    d.set ("wetMode", (float) mode);
    d.set ("variation", (float) d.nextInt (4));
    d.set ("wetTime", d.between (0.15f, 0.85f));
    const bool delayLike = mode == 1 || mode == 12 || mode == 13;
    // For modes 1, 12 and 13 the range narrows to 0.2–0.78. Either way exactly one draw is taken,
    // since only one branch runs.
    d.set ("wetModify", delayLike ? d.between (0.2f, 0.78f) : d.between (0.1f, 0.9f));
    d.set ("activity", d.between (0.15f, 0.9f));
    d.set ("shape", d.between (0.1f, 0.9f));
    d.set ("sync", d.chance (0.8f));
    d.set ("reverse", d.chance (0.18f));
    d.set ("mix", d.between (0.3f, 0.6f));
    // The first draw pins the clock to 1 with probability 0.55, and only otherwise does a second
    // draw pick 0.45–0.95. The number of draws used therefore depends on the outcome; with a first
    // draw of 0.7, the value is 0.45 + 0.5 × the next draw.
    d.set ("clock", d.next() < 0.55f ? 1.0f : d.between (0.45f, 0.95f));
    d.set ("smoothClock", d.chance (0.2f));
    d.set ("classic", d.chance (0.2f));
    // 1 is forced with probability 0.6 and otherwise drawn from 0, 1 or 2, so routing ends up 1
    // about 73% of the time (0.6 + 0.4 / 3).
    d.set ("routing", d.next() < 0.6f ? 1.0f : (float) d.nextInt (3));
    d.set ("loopMode", (float) d.nextInt (3));
    d.set ("loopLength", d.between (0.3f, 1.0f));
    d.set ("loopModify", d.between (0.45f, 0.95f));
    d.set ("filter", d.next() < 0.5f ? 1.0f : d.between (0.45f, 0.95f));
    d.set ("resonance", d.between (0.0f, 0.5f));
    d.set ("space", d.between (0.0f, 0.5f));
    // Mode 3 comes only from the 0.15 branch; the uniform branch covers 0 to 2.
    d.set ("spaceMode", d.next() < 0.15f ? 3.0f : (float) d.nextInt (3));
    d.set ("spread", d.chance (0.5f));
    d.set ("width", d.between (0.5f, 1.0f));
    d.set ("tone", d.between (0.55f, 1.0f));
    // Pitch depth stays 0 in seven patches out of ten.
    d.set ("pitchDepth", d.next() < 0.3f ? d.between (0.05f, 0.4f) : 0.0f);
    d.set ("pitchRate", d.between (0.1f, 0.7f));
    d.set ("directLoop", d.between (0.0f, 0.4f));
    d.set ("loopFade", d.between (0.7f, 1.0f));
    d.set ("loopHalf", d.chance (0.2f));
    d.set ("noDub", d.chance (0.1f));
    d.set ("levelBal", 0.0f);
    // Stays 0 most of the time; with probability 0.12 it becomes 1 or 2, evenly.
    d.set ("chSync", d.next() < 0.12f ? (float) (1 + d.nextInt (2)) : 0.0f);

    static constexpr const char* motionDestinations[] { "mClock", "mTime", "mModify", "mLength", "mLoopMod", "mActivity" };
    for (const auto* id : motionDestinations)
        d.set (id, 0.0f);
    // Every destination was just zeroed, so at most one ends up at 1, and in three patches out of
    // four none does.
    if (d.next() < 0.25f)
        d.set (motionDestinations[d.nextInt (6)], 1.0f);

    d.set ("mBounce", d.chance (0.8f));
    d.set ("mSweep", d.chance (0.5f));
    d.set ("mRate", d.between (0.1f, 0.6f));
    d.set ("mShape", d.next());
    d.set ("lfoMode", d.chance (0.25f));
    d.set ("lfoRate", d.between (0.2f, 0.7f));
    d.set ("lfoShape", d.next());
    d.set ("lfoSync", d.chance (0.7f));
    d.set ("lfoRetrig", d.chance (0.2f));

    // Every depth is assigned, so a target not picked below comes out at 0.
    for (const auto* target : modulationTargetIds)
        d.set (juce::String ("d_") + target, 0.0f);

    // Makes one to three picks, and the same target can be picked twice, in which case its later
    // depth stands. With a sign draw of 0.7 and a size draw of 0.5, the depth is -0.35.
    const int depthCount = 1 + d.nextInt (3);
    for (int i = 0; i < depthCount; ++i)
    {
        const juce::String target (randomModulationTargetIds[(size_t) d.nextInt ((int) randomModulationTargetIds.size())]);
        const float sign = d.next() < 0.5f ? 1.0f : -1.0f;
        d.set ("d_" + target, sign * d.between (0.15f, 0.55f));
    }

    return std::move (d.assignments);
}

} // namespace qv
