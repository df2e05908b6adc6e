#include "ModeTable.h"

#include "modes/ReverbMode.h"
#include "modes/SilentMode.h"

namespace qv
{

void buildWetModes (std::array<std::unique_ptr<WetMode>, 14>& modes)
{
    modes[0] = std::make_unique<ReverbMode>();
    // Modes 1..13 stay silent until their classes arrive.
    for (size_t i = 1; i < modes.size(); ++i)
        modes[i] = std::make_unique<SilentMode>();
}

} // namespace qv
