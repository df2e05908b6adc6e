#pragma once

#include <cstdint>
#include <vector>

namespace qv
{

// The wet path's recent input at the clocked rate, at full, half and quarter
// rate (half-band decimated), for the granular modes and "Slip". Hold freezes
// it into a loop with a smoothed seam.
class HistoryBuffer
{
public:
    static constexpr int level0Size = 1 << 19;
    static constexpr int level1Size = 1 << 18;
    static constexpr int level2Size = 1 << 17;
    static constexpr int64_t mask0 = level0Size - 1;
    static constexpr int64_t mask1 = level1Size - 1;
    static constexpr int64_t mask2 = level2Size - 1;
    static constexpr int numTaps = 23;

    void prepare();
    void clear();

    // One clocked sample: the play clock always advances; the sample is kept
    // only while not frozen.
    void write (float left, float right);

    // The same as count writes of silence, cheap once the decimators only see
    // zeros (the sleeping engine calls this every block).
    void writeSilence (int count);

    void setFrozen (bool wanted, float sampleRate);

    // Cubic read at a level-0 position on the given level (0 full, 1 half,
    // 2 quarter rate); while frozen every position lands inside the loop.
    float read (int channel, int level, double position) const;

    static void crossfadeSeam (std::vector<float>& ringLeft, std::vector<float>& ringRight, int64_t mask, int64_t end, int64_t start, int count);

    std::vector<float> level0Left, level0Right;
    std::vector<float> level1Left, level1Right;
    std::vector<float> level2Left, level2Right;
    float halfBandTaps[numTaps] {};
    int64_t writeIndex = 0;
    int64_t playClock = 0;
    bool frozen = false;
    int64_t loopEnd = 0;
    int64_t loopLength = 0;

private:
    // Consecutive silent writes; past the decimators' reach their sums are 0.
    static constexpr int64_t silentReach = 72;
    int64_t silentWrites = 0;
};

} // namespace qv
