#pragma once

#include "modes/GrainModeBase.h"

#include <cstdint>

namespace qv
{

// Block speeds of B and D, picked by the generator state.
inline constexpr float blocksSpeeds[5] = { 0.5f, 1.0f, 1.5f, 2.0f, 0.75f };

// Wet mode 9: each attack triggers a burst of fragments rearranged from
// recent notes or recent history, some left empty.
class BlocksMode : public GrainModeBase
{
public:
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }

    int64_t lastOnset = -1;
    int64_t nextBlock = 0;
    int blocksLeft = 0;

private:
    // The spacing of the blocks.
    static int blockSamples (const ModeParams& p);

    bool starting = true; // set by reset, cleared by the next setParams

    // The next block of the burst, when it falls due.
    void startBlock (WetContext& context);
};

} // namespace qv
