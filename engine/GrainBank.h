#pragma once

#include "dsp/Lanes.h"
#include "dsp/Svf.h"

#include <cstdint>

namespace qv
{

class HistoryBuffer;

// One grain reading the history through its window; spawnGrain starts from
// these defaults.
struct GrainVoice
{
    bool active = false;
    double position = 0.0;
    float speed = 1.0f;
    float speedDelta = 0.0f;
    int length = 1;
    int age = 0;
    int level = 0;
    int startDelay = 0;
    float amplitude = 1.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    float windowSkew = 0.5f;
    int filterMode = 0; // 0 none, 1 low-pass, 2 band-pass
    float filterStartHz = 2000.0f;
    float filterEndHz = 2000.0f;
    float filterQ = 0.7f;
    float crushAmount = 0.0f;
    int holdLength = 1;
    int holdCountdown = 0;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    bool releasing = false;
    float releaseGain = 1.0f;
    Svf filterLeft;
    Svf filterRight;
};

// The 40 voices the granular modes start grains in; rendered once per
// clocked sample by the wet path.
struct GrainBank
{
    static constexpr int numVoices = 40;

    // The voices' records: what a mode sets on a voice it has just started,
    // and what everyone else reads. The next render takes a started voice's
    // settings into its lanes (later changes to them go unseen); from then on
    // it keeps the moving fields (position, age, speed, and while it sounds
    // the crush's held samples and countdown and the filters' coefficients
    // and integrators, not their last outputs)
    // there and writes them back into the records whenever they are looked up
    // through here, so a reference kept across renders shows them as of its
    // last look-up.
    class Voices
    {
    public:
        GrainVoice& operator[] (int index) { return records()[index]; }
        const GrainVoice& operator[] (int index) const { return records()[index]; }
        GrainVoice* begin() { return records(); }
        GrainVoice* end() { return records() + numVoices; }
        const GrainVoice* begin() const { return records(); }
        const GrainVoice* end() const { return records() + numVoices; }

    private:
        friend struct GrainBank;
        GrainVoice* records() const;

        // A sounding voice's state in structure-of-arrays, for loading eight
        // (or four) voices at once.
        struct Lanes
        {
            alignas (32) double position[numVoices];
            // The voice's history level as x = (position + offset) * scale,
            // its ring's mask, and the rings.
            alignas (32) double levelOffset[numVoices];
            alignas (32) double levelScale[numVoices];
            alignas (32) float speed[numVoices];
            alignas (32) float speedDelta[numVoices];
            alignas (32) float amplitude[numVoices];
            alignas (32) float gainLeft[numVoices];
            alignas (32) float gainRight[numVoices];
            // The window's shape for its skew (GrainWindowPolynomial.h).
            alignas (32) float windowPeak[numVoices];
            alignas (32) float windowRise[numVoices];
            alignas (32) float windowFall[numVoices];
            // 1 but while releasing, so that amplitude * releaseGain is the gain.
            alignas (32) float releaseGain[numVoices];
            // gainLeft and gainRight times that gain.
            alignas (32) float gainTotalLeft[numVoices];
            alignas (32) float gainTotalRight[numVoices];
            // The filters: left and right share the coefficients (the last
            // tuning) and keep their own integrator states.
            alignas (32) float filterA1[numVoices];
            alignas (32) float filterA2[numVoices];
            alignas (32) float filterA3[numVoices];
            alignas (32) float filterK[numVoices];
            alignas (32) float filterG[numVoices];
            alignas (32) float filterIc1Left[numVoices];
            alignas (32) float filterIc2Left[numVoices];
            alignas (32) float filterIc1Right[numVoices];
            alignas (32) float filterIc2Right[numVoices];
            // The crush: its steps per unit (1 for a voice not crushed), the
            // samples it holds, for how many samples each, and how many more.
            alignas (32) float crushSteps[numVoices];
            alignas (32) float heldLeft[numVoices];
            alignas (32) float heldRight[numVoices];
            alignas (32) int32_t holdLength[numVoices];
            alignas (32) int32_t holdCountdown[numVoices];
            alignas (32) int32_t age[numVoices];
            alignas (32) int32_t length[numVoices];
            alignas (32) int32_t ringMask[numVoices];
            // The last slot before the ring's end where four taps fit.
            alignas (32) int32_t lastPlainFirst[numVoices];
            // Where the next cache line lies for a read moving the way the
            // voice started (a prefetch is only a hint).
            alignas (32) int32_t prefetchAhead[numVoices];
            int level[numVoices];
            const float* ringLeft[numVoices];
            const float* ringRight[numVoices];
        };

        mutable GrainVoice voiceRecords[numVoices];
        Lanes lanes {};
        uint64_t activeMask = 0;
        // Started since the last render: their records still hold everything.
        uint64_t pendingMask = 0;
        uint64_t delayedMask = 0;
        uint64_t releasingMask = 0;
        // Crushed or filtered: altered one by one after the lanes' reads.
        uint64_t specialMask = 0;
        // Filtered, and of those the low-passed (the others band-pass), and
        // crushed; a slot keeps its bits from its voice's end until its next
        // start.
        uint64_t filteredMask = 0;
        uint64_t lowPassMask = 0;
        uint64_t crushedMask = 0;
        // Filtered without a sweep and tuned at steadyRate: as later changes
        // to their records go unseen, tuning them again there would change
        // nothing.
        uint64_t steadyMask = 0;
        float steadyRate = 0.0f;
        uint64_t steadyAt (float sampleRate) const { return sampleRate == steadyRate ? steadyMask : 0; }
        // The tag of the rings the lanes' pointers were taken from.
        uint64_t ringsSeen = 0;
        bool readsFrom (const HistoryBuffer& history) const;
        void writeFiltersBack (int index) const;
        void writeCrushBack (int index) const;
        // The records' moving fields lag behind the lanes.
        mutable bool recordsStale = false;
    };

    Voices voices;
    int activeCount = 0;

    // rate scales every voice's advance (the pitch vibrato's ratio).
    void render (const HistoryBuffer& history, float sampleRate, float rate, float& left, float& right);

    // A render's sample before its last step: what each of eight lanes
    // summed of its voices, left and right. The sample is their sum, added
    // lane after lane from 0.
    struct LaneSums
    {
        alignas (32) float left[8];
        alignas (32) float right[8];
    };

    // render, stopping short of adding up the lanes, so that nothing waits
    // for the sample until addLaneSums adds it, to the same bits.
    void renderLaneSums (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums);
    // Adds the sample of each of count renders' sums[m] to left[at[m]] and
    // right[at[m]].
    static void addLaneSums (const LaneSums* sums, const int* at, int count, float* left, float* right);

    void deactivateAll();

    // The one way a voice becomes active: the first free voice, reset to the
    // defaults. With all voices busy it marks the not yet releasing voice
    // nearest its end as releasing and returns nullptr. The free list is the
    // bank's own mask, so a voice flagged active from outside neither blocks
    // a slot nor sounds; nor does clearing the flag stop one.
    GrainVoice* startVoice();

    // Just before a frozen history is released: a voice reading where the
    // history wraps its reads into the loop moves to where it reads there,
    // and one that would still read ahead of the writing or beyond the
    // history's reach before it ends (at up to rateBound times its speed, the
    // writing moving on meanwhile) is released.
    void leaveHeldReads (const HistoryBuffer& history, double rateBound);

    bool anyActive() const { return voices.activeMask != 0; }

    // Bit i set while voice i sounds, releases or waits out its start delay.
    uint64_t activeVoices() const { return voices.activeMask; }

    // Renders eight voices to a register where the processor has AVX; the
    // tests clear it to check the four-lane build against it.
    bool useAvx = processorHasAvx();

private:
    // render past a silent bank: the sounding voices one by one or in lanes.
    void renderPlain (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums);
    template <typename Vec>
    void renderSounding (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums);
    // The voices in lanes: windows, taps and sums for eight voices at once
    // in the AVX clone, four in the plain build.
    template <typename Vec>
    void renderLanes (const HistoryBuffer& history, float sampleRate, float rate, uint64_t sounding, uint64_t holding, LaneSums& sums);
#if QV_AVX_CLONES
    QV_AVX_TARGET void renderAvx (const HistoryBuffer& history, float sampleRate, float rate, LaneSums& sums);
    QV_AVX_TARGET void renderLanesAvx (const HistoryBuffer& history, float sampleRate, float rate, uint64_t sounding, uint64_t holding, LaneSums& sums);
    // addLaneSums, eight renders of consecutive samples at once.
    QV_AVX_TARGET static void addLaneSumsAvx (const LaneSums* sums, const int* at, int count, float* left, float* right);
#endif

    // Takes started voices in, counts down start delays and steps releases:
    // the voices that sound this sample, and in holding those of them whose
    // crush holds its last sample.
    uint64_t soundingVoices (const HistoryBuffer& history, float sampleRate, uint64_t& holding);

    // Up to this many sounding voices render one by one, unless they share
    // a group of lanes (the free list packs them into the first slots).
    static constexpr int fewVoices = 4;
    void renderFew (const HistoryBuffer& history, float sampleRate, float rate, uint64_t sounding, uint64_t holding, LaneSums& sums);

    // Crush and filter for one voice's sample, left and right in the two low
    // lanes; sampleAge is the age it was read at.
    Float4 alterPair (int index, int sampleAge, float along, float sampleRate, Float4 s);
    // The crush of one voice's sample, left and right in the two low lanes.
    Float4 crushPair (int index, Float4 s);
    // The crushed voices among bits in the lanes from base, each lane as
    // crushPair; holding are those of them whose crush holds its sample.
    template <typename Vec>
    void crushLanes (int base, uint32_t bits, uint32_t holding, Vec& sL, Vec& sR);
    // A filtered voice's tuning every 16 samples, at along its window.
    void tuneFilter (int index, float along, float sampleRate);
    // The filters of the filtered voices among bits in the lanes from base,
    // each lane as alterPair's filter.
    template <typename Vec>
    void filterLanes (int base, uint32_t bits, Vec& sL, Vec& sR);

    // Takes the voices started since the last render into the lanes.
    void adoptStartedVoices (const HistoryBuffer& history);
    // The lanes' total gains, after a change of amplitude or release gain.
    void updateGains (int index);
    // One voice's read while it sounds, left and right in the two low lanes:
    // zeros where its point is invalid.
    Float4 readVoice (const HistoryBuffer& history, int index) const;
    void beginRelease (int index);
    void endVoice (int index);
    void endVoices (uint64_t ended);

    // A filtered voice's last tuning; re-tuning to the same cutoff, q and
    // rate gives the same coefficients, so it is skipped. NaN forces a tuning.
    struct Tuning
    {
        float cutoffHz;
        float q;
        float sampleRate;
    };

    Tuning tunings[numVoices] {};
};

} // namespace qv
