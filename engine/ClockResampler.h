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
    bool filtersRan = true;  // the last down() was cubic, so the filters ran
};

} // namespace qv
