#pragma once

#include "dsp/Lanes.h"
#include "dsp/OnePoleSmoother.h"

#include <cstdint>
#include <vector>

namespace qv
{

// Everything the reverb's owners may set; handed over once per chunk or call.
struct FdnReverbParams
{
    int variation = 1; // 0 Smear, 1 Hall, 2 Cloud, 3 Shimmer
    float size = 0.5f;
    float decaySeconds = 3.0f; // to -60 dB, band above 260 Hz
    float smear = 1.0f;
    float tone = 0.3f;          // 0 bright, 1 dark
    float lowDecayRatio = 0.8f; // band below 260 Hz, as a multiple of decaySeconds
    float modulation = 0.5f;
    float predelayMs = 10.0f;
    float width = 1.0f;
    float shimmer = 0.0f; // octave-up feedback, Shimmer only
    bool freeze = false;
    bool echoTaps = false; // Smear only: evenly spaced lines, little diffusion

    bool operator== (const FdnReverbParams& other) const;
    bool operator!= (const FdnReverbParams& other) const { return ! (*this == other); }
};

// Sixteen-line feedback delay network with modulated lines, input diffusion,
// a two-band decay, a rotation mixer and an octave-up shimmer.
class FdnReverb
{
public:
    static constexpr int numLines = 16;

    FdnReverb();
    // The ring pointers point into the reverb's own block.
    FdnReverb (const FdnReverb&) = delete;
    FdnReverb& operator= (const FdnReverb&) = delete;

    // Allocates every ring for the rate; never on the audio thread's hot path.
    void prepare (float newSampleRate);

    // Silences the reverb without freeing. The line and loop allpass rings
    // (2.6 MB at 48 kHz) are not swept: until every slot has been written
    // again, reads of slots older than the clear count as zero, so a mode
    // change costs no sweep of the whole memory on the audio thread. The rings
    // that only some settings write (Cloud's second loop allpasses, the
    // shimmer ring) are zeroed by setParams when such a setting begins; the
    // shimmer ring is zeroed here too while the shimmer sounds.
    void clear() noexcept;

    void setParams (const FdnReverbParams& newParams) noexcept;

    // The instruction sets process() can run on, four, eight or sixteen lines
    // to a register; prepare picks the widest the processor has. All give the
    // same bits.
    enum class VectorPath
    {
        sse,
        avx,
        avx512
    };
    // False, changing nothing, where the processor or the build lacks it.
    bool setVectorPath (VectorPath path) noexcept;

    void process (float inL, float inR, float& outL, float& outR) noexcept;
    // The same bits as one process call per sample, at less cost; outL and
    // outR may be inL and inR.
    void processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;

    const FdnReverbParams& getParams() const noexcept { return params; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getLineSize() const noexcept { return lineSize; }
    int getShimmerBufferSize() const noexcept { return shimmerMask + 1; }
    float getLineLengthTarget (int line) const noexcept { return lineLengthTargets[line]; }

private:
    // The block path takes the lines through runs of up to this many samples.
    static constexpr int maxRun = 8;

    // Vec: the vector type holding four, eight or sixteen lines.
    template <typename Vec>
    void processSample (float inL, float inR, float& outL, float& outR) noexcept;
    template <typename Vec>
    void processBlockImpl (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;
    // mayBeUnswept: some input ring slots in reach were not written since
    // the last clear (inputSinceClear).
    template <bool mayBeUnswept>
    void processInput (float inL, float inR, int ahead, float& left, float& right) noexcept;
    // processInput<false> for a whole run, the samples as lanes; for when
    // neither the predelay's writes nor its reads wrap (inputRunFits).
    void processInputRun (const float* inL, const float* inR, float* left, float* right) noexcept;
    bool inputRunFits() const noexcept;
    // The shimmer's two heads, low-passed and scaled: what goes into both
    // channels ahead samples into a run.
    float shimmerHeads (int ahead) noexcept;
    // shimmerHeads for every sample of a run, added to both channels.
    void addShimmerRun (float* left, float* right) noexcept;
    template <typename Vec>
    void processLinesRun (const float* dL, const float* dR, float* tapA, float* tapB, int count) noexcept;
    // afterClear: some line or loop allpass slots in reach were not written
    // since the last clear and must read as zero.
    template <typename Vec, int loopAllpassStages, bool afterClear>
    void processLines (const float* dL, const float* dR, float* tapA, float* tapB, int count) noexcept;
    // A whole run with the taps and loop allpasses taken line by line, the
    // run's samples as the lanes; see processLinesRun for when it applies.
    template <typename Vec, int loopAllpassStages>
    void processLinesByLine (const float* dL, const float* dR, float* tapA, float* tapB) noexcept;
    // Damping, mixing and the line writes of count samples, from the lines'
    // outputs x after their loop allpasses; writeAsRun: a whole run that
    // does not wrap, written line by line.
    template <typename Vec, bool writeAsRun>
    void mixAndWriteLines (const Vec (*x)[numLines / lanes::widthOf<Vec>], const float* dL, const float* dR, int count) noexcept;
    void processOutput (float tapA, float tapB, float& outL, float& outR) noexcept;
    // processOutput for a whole run whose shimmer ring writes do not wrap.
    void processOutputRun (const float* tapA, const float* tapB, float* outL, float* outR) noexcept;
#if QV_AVX_CLONES
    QV_AVX_TARGET void processAvx (float inL, float inR, float& outL, float& outR) noexcept;
    QV_AVX_TARGET void processBlockAvx (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;
    QV_AVX512_TARGET void processAvx512 (float inL, float inR, float& outL, float& outR) noexcept;
    QV_AVX512_TARGET void processBlockAvx512 (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept;
#endif
    VectorPath vectorPath = VectorPath::sse;

    // How many samples ahead the runs ask for the ring slots they will read
    // and write: four cache lines.
    static constexpr int prefetchReach = 64;
    // The slots of a call's first samples (up to prefetchReach) in the lines
    // and the loop allpasses. The last call asked for them, but with other
    // instances run between the host's calls they have often left the cache
    // since.
    void prefetchFirstRuns (int numSamples) const noexcept;
    template <typename Lanes>
    void updateModulation() noexcept;

    // The arrays of sixteen that the line loop loads and stores as whole
    // registers start on a cache line, wherever the owner was allocated.
    static constexpr size_t laneAlignment = 64;

    float sampleRate = 48000.0f;
    FdnReverbParams params;
    FdnReverbParams lastRequested; // as handed in, before sanitising

    // Every ring in one block; see placeRings.
    std::vector<float> ringMemory;
    void placeRings (int allpassSize, int predelaySize, int shimmerSize);

    int lineSize = 65536;
    int lineMask = 65535;
    // The sixteen line rings in one block, line i at i * lineStride; each
    // ring's first lineWrapSlots slots repeat after its end, so the cubic taps
    // of a run never wrap. The padding keeps the rings from starting a power
    // of two apart: all lines write at the same index, and at such a stride
    // every write would land in the same cache set.
    static constexpr int linePadding = 80;
    static constexpr int lineWrapSlots = maxRun + 3;
    int lineStride = 65536 + linePadding;
    float* lines = nullptr;
    alignas (laneAlignment) uint32_t lineOffsets[numLines] {}; // i * lineStride

    // The two loop allpasses of every line in one block, a ring per line and
    // stage: stage k of line i at loopAllpassRing (k, i). They all step
    // together, so one write index serves them. Each ring has room for a run
    // on both sides: the slots after its end repeat its first ones, so a run
    // of reads never wraps, and a run of writes that wraps goes to both ends.
    static constexpr int loopAllpassPad = 2 * maxRun;
    float* loopAllpassRings = nullptr;
    int loopAllpassSize = 0;
    int loopAllpassMask = 0;
    int loopAllpassStride = 0; // loopAllpassSize + 2 * loopAllpassPad
    int loopAllpassWriteIndex = 0;
    alignas (laneAlignment) int loopAllpassDelays[2][numLines];
    alignas (laneAlignment) uint32_t loopAllpassOffsets[numLines] {}; // i * loopAllpassStride
    // True while every loop allpass delay is at least a run, so a run's reads
    // all come before its writes.
    bool loopAllpassesClearOfRun = false;
    float* loopAllpassRing (int stage, int line) const noexcept
    {
        return loopAllpassRings + loopAllpassPad + (size_t) (stage * numLines + line) * (size_t) loopAllpassStride;
    }

    // The input diffusers (left chain 0, 2, 4, 6; right chain 1, 3, 5, 7), a
    // ring each with room for a run on both sides, as the loop allpasses:
    // diffuser d at diffuserRing + diffuserPad + d * diffuserStride.
    static constexpr int numDiffusers = 8;
    static constexpr int diffuserPad = 2 * maxRun;
    float* diffuserRing = nullptr;
    int diffuserDelays[numDiffusers];
    int diffuserMask = 0;
    int diffuserStride = 0; // diffuserMask + 1 + 2 * diffuserPad
    int diffuserWriteIndex = 0;
    bool diffusersClearOfRun = false; // every delay at least a run

    float* predelayLeft = nullptr;
    float* predelayRight = nullptr;
    int predelayMask = 0;
    int predelayWriteIndex = 0;
    int predelaySamples = 0;

    // Input samples since the last clear, up to the predelay's size (the
    // larger of the two input rings): until then the predelay and diffuser
    // slots not written since read as zero, so clear need not sweep them.
    int inputSinceClear = 0;

    // Line lengths in samples, gliding over 110 ms: one-pole smoothers kept as
    // parallel arrays so the line loop vectorises.
    alignas (laneAlignment) float lineLengthCurrents[numLines] {};
    alignas (laneAlignment) float lineLengthTargets[numLines] {};
    float lineLengthCoefficient = 0.0f;
    bool lineLengthsSettled = false;
    // True while every tap stays more than a run behind the write point, so
    // a run's taps can all be read before its writes.
    bool tapsClearOfRun = false;
    OnePoleSmoother mixAngle;

    alignas (laneAlignment) float highGains[numLines] {};
    alignas (laneAlignment) float lowBandGains[numLines] {}; // the low band's extra gain, added to highGains below 260 Hz
    alignas (laneAlignment) float dampStates[numLines] {};
    alignas (laneAlignment) float lowStates[numLines] {};

    // DC blockers of the lines, as parallel arrays so the line loop vectorises.
    alignas (laneAlignment) float dcLastInputs[numLines] {};
    alignas (laneAlignment) float dcLastOutputs[numLines] {};
    static constexpr float dcCoefficient = 0.9995f;

    float dampCoefficient = 0.5f;
    float lowCoefficient = 0.03f;
    float loopAllpassGain = 0.6f;
    float diffuserGain = 0.7f;
    float highpassCoefficient = 0.01f;
    float highpassLeft = 0.0f, highpassRight = 0.0f;
    float toneLeft = 0.0f, toneCoefficientLeft = 1.0f;
    float toneRight = 0.0f, toneCoefficientRight = 1.0f;
    float shimmerLowpass = 0.0f;
    float shimmerCoefficient = 1.0f;

    int loopAllpassCount = 1;

    alignas (laneAlignment) float sinePhases[numLines] {};
    alignas (laneAlignment) float rateMultipliers[numLines] {};
    alignas (laneAlignment) float walkFrom[numLines] {};
    alignas (laneAlignment) float walkTo[numLines] {};
    alignas (laneAlignment) float walkPhases[numLines] {};
    alignas (laneAlignment) float modulationFrom[numLines] {};
    alignas (laneAlignment) float modulationTo[numLines] {};

    float modulationDepth = 0.0f;
    float modulationRate = 0.3f;
    int modulationCounter = 0;

    float* shimmerRing = nullptr;
    int shimmerMask = 0;
    int shimmerWriteIndex = 0;
    float shimmerPhase = 0.0f;
    float shimmerAmount = 0.0f;

    uint32_t randomState = 0;
    int64_t writeIndex = 0;
    bool initialised = false;

    // Rotation cosine and sine, recomputed only when the angle moves.
    float mixAngleCached = -1.0f;
    float mixCos = 1.0f, mixSin = 0.0f;
};

} // namespace qv
