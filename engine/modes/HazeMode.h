#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class HazeMode : public SilentMode
{
};

} // namespace qv
