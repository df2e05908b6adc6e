#pragma once

#include "dsp/Float4.h"
#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"
#include "dsp/LazySweep.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/Svf.h"
#include "modes/WetMode.h"

#include <cstdint>
#include <vector>

namespace qv
{

// Wet modes 12 "Pattern" (variant 0) and 13 "Warp" (variant 1): one to eight
// taps on a gliding step, fed back from the last tap, alternating left and
// right. Pattern picks the rhythm by variation; Warp keeps the straight one
// and treats each tap: A a level-following low-pass, B a resonant band-pass,
// C a pitch shift, D every other tap blended with an octave-up copy.
class MultiTapMode : public WetMode
{
public:
    explicit MultiTapMode (int variantIndex)
        : variant (variantIndex)
    {
    }

    void prepare (float sampleRate) override;
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override;
    bool takesChunks() const override { return true; }
    void processChunk (float* left, float* right, int numSamples) override;
    // Warp A follows the input level, which process takes from the context.
    void processChunkWithLevels (float* left, float* right, const float* inputLevels, int numSamples) override;
    int64_t heldSoundReach() const override;

    static constexpr int maxTaps = 8;

    struct DcBlocker
    {
        float lastInput = 0.0f;
        float lastOutput = 0.0f;
        float pole = 0.9995f;

        float process (float x)
        {
            const float y = x - lastInput + pole * lastOutput;
            lastInput = x;
            lastOutput = y;
            return y;
        }
    };

    const int variant;
    std::vector<float> lineLeft, lineRight; // lineMask + 1 slots, sized in prepare from the rate, and a copy of the first three
    int32_t lineMask = 0;
    int64_t writeIndex = 0;
    LazySweep sweep; // of both lines
    float tapMultiples[maxTaps] {};
    float tapGains[maxTaps] {};
    float tapPans[maxTaps] {};
    float tapSemitones[maxTaps] {};
    float tapCutoffs[maxTaps] {}; // Hz; Warp B only
    int tapCount = 4;
    float feedback = 0.3f;
    float sampleRate = 48000.0f;
    Svf filtersLeft[maxTaps], filtersRight[maxTaps];
    float shifterPhases[maxTaps] {}; // up to date after each setParams
    DcBlocker dcLeft, dcRight;
    // What the last sample feeds back, before its DC blocker and soft clip:
    // it goes into the slot behind writeIndex once the next sample's reads are
    // taken, off the path to that sample's output. No read reaches it sooner:
    // the nearest lies a third of the shortest step (64 samples) back, and its
    // cubic's neighbours 2 slots ahead of it.
    float pendingLeft = 0.0f, pendingRight = 0.0f;
    OnePoleSmoother step; // moved by setParams, reset and process only, which keep nextStep with it
    float inputLevel = 0.0f;
    // The cutoff and tap count Warp A's filters were last tuned for; -1 once
    // anything else has tuned them.
    float levelTunedBase = -1.0f;
    int levelTunedTaps = 0;

private:
    static constexpr int numGroups = maxTaps / 4;

    // mayBeUnswept: the lines have neither been written all the way round
    // since the last reset nor zeroed down to the writing, so a read may
    // reach a slot that must read as zero.
    // wide: eight-lane steps, for the AVX clones.
    template <bool mayBeUnswept, bool wide>
    void processSample (float inL, float inR, float& outL, float& outR);
    template <bool mayBeUnswept>
    void processPlain (float inL, float inR, float& outL, float& outR);
    template <bool mayBeUnswept>
    void processWithAvx (float inL, float inR, float& outL, float& outR);
    // withLevels: levels holds the input level before each sample; without,
    // the level stays as it is.
    template <bool withLevels>
    void runChunk (float* left, float* right, const float* levels, int numSamples);
    template <bool mayBeUnswept, bool withLevels>
    void processChunkPlain (float* left, float* right, const float* levels, int numSamples);
    template <bool mayBeUnswept, bool withLevels>
    void processChunkWithAvx (float* left, float* right, const float* levels, int numSamples);
    // One head group's reads and tap sums for a sample: eight lanes a
    // channel, or four with both channels in one eight-lane vector.
    struct EightHeads;
    struct FourHeads;
    void runHeadGroup (int g, EightHeads& heads, bool unswept);
    void runHeadGroup (int g, FourHeads& heads, bool unswept);
    void readPlainTapsOfBoth (int g, bool unswept, Float4& left, Float4& right);
    void blendOctaveCopies (bool unswept, Float4 (&o)[numGroups], Float4 (&t)[numGroups]);
    template <typename First, typename Second>
    void shiftEveryTap (float c, bool unswept, float inL, float inR, float& outL, float& outR);
    void writeFeedback (float fL, float fR, float inL, float inR);
    void storePendingWrite();
    float takeStep();
    void workOutNextHeads (int g, int64_t nextWriteIndex);
    void workOutNextPlainReads (int64_t nextWriteIndex);
    void prepareNextSample();
    // Zeroes the lines' next slots of the sweep for that many samples; true
    // while slots that must read as zero are still left.
    bool sweepForNext (int samples);
    void retuneLevelFilters();
    void copyTuning (int k);
    void filterLanes (Float4 (&o)[numGroups], Float4 (&t)[numGroups]);

    // Per-tap constants of the sample loop, four taps to a lane group, worked
    // out in setParams. Taps at or past tapCount have zero gain and increment.
    Float4 outputGainLeft[numGroups] {}; // pan law × tap gain × 1/√tapCount
    Float4 outputGainRight[numGroups] {};
    // Both channels' gains of group g as the shifted taps' sums pair them:
    // taps 4g, 4g + 1 left, then right, then 4g + 2, 4g + 3 the same way.
    Float8 outputGainPairs[numGroups] {};
    Int4 activeLanes[numGroups] {};
    // The shifter's read heads packed into lanes, two to a shifted tap (the
    // second half a window on), so no lane goes to a tap that is not shifted;
    // headTaps is -1 on a spare lane. Their phases run here and go back to
    // shifterPhases at the next setParams.
    static constexpr int maxHeads = 2 * maxTaps;
    static constexpr int numHeadGroups = maxHeads / 8; // eight lanes a group
    int headTaps[maxHeads] {};
    int headGroups = 0;
    int headLanes = 0; // heads and the feedback lane
    Float8 headPhases[numHeadGroups] {};
    Float8 headOffsets[numHeadGroups] {}; // 0 or 0.5 of a window
    Float8 headMultiples[numHeadGroups] {};
    Float8 headIncrements[numHeadGroups] {}; // |1 - 2^(semitones / 12)| / window
    // A head reads (start + direction × u) windows behind its tap: u where
    // the ratio is below 1, else 1 - u, both exact.
    Float8 headStarts[numHeadGroups] {};
    Float8 headDirections[numHeadGroups] {};
    Float8 headWindows[numHeadGroups] {}; // the shifter window; 0 on the feedback lane
    // The next sample's step and, by head group, its phases, the heads'
    // places in their windows (u) and their reads' first slots and fractions:
    // each sample works them out for the one after, and setParams and reset
    // again, so a sample starts at its reads.
    float nextStep = 0.0f;
    Float8 nextPhases[numHeadGroups] {}, nextPlaces[numHeadGroups] {}, nextFractions[numHeadGroups] {};
    uint32_t nextSlots[numHeadGroups][8] {};
    // The same for the taps' plain reads, by group of four taps.
    UInt4 nextPlainSlots[numGroups] {};
    Float4 nextPlainFractions[numGroups] {};
    int feedbackLane = -1; // a spare lane that makes the last tap's plain read, when one is needed
    // Warp C's head groups by width, from the tap count: eight lanes or four,
    // and a second group of eight, four or none.
    enum class ShiftedLayout
    {
        four,
        eight,
        eightFour,
        eightEight
    };
    ShiftedLayout shiftedLayout = ShiftedLayout::four;
    float octaveBlend[maxTaps] {}; // Warp D's share of the shifted copy
    // The same by lane, and true lanes for the taps Warp D shifts.
    Float4 octaveBlendLanes[numGroups] {};
    Int4 octaveLanes[numGroups] {};
    // What the per-tap tables were last worked out for.
    struct TableKey
    {
        int variation = -1;
        int tapCount = 0;
        float shape = 0.0f, panWidth = 0.0f, sampleRate = 0.0f;
        bool operator== (const TableKey& o) const { return variation == o.variation && tapCount == o.tapCount && shape == o.shape && panWidth == o.panWidth && sampleRate == o.sampleRate; }
    };
    TableKey tableKey;
    int treatment = -1;            // Warp's variation, -1 in Pattern
    float shifterWindow = 3360.0f; // samples

    // The tap filters' coefficients and integrator states by lane, a group's
    // left taps in the lower four lanes and its right ones in the upper, so
    // that both channels step in one register; the Svf records above do the
    // tuning and hand their coefficients over.
    struct TapFilterLanes
    {
        Float8 a1 {}, a2 {}, a3 {}, k {}, ic1 {}, ic2 {};
    };
    TapFilterLanes tapFilters[numGroups] {};
};

} // namespace qv
