#pragma once

#include "modes/SilentMode.h"

namespace qv
{

// Not built yet: silent.
class InterruptMode : public SilentMode
{
};

} // namespace qv
