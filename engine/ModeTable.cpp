/*
 * Fills the engine's fourteen-slot table of wet modes with one newly allocated object per slot, so
 * a slot's index picks its mode.
 */
#include "ModeTable.h"

#include "modes/ArpMode.h"
#include "modes/BlocksMode.h"
#include "modes/DelayMode.h"
#include "modes/GlideMode.h"
#include "modes/HazeMode.h"
#include "modes/InterruptMode.h"
#include "modes/MosaicMode.h"
#include "modes/MultiTapMode.h"
#include "modes/ReverbMode.h"
#include "modes/SeqMode.h"
#include "modes/SlipMode.h"
#include "modes/StrumMode.h"
#include "modes/TunnelMode.h"

namespace qv
{

// Every slot is overwritten, and assigning to a unique_ptr destroys the mode it held, so no state
// carries over from an earlier build.
void buildWetModes (std::array<std::unique_ptr<WetMode>, 14>& modes)
{
    modes[0] = std::make_unique<ReverbMode>();
    modes[1] = std::make_unique<DelayMode>();
    modes[2] = std::make_unique<SlipMode>();
    modes[3] = std::make_unique<MosaicMode>();
    modes[4] = std::make_unique<SeqMode>();
    modes[5] = std::make_unique<GlideMode>();
    modes[6] = std::make_unique<HazeMode>();
    modes[7] = std::make_unique<TunnelMode>();
    modes[8] = std::make_unique<StrumMode>();
    modes[9] = std::make_unique<BlocksMode>();
    modes[10] = std::make_unique<InterruptMode>();
    modes[11] = std::make_unique<ArpMode>();
    // Slots 12 and 13 share one type and differ only by the constructor argument, 0 or 1.
    modes[12] = std::make_unique<MultiTapMode> (0);
    modes[13] = std::make_unique<MultiTapMode> (1);
}

} // namespace qv
