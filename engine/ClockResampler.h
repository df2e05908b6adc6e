#pragma once

#include "dsp/Butterworth8.h"

#include <cstdint>
#include <vector>

namespace qv
{

// Runs the wet path at a reduced rate: down() converts host-rate input to the
// clocked stream at a per-sample ratio (1/16..1) and records where each host
// sample stands in it; up() reads the clocked result back at those positions.
// Without cubic ("classic") the filters are bypassed and samples are held.
// Switching between the two forms crossfades them over a few milliseconds.
class ClockResampler
{
public:
    static constexpr int ringSize = 16384;
    static constexpr int64_t ringMask = ringSize - 1;
    // The longest call whose clocked samples the ring holds beside the reads
    // two samples behind them; callers split longer blocks.
    static constexpr int maxCallSize = ringSize / 2;

    void prepare (float newSampleRate, int maxBlockSize);
    void reset();
    void clearFilterStates();

    // How long a switch between the two forms crossfades them.
    static constexpr float formFadeSeconds = 0.01f;

    // Re-tunes the anti-alias and reconstruction filters to 0.46 of the
    // clocked rate, only when that moved by 0.5 Hz or more.
    void setCutoff (float ratio);

    int down (const float* inLeft, const float* inRight, const float* ratios, int n, float* outLeft, float* outRight, bool cubic);
    int up (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, int k, bool cubic);

    float sampleRate = 48000.0f;
    double phase = 0.0;
    std::vector<float> historyLeft, historyRight;
    std::vector<float> positionMap;
    std::vector<float> ringLeft, ringRight;
    int64_t ringWriteIndex = 8;
    Butterworth8 antiAliasLeft, antiAliasRight, reconstructLeft, reconstructRight;
    float lastCutoff = -1.0f;
    bool unityBlock = false; // the last down() ran at ratio 1 from phase 0
    bool cubicForm = true;   // the form down() last played, or is fading to

private:
    void startFormFade (bool toCubic);
    float formFadeWeight (int remaining, int j) const;
    int downFading (const float* inLeft, const float* inRight, const float* ratios, int n, float* outLeft, float* outRight, bool cubic);
    void upFading (const float* rL, const float* rR, int64_t b, float* outLeft, float* outRight, int n, bool cubic);

    // While the forms crossfade both run: the history holds the filtered
    // input and these the unfiltered, and up() holds samples beside them.
    std::vector<float> rawHistoryLeft, rawHistoryRight;
    std::vector<float> heldLeft, heldRight;
    int formFadeLength = 480;
    int formFadeRemaining = 0;     // host samples of the crossfade still to run
    int upFadeRemaining = 0;       // the same at the start of the call up() follows
    bool primeReconstruct = false; // up() settles the reconstruction filters first
    bool formPlayed = false;       // down() has run since reset
};

} // namespace qv
